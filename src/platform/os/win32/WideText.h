#pragma once
// The narrow text of the OS layer (WTF-8, NarrowText.h) to and from the wide
// strings of the Win32 API, where wchar_t is a UTF-16 code unit.

#include <string>
#include <string_view>

#include "platform/os/NarrowText.h"

namespace spanwick::os::win32 {

inline std::wstring widen(std::string_view narrow) {
  const std::u16string text = decodeNarrow(narrow);
  return std::wstring(text.begin(), text.end());
}

inline std::string narrowOf(std::wstring_view wide) {
  return encodeNarrow(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace spanwick::os::win32
