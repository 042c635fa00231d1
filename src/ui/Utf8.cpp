#include "ui/Utf8.h"

namespace spanwick::ui {

std::size_t characterAt(std::string_view text, std::size_t at, bool wtf8, char32_t& c) {
  const os::NarrowCharacter character = os::narrowCharacterAt(text, at, wtf8);
  c = character.value;
  return character.bytes;
}

void appendUtf8(std::string& out, char32_t c) { os::appendUtf8(out, c); }

}  // namespace spanwick::ui
