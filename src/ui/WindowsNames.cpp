#include "ui/WindowsNames.h"

#include <array>

namespace spanwick::ui {
namespace {

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  return true;
}

// The digit after COM or LPT: 1-9, or ¹ ² ³ (U+00B9, U+00B2, U+00B3, two
// bytes each in UTF-8).
bool isPortDigit(std::string_view digit) {
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool isReservedDeviceName(std::string_view name) {
  // Windows looks at the name up to its first dot, with the spaces before
  // that dot (or at the end) dropped: "NUL.tar.gz", "nul .txt" and "NUL "
  // all name the device.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (stem.size() < 3) return false;
  const std::string_view word = stem.substr(0, 3);
  if (stem.size() == 3) {
    static constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kDevices)
      if (equalsIgnoringAsciiCase(word, device)) return true;
    return false;
  }
  return (equalsIgnoringAsciiCase(word, "COM") || equalsIgnoringAsciiCase(word, "LPT")) &&
         isPortDigit(stem.substr(3));
}

bool isRefusedInWindowsName(char32_t c) {
  if (c < 32) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return false;
  }
}

}  // namespace spanwick::ui
