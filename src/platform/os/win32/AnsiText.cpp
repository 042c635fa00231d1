// ANSI text on Windows: the process's code page, through the system's own
// conversions.

#include "platform/os/NarrowText.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/os/win32/WideText.h"

namespace spanwick::os {

namespace win32 {

std::string toCodePage(std::wstring_view wide, unsigned codePage) {
  // The conversion call treats a zero length as an error, so empty text never reaches it.
  if (wide.empty()) return {};
  // CP_ACP is only a placeholder value: resolving it shows whether the process's page is really
  // UTF-8, for which a default character would make the call fail.
  const UINT page = codePage == CP_ACP ? ::GetACP() : codePage;
  // Best fit allowed (no WC_NO_BEST_FIT_CHARS); UTF-8 takes no default
  // character of its own.
  const char* fallback = page == CP_UTF8 ? nullptr : "?";
  const int length = static_cast<int>(wide.size());
  // Sizing pass: with an explicit length no NUL is counted, so "abc" needs 3 bytes in a
  // single-byte page and the string gets no stray terminator.
  const int bytes = ::WideCharToMultiByte(page, 0, wide.data(), length, nullptr, 0, fallback, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(page, 0, wide.data(), length, out.data(), bytes, fallback, nullptr);
  return out;
}

std::wstring fromCodePage(std::string_view bytes, unsigned codePage) {
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  // Without MB_ERR_INVALID_CHARS, bytes the page cannot map are replaced instead of failing the
  // whole text.
  const int units = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), length, out.data(), units);
  return out;
}

}  // namespace win32

std::string encodeAnsi(std::u16string_view text) {
  // wchar_t is 16 bits on Windows, so the view is only retyped, not copied.
  return win32::toCodePage(std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size()),
                           CP_ACP);
}

std::u16string decodeAnsi(std::string_view bytes) {
  const std::wstring wide = win32::fromCodePage(bytes, CP_ACP);
  return std::u16string(wide.begin(), wide.end());
}

std::string ansiOfNarrow(std::string_view narrow) {
  const std::wstring wide = win32::widen(narrow);
  return win32::toCodePage(wide, CP_ACP);
}

void assignAnsiOfNarrow(std::string& out, std::string_view narrow) { out = ansiOfNarrow(narrow); }

}  // namespace spanwick::os
