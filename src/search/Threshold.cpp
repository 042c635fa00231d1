/*
 * Turns the typed text into a threshold or a reason for refusing it, and builds the messages shown
 * for either. A reading passes three gates in order: digits only, convertible, within range; the
 * first that fails sets the outcome. The trimmed text travels with the reading, so the message
 * functions can quote it.
 */
#include "search/Threshold.h"

namespace spanwick {
namespace {

std::u16string decimal(std::int64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::u16string trimControl(std::u16string_view text) {
  std::size_t begin = 0;
  // A text of nothing but such characters brings begin up to end, and the result is empty.
  std::size_t end = text.size();
  while (begin < end && text[begin] <= 32) ++begin;
  while (end > begin && text[end - 1] <= 32) --end;
  return std::u16string(text.substr(begin, end - begin));
}

ThresholdReading readThreshold(std::u16string_view text) {
  ThresholdReading reading{ThresholdReading::Outcome::Accepted, 0, trimControl(text)};
  // A sign or an inner space fails here: "-5" and "1 2" are both NotANumber.
  for (const char16_t c : reading.trimmed) {
    if (c < u'0' || c > u'9') {
      reading.outcome = ThresholdReading::Outcome::NotANumber;
      return reading;
    }
  }
  // Without this, an empty text would reach the range check as 0 and be called OutOfRange.
  if (reading.trimmed.empty()) {
    reading.outcome = ThresholdReading::Outcome::NotConvertible;
    return reading;
  }
  std::int64_t value = 0;
  for (const char16_t c : reading.trimmed) {
    value = value * 10 + (c - u'0');
    // Checked after each digit, so value never exceeds 21474836479 and cannot overflow 64 bits,
    // however long the text; leading zeros do no harm.
    if (value > 2147483647) {
      reading.outcome = ThresholdReading::Outcome::NotConvertible;
      return reading;
    }
  }
  reading.value = value;
  if (value < kMinThreshold || value > kMaxThreshold)
    reading.outcome = ThresholdReading::Outcome::OutOfRange;
  return reading;
}

std::u16string notValidNumberMessage(std::u16string_view trimmed) {
  return u"\"" + std::u16string(trimmed) + u"\" is not a valid number";
}

std::u16string notWithinRangeMessage(std::u16string_view trimmed) {
  return u"\"" + std::u16string(trimmed) + u"\" is not within 1-255";
}

std::u16string notValidIntegerMessage(std::u16string_view trimmed) {
  return u"''" + std::u16string(trimmed) + u"'' is not a valid integer value";
}

std::u16string summaryMessage(std::int32_t found, std::int32_t threshold,
                              std::size_t foldersNotRead) {
  std::u16string text =
      found != 0 ? u"Found " + decimal(found) + u" Full File Names Greater than " +
                       decimal(threshold) +
                       u" Characters.\rDouble Click File to Open Directory and Shorten File Name."
                 : u"No Full File Names Greater than " + decimal(threshold) + u" Were Found";
  if (foldersNotRead != 0)
    text += u"\r" + decimal(static_cast<std::int64_t>(foldersNotRead)) +
            (foldersNotRead == 1 ? u" folder" : u" folders") + u" could not be read.";
  return text;
}

}  // namespace spanwick
