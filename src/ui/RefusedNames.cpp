#include "ui/RefusedNames.h"

#include <algorithm>

#include "ui/Utf8.h"
#include "ui/WindowsNames.h"

namespace spanwick::ui {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view lower) {
  return a.size() == lower.size() &&
         std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) { return asciiLower(x) == y; });
}

bool containsIgnoringAsciiCase(std::string_view a, std::string_view lower) {
  for (std::size_t at = 0; at + lower.size() <= a.size(); ++at)
    if (equalsIgnoringAsciiCase(a.substr(at, lower.size()), lower)) return true;
  return false;
}

// COM0 or LPT0, alone or before an extension, as Windows reads its device
// names (the spaces before the first dot dropped).
bool isPortZero(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return equalsIgnoringAsciiCase(stem, "com0") || equalsIgnoringAsciiCase(stem, "lpt0");
}

bool blockedOnSharePoint(std::string_view name, NamePlace place) {
  return equalsIgnoringAsciiCase(name, ".lock") || equalsIgnoringAsciiCase(name, "desktop.ini") ||
         isPortZero(name) || containsIgnoringAsciiCase(name, "_vti_") || name.starts_with("~$") ||
         (place.isFolder && place.atTop && equalsIgnoringAsciiCase(name, "forms"));
}

void appendCodePoint(std::string& out, char32_t c) {
  static const char* const hex = "0123456789ABCDEF";
  out.append("U+");
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) out.push_back(hex[(c >> shift) & 15]);
}

}  // namespace

std::optional<Destination> readDestination(std::string_view text) {
  if (text == "windows") return Destination::Windows;
  if (text == "sharepoint") return Destination::SharePoint;
  return std::nullopt;
}

NameProblems nameProblems(std::string_view name, Destination destination, NamePlace place,
                          bool wtf8) {
  NameProblems problems;
  const bool sharePoint = destination == Destination::SharePoint;
  forEachCharacter(name, wtf8, [&](std::size_t, std::size_t, char32_t c) {
    if (c == kIllFormed || (sharePoint && c >= 0xD800 && c <= 0xDFFF)) {
      problems.notUtf8 = true;
      return;
    }
    if (isRefusedInWindowsName(c) &&
        std::find(problems.refusedCharacters.begin(), problems.refusedCharacters.end(), c) ==
            problems.refusedCharacters.end())
      problems.refusedCharacters.push_back(c);
  });
  if (!name.empty()) {
    problems.endsWithDot = name.back() == '.';
    problems.endsWithSpace = name.back() == ' ';
    problems.beginsWithSpace = sharePoint && name.front() == ' ';
  }
  problems.reservedName = isReservedDeviceName(name);
  problems.blockedOnSharePoint = sharePoint && blockedOnSharePoint(name, place);
  return problems;
}

std::string problemText(bool tooLong, const NameProblems& problems, std::string_view caseTwinOf) {
  std::string text;
  const auto add = [&text](std::string_view words) {
    if (!text.empty()) text.append("; ");
    text.append(words);
  };
  if (tooLong) add("too long");
  for (const char32_t c : problems.refusedCharacters) {
    add("invalid character ");
    if (c < 0x20) {
      appendCodePoint(text, c);
    } else {
      text.push_back('"');
      appendUtf8(text, c);
      text.push_back('"');
    }
  }
  if (problems.beginsWithSpace) add("begins with a space");
  if (problems.endsWithDot) add("ends with a dot");
  if (problems.endsWithSpace) add("ends with a space");
  if (problems.reservedName) add("reserved name");
  if (!caseTwinOf.empty()) {
    add("same name but for case as ");
    text.append(caseTwinOf);
  }
  if (problems.notUtf8) add("not valid UTF-8");
  if (problems.blockedOnSharePoint) add("blocked on SharePoint");
  return text;
}

}  // namespace spanwick::ui
