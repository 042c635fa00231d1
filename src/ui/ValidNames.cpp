#include "ui/ValidNames.h"

#include <algorithm>

#include "ui/Utf8.h"
#include "ui/WindowsNames.h"

namespace spanwick::ui {
namespace {

// COM0 or LPT0, alone or before an extension, in any case.
bool isPortZero(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (stem.size() != 4 || stem[3] != '0') return false;
  std::string word(stem.substr(0, 3));
  for (char& c : word)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return word == "COM" || word == "LPT";
}

}  // namespace

ValidName validName(std::string_view name, Destination destination, NamePlace place, bool wtf8) {
  const bool sharePoint = destination == Destination::SharePoint;
  ValidName valid;
  std::string& out = valid.name;
  out.reserve(name.size());
  forEachCharacter(name, wtf8, [&](std::size_t at, std::size_t bytes, char32_t c) {
    const bool illFormed = c == kIllFormed || (sharePoint && c >= 0xD800 && c <= 0xDFFF);
    if (illFormed || isRefusedInWindowsName(c))
      out.push_back('_');
    else
      out.append(name.substr(at, bytes));
  });
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (sharePoint) {
    out.erase(0, out.find_first_not_of(' '));
    if (out.starts_with("~$")) out[1] = '_';
    // In any case, as SharePoint finds it.
    for (std::size_t at = 0; at + 5 <= out.size(); ++at) {
      std::string lower = out.substr(at, 5);
      for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (lower == "_vti_") out[at + 4] = '-';
    }
  }
  if (out.empty()) out = "_";
  // A device name is read up to the first dot: the suffix goes there
  // ("CON.tar.gz" -> "CON~2.tar.gz"), not before the last extension.
  NameProblems left = nameProblems(out, destination, place, wtf8);
  if (left.reservedName || (left.blockedOnSharePoint && isPortZero(out))) {
    std::size_t stemEnd = std::min(out.find('.'), out.size());
    std::size_t blanks = stemEnd;
    while (blanks > 0 && out[blanks - 1] == ' ') --blanks;
    out.replace(blanks, stemEnd - blanks, "~2");
    left = nameProblems(out, destination, place, wtf8);
  }
  valid.needsSuffix = left.reservedName || left.blockedOnSharePoint;
  return valid;
}

}  // namespace spanwick::ui
