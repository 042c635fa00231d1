/*
 * Formats byte counts as short decimal text. sizeText picks the unit and divides; formatDecimal
 * takes 18 significant digits from snprintf and does the final rounding on those characters, so a
 * 5 after the last place shown rounds away from zero.
 */
#include "drives/SizeText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace spanwick::drives {
namespace {

constexpr int kSignificantDigits = 18;

// Adds one in the last place of a string of decimal digits.
void raiseLastDigit(std::string& digits) {
  // Trailing nines turn to 0 and carry left: "199" gives "200", "99" grows to "100". An empty
  // string becomes "1", which formatDecimal needs when it keeps no digits.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

std::u16string widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

std::u16string formatDecimal(long double value, int decimals,
                             std::u16string_view decimalSeparator) {
  if (!std::isfinite(value)) return value != value ? u"NAN" : value < 0 ? u"-INF" : u"INF";

  // "d.ddddddddddddddddde+XX": 18 significant digits, rounded to nearest.
  char buffer[64];
  // Taking the absolute value keeps a minus sign out of the buffer, so the fixed offsets below
  // hold.
  std::snprintf(buffer, sizeof buffer, "%.*Le", kSignificantDigits - 1, std::fabs(value));
  std::string significant(1, buffer[0]);
  significant.append(buffer + 2, kSignificantDigits - 1);
  const int exponent = std::atoi(buffer + 2 + kSignificantDigits - 1 + 1);

  // The value times 10^decimals, cut after the last digit shown and raised
  // when the first digit cut off is 5 or more.
  const int kept = exponent + 1 + decimals;
  // For 1.25 at one decimal, kept is 2: "12" is followed by 5 and becomes "13", shown as 1.3. For
  // 0.05, kept is 0 and the empty string is raised to "1", shown as 0.1. A negative kept leaves it
  // empty, a zero.
  std::string scaled;
  if (kept >= kSignificantDigits) {
    scaled = significant + std::string(kept - kSignificantDigits, '0');
  } else if (kept >= 0) {
    scaled = significant.substr(0, kept);
    if (significant[kept] >= '5') raiseLastDigit(scaled);
  }

  // Stripping zeros empties a zero result, which suppresses its minus sign; the padding then
  // restores a digit before the separator.
  const std::size_t firstNonZero = scaled.find_first_not_of('0');
  scaled.erase(0, firstNonZero == std::string::npos ? scaled.size() : firstNonZero);
  const bool zero = scaled.empty();
  const std::size_t width = static_cast<std::size_t>(decimals) + 1;
  if (scaled.size() < width) scaled.insert(0, width - scaled.size(), '0');

  std::u16string text;
  if (value < 0 && !zero) text += u'-';
  text += widen(std::string_view(scaled).substr(0, scaled.size() - decimals));
  if (decimals > 0) {
    text += decimalSeparator;
    text += widen(std::string_view(scaled).substr(scaled.size() - decimals));
  }
  return text;
}

std::u16string sizeText(std::int64_t bytes, std::u16string_view decimalSeparator) {
  const long double s = static_cast<long double>(bytes);
  // The limits are exclusive and tested before rounding: 1000 gives "1000 bytes", 1001 "1.0 KB",
  // and 999999 "1000.0 KB".
  if (s > 1'000'000'000.0L)
    return formatDecimal(s / 1'000'000'000.0L, 1, decimalSeparator) + u" GB";
  if (s > 1'000'000.0L) return formatDecimal(s / 1'000'000.0L, 1, decimalSeparator) + u" MB";
  if (s > 1000.0L) return formatDecimal(s / 1000.0L, 1, decimalSeparator) + u" KB";
  return formatDecimal(s, 0, decimalSeparator) + u" bytes";
}

}  // namespace spanwick::drives
