#pragma once
// The user's locale settings that the window shows numbers with.

#include <string>

namespace spanwick::os {

// The decimal separator of the named locale ("" for the user's, from
// LC_ALL / LC_NUMERIC / LANG); "." when the locale is not installed or gives
// none.
std::u16string decimalSeparator(const char* localeName);

// The user's decimal separator, read on the first call and kept: the locale
// is read once, at start-up.
const std::u16string& userDecimalSeparator();

}  // namespace spanwick::os
