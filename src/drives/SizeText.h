#pragma once
// The size text of a drive entry: "256.0 GB", "1000.0 KB", "512 bytes".
//
// Units are powers of ten and the thresholds strict: above 10^9 bytes GB,
// above 10^6 MB, above 10^3 KB, else bytes. The quotient is computed in
// extended precision (long double, whose 64-bit mantissa holds every 64-bit
// count exactly), written with 18 significant digits, and those digits are
// then rounded half up to one decimal, so that a decimal half always goes up:
// 1150 bytes are "1.2 KB", 999,950 bytes "1000.0 KB".

#include <cstdint>
#include <string>
#include <string_view>

namespace spanwick::drives {

// `decimalSeparator` is the user's; the bytes form has none.
std::u16string sizeText(std::int64_t bytes, std::u16string_view decimalSeparator);

// `value` with `decimals` digits after the separator ("0.0" for one, "0" for
// none): at least one digit before it, no grouping, decimal halves up after
// the value is first written with 18 significant digits.
std::u16string formatDecimal(long double value, int decimals, std::u16string_view decimalSeparator);

}  // namespace spanwick::drives
