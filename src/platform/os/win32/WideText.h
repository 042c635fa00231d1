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

// UTF-16 in a Windows code page and back, as the system converts: a
// character the code page lacks becomes its best-fit character where the
// code page has one, else "?" (U+FFFD for a lone surrogate in UTF-8).
// CP_ACP is the process's code page.
std::string toCodePage(std::wstring_view wide, unsigned codePage);
std::wstring fromCodePage(std::string_view bytes, unsigned codePage);

}  // namespace spanwick::os::win32
