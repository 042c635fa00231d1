/*
 * Reads the radix character through a temporary locale object, leaving the process's global locale
 * untouched.
 */
#include "platform/os/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include "platform/os/NarrowText.h"

namespace spanwick::os {

std::u16string decimalSeparator(const char* localeName) {
  const locale_t locale = ::newlocale(LC_NUMERIC_MASK, localeName, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return u".";
  const char* radix = ::nl_langinfo_l(RADIXCHAR, locale);
  // Copied out before freelocale, because radix may point into the locale's own data.
  std::u16string separator = radix && *radix ? decodeNarrow(radix) : u".";
  ::freelocale(locale);
  return separator;
}

const std::u16string& userDecimalSeparator() {
  static const std::u16string separator = decimalSeparator("");
  return separator;
}

}  // namespace spanwick::os
