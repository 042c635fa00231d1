/*
 * Checks how sizeText picks a unit and rounds to one decimal, and how formatDecimal, tested
 * directly as well, rounds and places the separator. Expected texts are mostly UTF-8 literals, so
 * results pass through narrow() before they are compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "drives/SizeText.h"
#include "platform/os/NarrowText.h"

namespace spanwick::drives {
namespace {

std::string narrow(const std::u16string& text) { return os::encodeNarrow(text); }

struct SizeCase {
  std::int64_t bytes;
  const char* text;
};

// The worked rows, then the edges around them.
constexpr SizeCase kSizes[] = {
    {0, "0 bytes"},
    {512, "512 bytes"},
    {1000, "1000 bytes"},
    {1001, "1.0 KB"},
    {1050, "1.1 KB"},
    {1150, "1.2 KB"},
    {1250, "1.3 KB"},
    {999'950, "1000.0 KB"},
    {1'000'000, "1000.0 KB"},
    {1'474'560, "1.5 MB"},
    {1'000'000'000, "1000.0 MB"},
    {7'998'537'728, "8.0 GB"},
    {255'953'203'200, "256.0 GB"},
    {1'000'204'886'016, "1000.2 GB"},
    {536'870'912, "536.9 MB"},
    {1'099'511'627'776, "1099.5 GB"},

    {1, "1 bytes"},
    {999, "999 bytes"},
    {1'049, "1.0 KB"},
    {999'949, "999.9 KB"},
    {1'000'001, "1.0 MB"},
    {1'000'000'001, "1.0 GB"},
    {1'000'050'000, "1.0 GB"},
    {1'050'000'000, "1.1 GB"},
    {1'150'000'000, "1.2 GB"},
    {999'950'000'000, "1000.0 GB"},
    {2'350'000, "2.4 MB"},  // 2.35 has no exact binary form; its 18 digits do
    {std::numeric_limits<std::int64_t>::max(), "9223372036.9 GB"},
};

// A unit is left only above 1000 of it: 1000 stays in bytes and 1001 becomes 1.0 KB. It is chosen
// before rounding, so 999'950 is 999.95 KB and shows as 1000.0 KB, not 1.0 MB. GB is the largest
// unit, however big the number.
TEST(SizeText, FollowsTheUnitAndRoundingRule) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(narrow(sizeText(c.bytes, u".")), c.text);
  }
}

TEST(SizeText, UsesTheGivenDecimalSeparatorOnlyWhereThereAreDecimals) {
  const SizeCase cases[] = {
      {7'998'537'728, "8,0 GB"},
      {1'000'000, "1000,0 KB"},
      {1000, "1000 bytes"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(narrow(sizeText(c.bytes, u",")), c.text);
  }
  // A separator outside ASCII, compared as UTF-16 without narrowing.
  EXPECT_EQ(sizeText(1'474'560, u"\u066B"), u"1\u066B5 MB");
}

// Halves go away from zero: 2.5 gives 3, which half-to-even would make 2, and -1.25 gives -1.3. A
// carry may add a digit, as in 9.95 to 10.0, and a negative value that rounds to zero loses its
// sign.
TEST(FormatDecimal, RoundsTheEighteenDigitsHalfUp) {
  const struct {
    long double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.0L, 1, "0.0"},
      {0.04L, 1, "0.0"},
      {0.05L, 1, "0.1"},
      {0.96L, 1, "1.0"},
      {9.95L, 1, "10.0"},
      {99.95L, 1, "100.0"},
      {0.5L, 0, "1"},
      {0.49L, 0, "0"},
      {2.5L, 0, "3"},
      {123456789012345678901.0L, 1, "123456789012345679000.0"},  // beyond 18 digits: zeros
      {-1.25L, 1, "-1.3"},
      {-0.04L, 1, "0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(narrow(formatDecimal(c.value, c.decimals, u".")), c.text);
  }
}

}  // namespace
}  // namespace spanwick::drives
