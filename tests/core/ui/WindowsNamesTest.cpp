// Windows' reserved device names and refused characters, as tables of
// names on each side of every edge.

#include "ui/WindowsNames.h"

#include <gtest/gtest.h>

#include <string_view>

namespace spanwick::ui {
namespace {

struct NameCase {
  std::string_view name;
  bool reserved;
};

TEST(WindowsNames, ReservedDeviceNames) {
  static constexpr NameCase kCases[] = {
      // Each device, in any case.
      {"CON", true},
      {"con", true},
      {"Prn", true},
      {"aUx", true},
      {"NUL", true},
      {"COM1", true},
      {"com9", true},
      {"LPT1", true},
      {"lpt9", true},
      // The superscript digits, UTF-8.
      {"COM\xC2\xB9", true},
      {"com\xC2\xB2", true},
      {"LPT\xC2\xB3", true},
      {"lpt\xC2\xB9.txt", true},
      // Before an extension, one or several.
      {"con.txt", true},
      {"CON.tar.gz", true},
      {"nul.", true},
      {"COM3.log", true},
      // Spaces before the dot, or at the end, ignored.
      {"con .txt", true},
      {"con   .txt", true},
      {"CON ", true},
      // Not devices: the digit 0, two digits, other superscripts.
      {"COM0", false},
      {"LPT0", false},
      {"COM10", false},
      {"LPT12.txt", false},
      {"COM\xE2\x81\xB4", false},  // COM⁴
      {"COM\xC2\xB9\xC2\xB9", false},
      {"COM", false},
      {"LPT", false},
      // A device's letters inside a longer stem, or not at its start.
      {"CONS", false},
      {"console.txt", false},
      {"NULL", false},
      {"auxiliary", false},
      {" CON", false},
      {"_CON", false},
      {"my.con", false},
      {"txt.CON", false},
      {"CO N", false},
      // Letters outside ASCII do not fold onto the device's.
      {"\xC3\x87ON", false},  // ÇON
      {"", false},
      {".", false},
      {".con", false},
  };
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(isReservedDeviceName(c.name), c.reserved);
  }
}

TEST(WindowsNames, RefusedCharacters) {
  for (char32_t c : {U'"', U'*', U':', U'<', U'>', U'?', U'\\', U'|', U'/', U'\0', U'\x01',
                     U'\t', U'\n', U'\x1F'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_TRUE(isRefusedInWindowsName(c));
  }
  // Their neighbours, what other systems refuse but Windows takes, and
  // letters outside ASCII that look like the refused ones.
  for (char32_t c : {U' ', U'!', U'#', U'%', U'&', U'.', U'~', U'[', U']', U'{', U'}', U';',
                     U'=', U'+', U',', U'\'', U'\x7F', U'\x80', U'\u00A0', U'\uFF1A' /* ： */,
                     U'\u2217' /* ∗ */, U'\uFF1F' /* ？ */, U'\U0001F600', U'a', U'0'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_FALSE(isRefusedInWindowsName(c));
  }
}

}  // namespace
}  // namespace spanwick::ui
