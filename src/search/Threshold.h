#pragma once
// Reading the threshold the user typed: a whole number from 1 to 255.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace spanwick {

inline constexpr std::int32_t kMinThreshold = 1;
inline constexpr std::int32_t kMaxThreshold = 255;

// Removes every leading and trailing character whose code is 32 or less.
std::u16string trimControl(std::u16string_view text);

struct ThresholdReading {
  enum class Outcome {
    Accepted,
    NotANumber,       // a character other than the ASCII digits 0-9
    NotConvertible,   // empty, or above 2147483647
    OutOfRange,       // a number outside 1-255
  };
  Outcome outcome;
  std::int64_t value = 0;  // the number read, for Accepted and OutOfRange
  std::u16string trimmed;  // the text every message shows
};

ThresholdReading readThreshold(std::u16string_view text);

// The texts the search command shows.
std::u16string notValidNumberMessage(std::u16string_view trimmed);
std::u16string notWithinRangeMessage(std::u16string_view trimmed);
std::u16string notValidIntegerMessage(std::u16string_view trimmed);
// The summary after a search; when folders could not be read, a last line
// tells how many.
std::u16string summaryMessage(std::int32_t found, std::int32_t threshold,
                              std::size_t foldersNotRead);

}  // namespace spanwick
