#include "ui/ProgressFeedback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace spanwick::ui;

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// UTF-8 of one code point.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Code points first, first+1, ... for `count` characters, from `from` on.
std::string run(char32_t first, int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i) out += utf8(first + static_cast<char32_t>(i));
  return out;
}

// Distinct ASCII characters, so that a wrong cut shows in the text.
std::string ascii(int from, int count) {
  std::string out;
  for (int i = from; i < from + count; ++i) out += static_cast<char>('!' + i % 90);
  return out;
}

// The close numbers after a start whose spinner step shows a frame.
std::vector<int> framesShown(std::int32_t counter, int closes) {
  std::vector<int> shown;
  for (int close = 1; close <= closes; ++close)
    if (spinnerStep(counter)) shown.push_back(close);
  return shown;
}

TEST(SpinnerStep, ShowsTheFirstCloseAfterAStartAndEveryEleventhAfterIt) {
  EXPECT_EQ(framesShown(kProgressStepCountAtStart, 45), (std::vector<int>{1, 12, 23, 34, 45}));
  EXPECT_EQ(framesShown(kProgressStepCountAtStart, 11), (std::vector<int>{1}));
  EXPECT_EQ(framesShown(kProgressStepCountAtStart, 0), (std::vector<int>{}));
}

TEST(SpinnerStep, CountsOnFromWhereTheCounterStands) {
  // Without a start (the counter's initial 0) the 11th close is the first to
  // show a frame; a counter already past 10 shows one at once.
  EXPECT_EQ(framesShown(0, 23), (std::vector<int>{11, 22}));
  EXPECT_EQ(framesShown(10, 12), (std::vector<int>{1, 12}));
  std::int32_t counter = kProgressStepCountAtStart;
  spinnerStep(counter);
  EXPECT_EQ(counter, 0);
  spinnerStep(counter);
  EXPECT_EQ(counter, 1);
}

TEST(SpinnerFrames, CycleOneToEightAndOnAcrossSearches) {
  std::int32_t number = 1;
  std::vector<std::string> names;
  for (int i = 0; i < 17; ++i) {
    names.push_back(frameResourceName(number));
    number = nextFrameNumber(number);
  }
  const std::vector<std::string> turn = {"progress1", "progress2", "progress3", "progress4",
                                         "progress5", "progress6", "progress7", "progress8"};
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(names[static_cast<std::size_t>(i)], turn[static_cast<std::size_t>(i % 8)]);
  }
}

TEST(SpinnerFrames, NumberOutOfRangeComesBackToTheTurn) {
  const struct {
    std::int32_t number;
    std::int32_t next;
  } cases[] = {{8, 1}, {9, 1}, {100, 1}, {0, 1}, {7, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(nextFrameNumber(c.number), c.next);
  }
}

const std::string kDots = ".....";

TEST(ShortenPathLabel, KeepsEightyBytesAndCutsLongerTextInTheMiddle) {
  const std::string emoji40 = run(U'\U0001F600', 0, 40);
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"80 ASCII characters", ascii(0, 80), ascii(0, 80)},
      {"81 ASCII characters", ascii(0, 81), ascii(0, 40) + kDots + ascii(41, 40)},
      {"300 ASCII characters", ascii(0, 300), ascii(0, 40) + kDots + ascii(260, 40)},
      {"shortened text of 85 bytes", ascii(0, 40) + kDots + ascii(41, 40),
       ascii(0, 40) + kDots + ascii(41, 40)},
      // 40 two-byte characters are 80 bytes: kept although they are only 40
      // characters; 41 of them are cut although none is lost.
      {"80 bytes, 40 characters", run(U'\u0400', 0, 40), run(U'\u0400', 0, 40)},
      {"82 bytes, 41 characters", run(U'\u0400', 0, 41),
       run(U'\u0400', 0, 40) + kDots + run(U'\u0400', 1, 40)},
      // Over 80 bytes in fewer than 80 characters: the pieces overlap.
      {"100 bytes, 50 characters", run(U'\u0400', 0, 50),
       run(U'\u0400', 0, 40) + kDots + run(U'\u0400', 10, 40)},
      // Under 40 characters either piece is the whole text.
      {"90 bytes, 30 characters", run(U'\u65E5', 0, 30),
       run(U'\u65E5', 0, 30) + kDots + run(U'\u65E5', 0, 30)},
      {"exactly 40 characters", repeat(utf8(U'\u65E5'), 40),
       repeat(utf8(U'\u65E5'), 40) + kDots + repeat(utf8(U'\u65E5'), 40)},
      // A character outside the BMP is one character, two UTF-16 units.
      {"surrogate pairs", run(U'\U0001F600', 0, 45),
       emoji40 + kDots + run(U'\U0001F600', 5, 40)},
      {"pair at the end of the first piece", ascii(0, 39) + utf8(U'\U0001F600') + ascii(50, 50),
       ascii(0, 39) + utf8(U'\U0001F600') + kDots + ascii(60, 40)},
      {"pair at the start of the last piece", ascii(0, 50) + utf8(U'\U0001F600') + ascii(60, 39),
       ascii(0, 40) + kDots + utf8(U'\U0001F600') + ascii(60, 39)},
      {"bytes that do not decode", std::string(81, '\xFF'),
       repeat(utf8(U'\uFFFD'), 40) + kDots + repeat(utf8(U'\uFFFD'), 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortenPathLabel(c.input), c.expected);
  }
}

TEST(ShortenPathLabel, RepeatedTicksSettle) {
  // The timer shortens the value it stored at the previous tick again.
  const struct {
    const char* name;
    std::string input;
    int passesToSettle;
  } cases[] = {
      {"81 ASCII characters", ascii(0, 81), 1},
      {"1000 ASCII characters", ascii(0, 1000), 1},
      {"50 two-byte characters", run(U'\u0400', 0, 50), 1},
      // 30 + "....." + 30 is 65 characters; cut again it becomes 85.
      {"30 three-byte characters", run(U'\u65E5', 0, 30), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string label = c.input;
    for (int pass = 1; pass <= c.passesToSettle; ++pass) {
      const std::string next = shortenPathLabel(label);
      EXPECT_NE(next, label) << "pass " << pass;
      label = next;
    }
    EXPECT_EQ(shortenPathLabel(label), label);
  }
}

}  // namespace
