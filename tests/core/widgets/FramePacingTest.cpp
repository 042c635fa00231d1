#include "platform/widgets/FramePacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using spanwick::widgets::FramePacing;

constexpr std::int64_t kMs = 1000000;

TEST(FramePacingTest, TheFirstFrameIsDueAtOnce) {
  FramePacing pacing;
  EXPECT_EQ(pacing.delayNs(0), 0);
  EXPECT_EQ(pacing.delayNs(123 * kMs), 0);
}

// After one frame painted in `paintMs` that ended at 1000 ms, a change at
// `changeMs` made by the program or by the user's input.
struct PaceCase {
  const char* what;
  std::int64_t paintMs;
  std::int64_t changeMs;
  bool byUser;
  std::int64_t expectedDelayMs;
};

TEST(FramePacingTest, ProgramChangesWaitForThePaintingsShareUserInputDoesNot) {
  const PaceCase cases[] = {
      {"quick paint: the full rate", 0, 1005, false, 11},
      {"quick paint, a quiet spell after it", 0, 1400, false, 0},
      {"1 ms paint: 40 ms", 1, 1000, false, 40},
      {"2 ms paint: 80 ms, part gone", 2, 1020, false, 60},
      {"2 ms paint, the user's input: the full rate", 2, 1005, true, 11},
      {"2 ms paint, after a quiet spell", 2, 1080, false, 0},
      {"slow paint: at most 100 ms", 10, 1000, false, 100},
      {"slow paint, the user's input", 10, 1000, true, 16},
      {"a clock read before the frame ended", 0, 990, false, 26},
  };
  for (const PaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    FramePacing pacing;
    pacing.published(1000 * kMs - c.paintMs * kMs);
    pacing.painted(1000 * kMs, c.paintMs * kMs);
    const FramePacing::UserInput input(pacing, c.byUser);
    EXPECT_EQ(pacing.delayNs(c.changeMs * kMs), c.expectedDelayMs * kMs);
  }
}

TEST(FramePacingTest, AFrameCostsWhatItsPaintsTookTogether) {
  FramePacing pacing;
  pacing.published(1000 * kMs);
  pacing.painted(1001 * kMs, 1 * kMs);            // the cells
  pacing.painted(1002 * kMs, 1 * kMs / 2);        // a scroll bar
  EXPECT_EQ(pacing.delayNs(1002 * kMs), 60 * kMs);  // 40 times 1.5 ms
  // The next frame starts from nothing.
  pacing.published(1100 * kMs);
  pacing.painted(1101 * kMs, 1 * kMs / 4);
  EXPECT_EQ(pacing.delayNs(1101 * kMs), 16 * kMs);
}

TEST(FramePacingTest, AFrameNotPaintedKeepsThePaceOfTheLastPaint) {
  FramePacing pacing;
  pacing.painted(1000 * kMs, 2 * kMs);
  // Hidden, say: published without a paint.
  pacing.published(2000 * kMs);
  EXPECT_EQ(pacing.delayNs(2000 * kMs), 80 * kMs);
  // A paint that ends before the frame it belongs to was published (an
  // expose event handled first) does not move the last frame back.
  pacing.painted(1990 * kMs, 1 * kMs);
  EXPECT_EQ(pacing.delayNs(2000 * kMs), 40 * kMs);
}

TEST(FramePacingTest, InputIsMarkedWhileEveryHandlerLasts) {
  FramePacing pacing;
  pacing.painted(1000 * kMs, 2 * kMs);
  EXPECT_EQ(pacing.delayNs(1000 * kMs), 80 * kMs);
  {
    const FramePacing::UserInput outer(pacing);
    {
      // A handler within a handler (a key that moves a scroll bar).
      const FramePacing::UserInput inner(pacing);
      EXPECT_EQ(pacing.delayNs(1000 * kMs), 16 * kMs);
    }
    EXPECT_EQ(pacing.delayNs(1000 * kMs), 16 * kMs);
    // A message that is not input marks nothing.
    const FramePacing::UserInput notInput(pacing, false);
    EXPECT_EQ(pacing.delayNs(1000 * kMs), 16 * kMs);
  }
  EXPECT_EQ(pacing.delayNs(1000 * kMs), 80 * kMs);
}

TEST(FramePacingTest, APendingFrameIsBroughtForwardOnlyForTheUser) {
  FramePacing pacing;
  pacing.published(1000 * kMs);
  pacing.painted(1000 * kMs, 2 * kMs);  // the program's frames: 80 ms apart
  int clockReads = 0;
  const auto at = [&clockReads](std::int64_t ms) {
    return [&clockReads, ms] {
      ++clockReads;
      return ms * kMs;
    };
  };
  EXPECT_FALSE(pacing.pending());
  EXPECT_EQ(pacing.request(at(1010)), std::optional<std::int64_t>(70 * kMs));
  EXPECT_TRUE(pacing.pending());
  // More changes of the program: the frame stays, and the clock is not read.
  clockReads = 0;
  EXPECT_EQ(pacing.request(at(1020)), std::nullopt);
  EXPECT_EQ(clockReads, 0);
  {
    const FramePacing::UserInput input(pacing);
    EXPECT_EQ(pacing.request(at(1020)), std::optional<std::int64_t>(0));  // past the user's 16 ms
    EXPECT_EQ(pacing.request(at(1021)), std::nullopt);                    // no later than that
  }
  pacing.published(1022 * kMs);
  EXPECT_FALSE(pacing.pending());
}

}  // namespace
