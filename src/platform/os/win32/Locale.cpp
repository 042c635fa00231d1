/*
 * Asks Windows for a locale's decimal separator, falling back to a full stop, and keeps the user's
 * own after the first request.
 */
#include "platform/os/Locale.h"

#include <windows.h>

#include "platform/os/win32/WideText.h"

namespace spanwick::os {

std::u16string decimalSeparator(const char* localeName) {
  const std::wstring name = localeName && *localeName ? win32::widen(localeName) : std::wstring();
  wchar_t separator[8] = {};
  const int length = ::GetLocaleInfoEx(name.empty() ? LOCALE_NAME_USER_DEFAULT : name.c_str(),
                                       LOCALE_SDECIMAL, separator, 8);
  // The length includes the NUL: 0 is a failure, 1 an empty separator, and "," gives 2.
  if (length <= 1) return u".";
  return std::u16string(reinterpret_cast<const char16_t*>(separator), length - 1);
}

const std::u16string& userDecimalSeparator() {
  static const std::u16string separator = decimalSeparator("");
  return separator;
}

}  // namespace spanwick::os
