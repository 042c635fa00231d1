// The size queries' deadlines, with a clock the test's script moves: one
// deadline for a whole catalogue, an unanswered query waited on again
// instead of started again, and a query thread that outlives its owner.

#include "platform/os/SizeQueries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ScriptedQueries.h"

namespace spanwick::os {
namespace {

using namespace std::chrono_literals;
using test::Gate;
using test::ScriptedClock;
using Step = ScriptedClock::Step;

// Roots named "dead..." wait at the gate, then answer 42; "fails" has no
// size and "throws" throws; every other root answers at once with 2 GB.
SizeQueries::Query sizes(const std::shared_ptr<Gate>& gate) {
  return [gate](const std::string& root) -> std::optional<std::int64_t> {
    ++gate->calls;
    if (root.starts_with("dead")) {
      gate->wait();
      return 42;
    }
    if (root == "fails") return std::nullopt;
    if (root == "throws") throw std::runtime_error("no size");
    return 2'000'000'000;
  };
}

TEST(SizeQueries, AnAnswerIsGivenAndAFailureOrAThrowIsNoSize) {
  const struct {
    const char* root;
    std::optional<std::int64_t> bytes;
  } cases[] = {
      {"C:\\", 2'000'000'000},
      {"fails", std::nullopt},
      {"throws", std::nullopt},
  };
  for (const bool started : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.root) + (started ? ", started with the others" : ", asked alone"));
      ScriptedClock clock;
      SizeQueries queries(sizes(std::make_shared<Gate>()), 200ms, clock);
      if (started) queries.startAll({"C:\\", "fails", "throws"});
      EXPECT_EQ(queries.totalBytes(c.root), c.bytes);
      EXPECT_EQ(clock.elapsed(), 0ms);
      EXPECT_EQ(clock.overdue, 0);
    }
  }
}

TEST(SizeQueries, QueriesStartedTogetherShareOneDeadline) {
  // Ten roots that never answer: asked one after another, they would cost
  // ten deadlines.
  std::vector<std::string> roots{"C:\\"};
  for (int i = 0; i < 10; ++i) roots.push_back("dead" + std::to_string(i));
  auto gate = std::make_shared<Gate>();
  std::vector<Step> script{Step::Answered};  // C:\ answers; no dead root does
  script.resize(roots.size(), Step::Unanswered);
  ScriptedClock clock(script);
  clock.advance(1000ms);
  SizeQueries queries(sizes(gate), 200ms, clock);

  queries.startAll(roots);
  EXPECT_EQ(queries.totalBytes("C:\\"), 2'000'000'000);
  for (std::size_t i = 1; i < roots.size(); ++i) EXPECT_EQ(queries.totalBytes(roots[i]), std::nullopt);
  gate->release();

  EXPECT_EQ(clock.waits(), roots.size());
  EXPECT_EQ(clock.elapsed(), 1200ms);  // one deadline for all ten
  EXPECT_EQ(clock.deadlines(), std::vector<std::chrono::milliseconds>(roots.size(), 1200ms));
  EXPECT_EQ(clock.overdue, 0);
}

TEST(SizeQueries, PastTheSharedDeadlineAnUnansweredRootIsGivenUpAtOnce) {
  auto gate = std::make_shared<Gate>();
  ScriptedClock clock({Step::Answered, Step::Answered, Step::Unanswered, Step::Unanswered});
  SizeQueries queries(sizes(gate), 300ms, clock);
  queries.startAll({"C:\\", "E:\\", "dead N:\\"});
  // The clock stands still: the roots that answer are waited for.
  EXPECT_EQ(queries.totalBytes("C:\\"), 2'000'000'000);
  EXPECT_EQ(queries.totalBytes("E:\\"), 2'000'000'000);

  // Once the deadline of the whole catalogue has passed, the dead root is
  // given up with no deadline of its own: its wait is given the one that
  // has passed.
  clock.advance(300ms);
  EXPECT_EQ(queries.totalBytes("dead N:\\"), std::nullopt);
  EXPECT_EQ(clock.deadlines().back(), 300ms);
  EXPECT_EQ(clock.elapsed(), 300ms);

  // Asked again, it is waited on for a deadline of its own.
  EXPECT_EQ(queries.totalBytes("dead N:\\"), std::nullopt);
  EXPECT_EQ(clock.deadlines().back(), 600ms);
  EXPECT_EQ(clock.elapsed(), 600ms);

  gate->release();
  EXPECT_EQ(queries.totalBytes("dead N:\\"), 42);  // the same query, answered at last
  EXPECT_EQ(gate->calls, 3);                        // C:\, E:\ and N:\ once each
  EXPECT_EQ(clock.overdue, 0);
}

TEST(SizeQueries, AnUnansweredQueryIsWaitedOnAgainNotStartedAgain) {
  auto gate = std::make_shared<Gate>();
  ScriptedClock clock({Step::Unanswered, Step::Unanswered, Step::Answered, Step::Answered});
  SizeQueries queries(sizes(gate), 50ms, clock);

  EXPECT_EQ(queries.totalBytes("dead"), std::nullopt);
  EXPECT_EQ(queries.totalBytes("dead"), std::nullopt);
  EXPECT_EQ(clock.elapsed(), 100ms);  // each ask waited a deadline of its own

  gate->release();  // the server comes back
  EXPECT_EQ(queries.totalBytes("dead"), 42);
  EXPECT_EQ(queries.totalBytes("dead"), 42);  // a fresh query once answered
  EXPECT_EQ(gate->calls, 2);  // the first query, waited on three times, and the fresh one
  EXPECT_EQ(clock.overdue, 0);
}

TEST(SizeQueries, AQueryThatAnswersAfterItsOwnerIsGoneHarmsNothing) {
  auto gate = std::make_shared<Gate>();
  {
    ScriptedClock clock({Step::Unanswered});
    SizeQueries queries(sizes(gate), 50ms, clock);
    EXPECT_EQ(queries.totalBytes("dead"), std::nullopt);
  }
  gate->release();
  // The query's thread lets go of the gate once it has answered into what
  // it shares with the (gone) owner; a sanitizer run sees any use of freed
  // memory there.
  for (int tries = 0; tries < 60'000 && gate.use_count() > 1; ++tries)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(gate.use_count(), 1);
  EXPECT_EQ(gate->calls, 1);
}

}  // namespace
}  // namespace spanwick::os
