// Reading the typed threshold: what is accepted and each way it is refused.

#include <gtest/gtest.h>

#include "search/Threshold.h"

namespace spanwick {
namespace {

using Outcome = ThresholdReading::Outcome;

// One row: a typed text and the whole reading expected of it. Leading zeros stay in trimmed but do
// not count in value, so "0255" is expected as trimmed "0255" with value 255.
struct Case {
  std::u16string text;
  Outcome outcome;
  std::int64_t value;
  // Expected on refusals too, since the reading hands back the trimmed text whatever the outcome.
  std::u16string trimmed;
};

TEST(Threshold, Readings) {
  // Rows sit on both sides of each edge: 0 and 1, 255 and 256, 2147483647 and 2147483648. Text
  // that is empty once trimmed counts as NotConvertible, not NotANumber.
  const Case cases[] = {
      {u"42", Outcome::Accepted, 42, u"42"},
      {u" \t42\r\n", Outcome::Accepted, 42, u"42"},
      {u"1", Outcome::Accepted, 1, u"1"},
      {u"255", Outcome::Accepted, 255, u"255"},
      {u"0255", Outcome::Accepted, 255, u"0255"},
      {u"0", Outcome::OutOfRange, 0, u"0"},
      {u"256", Outcome::OutOfRange, 256, u"256"},
      {u"2147483647", Outcome::OutOfRange, 2147483647, u"2147483647"},
      {u"2147483648", Outcome::NotConvertible, 0, u"2147483648"},
      {u"99999999999", Outcome::NotConvertible, 0, u"99999999999"},
      {u"", Outcome::NotConvertible, 0, u""},
      {u" \x1F ", Outcome::NotConvertible, 0, u""},
      {u"4 2", Outcome::NotANumber, 0, u"4 2"},
      {u"-5", Outcome::NotANumber, 0, u"-5"},
      {u"+5", Outcome::NotANumber, 0, u"+5"},
      {u"2.5", Outcome::NotANumber, 0, u"2.5"},
      {u"\uFF14\uFF12", Outcome::NotANumber, 0, u"\uFF14\uFF12"},  // full-width digits
      {u"\u0664\u0662", Outcome::NotANumber, 0, u"\u0664\u0662"},  // Arabic-Indic digits
      {u"Try again", Outcome::NotANumber, 0, u"Try again"},
      {u"\u00A042", Outcome::NotANumber, 0, u"\u00A042"},  // no-break space is not trimmed
  };
  for (const Case& c : cases) {
    // Each UTF-16 unit is narrowed to one char, so the label is exact only for ASCII: the
    // Arabic-Indic row, 0x0664 0x0662, shows as "db". The checks below use the unnarrowed text.
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const ThresholdReading r = readThreshold(c.text);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.trimmed, c.trimmed);
    // For the other two outcomes the 0 in the table is only a filler, and value is not compared.
    if (c.outcome == Outcome::Accepted || c.outcome == Outcome::OutOfRange) {
      EXPECT_EQ(r.value, c.value);
    }
  }
}

TEST(Threshold, Messages) {
  EXPECT_EQ(notValidNumberMessage(u"4 2"), u"\"4 2\" is not a valid number");
  EXPECT_EQ(notWithinRangeMessage(u"256"), u"\"256\" is not within 1-255");
  EXPECT_EQ(notValidIntegerMessage(u""), u"'''' is not a valid integer value");
  // A third argument of 0 adds no line about unread folders. "Names" stays plural for a count of
  // 1.
  EXPECT_EQ(summaryMessage(1, 255, 0),
            u"Found 1 Full File Names Greater than 255 Characters.\r"
            u"Double Click File to Open Directory and Shorten File Name.");
  EXPECT_EQ(summaryMessage(0, 255, 0), u"No Full File Names Greater than 255 Were Found");
}

// Folders the walk could not open add one line after the summary, its
// own lines kept as they are.
TEST(Threshold, SummaryTellsTheFoldersNotRead) {
  const std::u16string found =
      u"Found 12 Full File Names Greater than 40 Characters.\r"
      u"Double Click File to Open Directory and Shorten File Name.";
  const std::u16string none = u"No Full File Names Greater than 7 Were Found";
  const struct {
    // This found is the count; in the rows below, found is the string declared above.
    std::int32_t found, threshold;
    std::size_t notRead;
    std::u16string expected;
  } cases[] = {
      {12, 40, 1, found + u"\r1 folder could not be read."},
      {12, 40, 2, found + u"\r2 folders could not be read."},
      {0, 7, 1, none + u"\r1 folder could not be read."},
      {0, 7, 12345, none + u"\r12345 folders could not be read."},
  };
  for (const auto& c : cases) {
    // Two rows share the label 1; the expected text in a failure tells them apart.
    SCOPED_TRACE(c.notRead);
    EXPECT_EQ(summaryMessage(c.found, c.threshold, c.notRead), c.expected);
  }
}

}  // namespace
}  // namespace spanwick
