#include "search/NameGlob.h"

#include <cstdint>
#include <optional>

namespace spanwick {
namespace {

#ifdef _WIN32
constexpr bool kEscapes = false;  // "\" separates folders there
constexpr bool kFoldsCase = true;
#else
constexpr bool kEscapes = true;
constexpr bool kFoldsCase = false;
#endif

// The length of the character at `at`: a whole UTF-8 sequence, or one
// byte where the bytes are not one.
std::size_t charLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4 : 1;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  return length;
}

// The character's code point (a lone byte stands for itself, above any
// code point, so that it falls in no range of characters).
std::uint32_t codePoint(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x80 ? lead : 0x110000u + lead;
  std::uint32_t value = lead & (0x7F >> character.size());
  for (std::size_t i = 1; i < character.size(); ++i)
    value = (value << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
  return value;
}

std::uint32_t folded(std::uint32_t c) {
  return kFoldsCase && c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Whether the set that opens at `pattern[at]` ("[") holds `c`; its end in
// `end`. No value when the "[" opens no set (no "]" closes it): it is then
// a character like any other.
std::optional<bool> setHolds(std::string_view pattern, std::size_t at, std::uint32_t c,
                             std::size_t& end) {
  std::size_t i = at + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negated = true;
    ++i;
  }
  bool holds = false;
  bool first = true;
  const auto member = [&](std::size_t& j) {
    if (kEscapes && pattern[j] == '\\' && j + 1 < pattern.size()) ++j;
    const std::size_t length = charLength(pattern, j);
    const std::uint32_t value = folded(codePoint(pattern.substr(j, length)));
    j += length;
    return value;
  };
  while (i < pattern.size()) {
    if (pattern[i] == ']' && !first) {
      end = i + 1;
      return holds != negated;
    }
    first = false;
    const std::uint32_t low = member(i);
    std::uint32_t high = low;
    if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
      ++i;
      high = member(i);
    }
    if (c >= low && c <= high) holds = true;
  }
  return std::nullopt;
}

// One folder's part of a pattern against one name; neither holds "/".
bool segmentMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char c = pattern[p];
      const std::size_t nameLength = charLength(name, n);
      if (c == '*') {
        starP = ++p;
        starN = n;
        continue;
      }
      if (c == '?') {
        ++p;
        n += nameLength;
        continue;
      }
      bool matched = false;
      std::size_t next = p;
      std::optional<bool> inSet;
      if (c == '[') {
        inSet = setHolds(pattern, p, folded(codePoint(name.substr(n, nameLength))), next);
        matched = inSet.value_or(false);
      }
      if (!inSet) {
        std::size_t at = p;
        if (kEscapes && c == '\\' && p + 1 < pattern.size()) ++at;
        const std::size_t patternLength = charLength(pattern, at);
        matched = folded(codePoint(pattern.substr(at, patternLength))) ==
                  folded(codePoint(name.substr(n, nameLength)));
        next = at + patternLength;
      }
      if (matched) {
        p = next;
        n += nameLength;
        continue;
      }
    }
    // Back to the last "*", which takes one character more.
    if (starP == std::string_view::npos) return false;
    starN += charLength(name, starN);
    n = starN;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool matchesNameGlob(std::string_view pattern, std::string_view name) {
  while (true) {
    const std::size_t patternSlash = pattern.find('/');
    const std::size_t nameSlash = name.find('/');
    if ((patternSlash == std::string_view::npos) != (nameSlash == std::string_view::npos))
      return false;
    if (!segmentMatches(pattern.substr(0, patternSlash), name.substr(0, nameSlash))) return false;
    if (patternSlash == std::string_view::npos) return true;
    pattern.remove_prefix(patternSlash + 1);
    name.remove_prefix(nameSlash + 1);
  }
}

EntryGlob::EntryGlob(std::string_view pattern) {
  std::string text(pattern);
#ifdef _WIN32
  for (char& c : text)
    if (c == '\\') c = '/';
#endif
  while (text.size() > 1 && text.back() == '/') {
    foldersOnly_ = true;
    text.pop_back();
  }
  byPath_ = text.find('/') != std::string::npos;
  if (byPath_) {
    const std::size_t first = text.find_first_not_of('/');
    text.erase(0, first == std::string::npos ? text.size() : first);
  }
  pattern_ = std::move(text);
}

bool EntryGlob::matches(std::string_view name, std::string_view relativePath, bool isDirectory) const {
  if (foldersOnly_ && !isDirectory) return false;
  return matchesNameGlob(pattern_, byPath_ ? relativePath : name);
}

}  // namespace spanwick
