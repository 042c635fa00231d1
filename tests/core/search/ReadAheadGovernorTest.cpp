// The choice of how many workers read ahead, driven by scripted walks: each
// directory of a simulated walk takes as long as its entries and its open
// cost at the pace the scenario gives for the workers the governor asked for
// (from the next directory on, as the walk applies it), so that no test
// depends on this machine's speed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "search/ReadAheadGovernor.h"
#include "search/Search.h"

namespace spanwick {
namespace {

// Work units (an entry 1, a directory `directoryWeight`) per microsecond
// with this many workers, at this many directories into the walk.
using Pace = std::function<double(int workers, std::uint64_t directory)>;

// A pace table by workers; a number of workers not in it goes at the pace
// of the largest one below it (a thread beyond what pays adds nothing).
Pace table(std::map<int, double> paces) {
  return [paces](int workers, std::uint64_t) {
    auto it = paces.upper_bound(workers);
    return std::prev(it)->second;
  };
}

// One pace table up to directory `at`, another from there.
Pace changesAt(std::uint64_t at, Pace before, Pace after) {
  return [=](int workers, std::uint64_t directory) {
    return directory < at ? before(workers, directory) : after(workers, directory);
  };
}

struct Walked {
  std::vector<int> workers;  // asked for, directory by directory
  std::vector<std::int64_t> ns;  // when each directory was entered
  std::vector<ReadAheadGovernor::Change> changes;
  // Time spent at each number of workers.
  std::map<int, std::int64_t> time;
  int most() const {
    int best = 0;
    std::int64_t longest = -1;
    for (const auto& [w, t] : time)
      if (t > longest) best = w, longest = t;
    return best;
  }
  int at(std::uint64_t directory) const { return workers[directory]; }
  // Where it spent the most time from this directory on (up to `end`).
  int mostFrom(std::uint64_t directory, std::uint64_t end = ~std::uint64_t{0}) const {
    std::map<int, std::int64_t> spent;
    for (std::uint64_t d = directory; d + 1 < ns.size() && d < end; ++d) spent[workers[d]] += ns[d + 1] - ns[d];
    int best = 0;
    std::int64_t longest = -1;
    for (const auto& [w, t] : spent)
      if (t > longest) best = w, longest = t;
    return best;
  }
};

// Directories of 1, 9 and 40 entries in turn (their pace the same where
// the reading is: a directory counts as many entries as its weight), a
// wobble of up to 3% from one directory to the next and one of up to 8%
// from one spell of 25 ms to the next, as a walk on a shared machine has.
Walked simulate(const ReadAheadGovernorSettings& settings, const Pace& pace, std::uint64_t directories,
             int startedAtMost = 1 << 30) {
  ReadAheadGovernor governor(settings);
  Walked run;
  std::int64_t now = 0;
  std::uint64_t entries = 0;
  std::uint32_t noise = 12345;
  double spell = 1;
  std::int64_t nextSpell = 0;
  static const int kEntries[] = {1, 9, 40};
  for (std::uint64_t d = 0; d < directories; ++d) {
    if (governor.workers() > startedAtMost) governor.workersLimited(startedAtMost);
    const int workers = governor.workers();
    run.workers.push_back(workers);
    run.ns.push_back(now);
    const int n = kEntries[d % 3];
    noise = noise * 1103515245u + 12345u;
    if (now >= nextSpell) {
      // Another spell of a shared machine: up to 8% either way.
      noise = noise * 1103515245u + 12345u;
      spell = 0.92 + 0.16 * static_cast<double>((noise >> 16) & 0x7fff) / 32767.0;
      nextSpell = now + 25'000'000;
    }
    const double wobble = spell * (0.97 + 0.06 * static_cast<double>((noise >> 16) & 0x7fff) / 32767.0);
    const double units = n + settings.directoryWeight;
    const auto cost = static_cast<std::int64_t>(units / pace(workers, d) * 1000.0 * wobble);
    now += cost;
    run.time[workers] += cost;
    entries += static_cast<std::uint64_t>(n);
    governor.progress(now, entries, d + 1);
  }
  run.changes = governor.changes();
  return run;
}

ReadAheadGovernorSettings settingsFor(int maxWorkers, bool seekHint = false) {
  ReadAheadGovernorSettings s;
  s.maxWorkers = maxWorkers;
  s.seekHint = seekHint;
  return s;
}

// The longest a number of workers that turned out slower can last: the
// directories it settles over, then one stretch (long enough in time and
// in directories), at the slowest pace of the scenario.
std::int64_t oneWindowAtMost(const ReadAheadGovernorSettings& s, double slowestPace) {
  const double directoryNs = (40 + s.directoryWeight) / slowestPace * 1000.0 * 1.03 / 0.92;
  return s.windowNs + static_cast<std::int64_t>(directoryNs * static_cast<double>(s.settleDirectories +
                                                                                  s.windowDirectories + 2));
}

TEST(ReadAheadGovernor, SettlesWhereTheWalkGoesFastest) {
  struct Case {
    const char* name;
    int maxWorkers;
    bool seekHint;
    std::map<int, double> paces;
    int expected;  // where it spends the most time
  };
  const Case cases[] = {
      // A warm tree and processors to spare: four workers pay, eight no more.
      {"warm, many processors", 14, false, {{0, 1.0}, {2, 1.4}, {4, 2.0}, {8, 1.9}, {14, 1.8}}, 4},
      // The same said to seek, two workers slower than none: the climb
      // from reading alone gets past them.
      {"warm, many processors, said to seek", 14, true, {{0, 1.0}, {2, 0.9}, {4, 1.6}, {8, 1.5}, {14, 1.3}}, 4},
      // Two processors: reading ahead costs what it saves.
      {"warm, two processors", readAheadWorkersFor(2), false, {{0, 1.0}, {2, 0.9}}, 0},
      {"warm, a small machine, no gain", readAheadWorkersFor(4), false, {{0, 1.0}, {2, 0.9}, {4, 0.85}, {8, 0.8}}, 0},
      // A cold tree: every worker more keeps the device busier.
      {"cold", 14, false, {{0, 1.0}, {2, 1.9}, {4, 3.2}, {8, 4.6}, {14, 5.5}}, 14},
      // The same, bounded by the processors there are.
      {"cold, a small machine", readAheadWorkersFor(4), false, {{0, 1.0}, {2, 1.9}, {4, 2.6}, {8, 3.0}}, 8},
      {"cold, a small machine, said to seek", readAheadWorkersFor(4), true, {{0, 1.0}, {2, 1.9}, {4, 2.6}, {8, 3.0}}, 8},
      // Says it seeks, and does: reading out of order loses.
      {"seeking disk", 14, true, {{0, 1.0}, {2, 0.6}, {4, 0.5}}, 0},
      // Says it seeks (a virtual disk), and gains from reading ahead.
      {"virtual disk said to seek", 14, true, {{0, 1.0}, {2, 1.8}, {4, 3.0}, {8, 3.5}}, 8},
      // And the same two where nothing says so.
      {"seeking disk, no hint", 14, false, {{0, 1.0}, {2, 0.6}, {4, 0.5}}, 0},
      {"virtual disk, no hint", 14, false, {{0, 1.0}, {2, 1.8}, {4, 3.0}, {8, 3.5}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadAheadGovernorSettings s = settingsFor(c.maxWorkers, c.seekHint);
    const Walked run = simulate(s, table(c.paces), 400'000);
    EXPECT_EQ(run.most(), c.expected);
    EXPECT_EQ(run.mostFrom(run.workers.size() / 2), c.expected);
    for (const auto& [workers, time] : run.time) EXPECT_LE(workers, c.maxWorkers);
    if (c.seekHint) {
      EXPECT_EQ(run.workers.front(), 0) << "measures itself reading alone first";
    }
  }
}

TEST(ReadAheadGovernor, ATryThatLosesCostsAtMostOneWindow) {
  // Every change to fewer or more workers that goes slower is undone after
  // the one stretch it was judged by, whatever the scenario.
  const std::map<int, double> scenarios[] = {
      {{0, 1.0}, {2, 1.4}, {4, 2.0}, {8, 2.05}, {14, 1.8}},
      {{0, 1.0}, {2, 0.7}},
      {{0, 1.0}, {2, 1.9}, {4, 3.2}, {8, 4.6}, {14, 5.5}},
      {{0, 1.0}, {2, 0.6}, {4, 0.5}},
  };
  for (bool seekHint : {false, true}) {
    for (const auto& paces : scenarios) {
      SCOPED_TRACE(testing::Message() << "seek hint " << seekHint << ", pace alone " << paces.at(0)
                                      << ", with 2 workers " << paces.at(2));
      const ReadAheadGovernorSettings s = settingsFor(14, seekHint);
      const Pace pace = table(paces);
      const Walked run = simulate(s, pace, 300'000);
      double slowest = 1e9;
      for (const auto& [w, p] : paces) slowest = std::min(slowest, p);
      const std::int64_t limit = oneWindowAtMost(s, slowest);
      ASSERT_GT(run.changes.size(), 2u);
      for (std::size_t i = 0; i + 1 < run.changes.size(); ++i) {
        const auto& change = run.changes[i];
        const int before = i == 0 ? run.workers.front() : run.changes[i - 1].workers;
        // Clearly slower. (More threads for next to nothing may look faster
        // on a wobbling machine; they are judged again later.)
        if (pace(change.workers, 0) >= 0.9 * pace(before, 0)) continue;
        EXPECT_LE(run.changes[i + 1].ns - change.ns, limit)
            << "from " << before << " to " << change.workers << " workers at " << change.directories;
      }
    }
  }
}

TEST(ReadAheadGovernor, ATryPlainlySlowerIsLeftAfterHalfAWindow) {
  // Two processors, warm: two workers or more halve the walk's pace. Each
  // try of them ends after the directories it settles over and half a
  // stretch.
  const ReadAheadGovernorSettings s = settingsFor(readAheadWorkersFor(2), true);
  const Walked run = simulate(s, table({{0, 1.0}, {2, 0.5}}), 300'000);
  ASSERT_GE(run.changes.size(), 2u);
  ReadAheadGovernorSettings half = s;
  half.windowNs /= 2;
  half.windowDirectories /= 2;
  const std::int64_t limit = oneWindowAtMost(half, 0.5);
  for (std::size_t i = 0; i + 1 < run.changes.size(); ++i) {
    if (run.changes[i].workers == 0) continue;
    EXPECT_LE(run.changes[i + 1].ns - run.changes[i].ns, limit) << "at " << run.changes[i].directories;
  }
  EXPECT_EQ(run.most(), 0);
}

TEST(ReadAheadGovernor, JudgesAgainThroughTheWalk) {
  // What pays changes half way (a tree warm, then cold; or another program
  // taking the processors): the workers follow, at once where the pace
  // falls steeply, else at the next re-judgement.
  const ReadAheadGovernorSettings s = settingsFor(14);
  const std::uint64_t half = 200'000;
  struct Case {
    const char* name;
    std::map<int, double> before, after;
    bool steep;  // the pace where it stands falls by more than a quarter
  };
  const Case cases[] = {
      {"warm, then cold", {{0, 1.0}, {2, 0.8}}, {{0, 0.3}, {2, 0.6}, {4, 0.9}, {8, 1.0}}, true},
      {"cold, then warm", {{0, 0.3}, {2, 0.6}, {4, 0.9}, {8, 1.0}}, {{0, 1.0}, {2, 0.8}, {4, 0.7}, {8, 0.6}}, false},
      {"processors taken", {{0, 1.0}, {2, 1.4}, {4, 2.0}}, {{0, 1.0}, {2, 0.9}, {4, 0.7}}, true},
  };
  // Near enough to the best pace there is: within what a step must gain
  // and what the machine wobbles.
  const auto nearBest = [](const std::map<int, double>& paces, int workers) {
    double best = 0;
    for (const auto& [w, p] : paces) best = std::max(best, p);
    return table(paces)(workers, 0) >= 0.85 * best;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked run = simulate(s, changesAt(half, table(c.before), table(c.after)), 2 * half);
    // Where it stood over the quarter before the change, and the last.
    EXPECT_TRUE(nearBest(c.before, run.mostFrom(half / 2, half))) << run.mostFrom(half / 2, half);
    EXPECT_TRUE(nearBest(c.after, run.mostFrom(half + half / 2))) << run.mostFrom(half + half / 2);
    // And it got there within a climb and a short wait of the change where
    // the pace fell steeply, else within two of the longest waits for a
    // re-judgement and a climb (on a wobbling machine a try between rungs
    // of the same pace may lose once).
    std::uint64_t reached = half;
    while (reached < run.workers.size() && !nearBest(c.after, run.workers[reached])) ++reached;
    ASSERT_LT(reached, run.workers.size());
    EXPECT_LE(run.ns[reached] - run.ns[half],
              ((c.steep ? s.rejudgeWindows : 2 * s.maxRejudgeWindows) + 8) * s.windowNs);
  }
}

TEST(ReadAheadGovernor, DoesNotFlapOnAWalkThatWobbles) {
  // Within a few percent of each other, the rungs are not worth more
  // threads: it settles on the fewest, and tries the others again ever
  // more rarely, though the machine wobbles more than they differ.
  const ReadAheadGovernorSettings s = settingsFor(14);
  const Walked run = simulate(s, table({{0, 1.0}, {2, 1.02}, {4, 1.03}}), 2'000'000);
  EXPECT_EQ(run.most(), 0);
  std::int64_t total = 0;
  for (const auto& [w, t] : run.time) total += t;
  const double windows = static_cast<double>(total) / static_cast<double>(s.windowNs);
  EXPECT_LT(static_cast<double>(run.changes.size()) / windows, 0.25);
}

TEST(ReadAheadGovernor, ThreadsThatCannotBeStartedEndTheLadder) {
  const ReadAheadGovernorSettings s = settingsFor(14);
  const Walked run = simulate(s, [](int w, std::uint64_t) { return 1.0 + w; }, 300'000, 3);
  EXPECT_EQ(run.workers.back(), 3);
  for (const auto& [w, t] : run.time) EXPECT_LE(w, 3);
}

TEST(ReadAheadGovernor, ShortWalkIsNeverJudged) {
  // A walk shorter than a stretch keeps the start it was given.
  for (bool seekHint : {false, true}) {
    const Walked run = simulate(settingsFor(14, seekHint), table({{0, 1.0}, {2, 5.0}}), 200);
    EXPECT_TRUE(run.changes.empty());
    EXPECT_EQ(run.workers.back(), seekHint ? 0 : 14);
  }
}

// On a share, every listing a round trip: the walk starts with every
// worker it may have and comes down the ladder while fewer go as fast (a
// server that queues what it is sent), back where they do not (one that
// answers many at once); never below the lowest rung, never above the most.
TEST(ReadAheadGovernor, OnAShareComesDownWhileFewerListingsInFlightGoAsFast) {
  struct Case {
    const char* name;
    std::map<int, double> paces;
    int expected;  // where it spends the most time
    std::vector<int> firstRungs;  // the first it stands on, in turn
  };
  const Case cases[] = {
      {"answers 64 at once, 20 ms", {{16, 1.0}, {32, 1.9}, {64, 3.4}}, 64, {64, 32, 64}},
      {"answers 64 at once, 2 ms", {{16, 1.0}, {32, 1.5}, {64, 1.7}}, 64, {64, 32, 64}},
      {"32 pay, 64 no more", {{16, 1.0}, {32, 1.8}, {64, 1.75}}, 32, {64, 32, 16, 32}},
      {"answers 8 at a time", {{16, 1.0}, {32, 0.99}, {64, 0.97}}, 16, {64, 32, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadAheadGovernorSettings s = shareGovernor();
    ASSERT_EQ(s.minWorkers, 16);
    ASSERT_EQ(s.maxWorkers, 64);
    const Walked run = simulate(s, table(c.paces), 200'000);
    EXPECT_EQ(run.mostFrom(run.workers.size() / 2), c.expected);
    for (const auto& [workers, time] : run.time) {
      EXPECT_GE(workers, 16);
      EXPECT_LE(workers, 64);
    }
    std::vector<int> rungs = {run.workers.front()};
    for (const auto& change : run.changes)
      if (rungs.size() < c.firstRungs.size()) rungs.push_back(change.workers);
    EXPECT_EQ(rungs, c.firstRungs);
  }
}

// A share's stretches are counted in round trips, each worker's one per
// directory: a try of fewer is judged as quickly in folders as one of
// more, and a small share spends most of its walk at the top. A try of fewer workers
// that plainly goes slower is left after half its stretch, though a
// settled stretch slower than the one before moves nothing there.
TEST(ReadAheadGovernor, OnAShareTheClimbIsJudgedInRoundTrips) {
  struct Case {
    const char* name;
    std::map<int, double> paces;  // 16 workers: 400 and 4,000 folders a second
    bool fewerPlainlySlower;      // 32 workers at under 0.75 times 64's pace
  };
  const Case cases[] = {
      {"20 ms a round trip", {{16, 0.0107}, {32, 0.0203}, {64, 0.0364}}, true},
      {"2 ms a round trip", {{16, 0.107}, {32, 0.16}, {64, 0.18}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadAheadGovernorSettings s = shareGovernor();
    const Walked run = simulate(s, table(c.paces), 4'000);
    // The first try of fewer judged within the first 512 folders, and
    // left: at the top from there to the end.
    EXPECT_EQ(run.at(512), 64);
    EXPECT_EQ(run.mostFrom(0), 64);
    EXPECT_EQ(run.mostFrom(512), 64);
    if (!c.fewerPlainlySlower) continue;
    // Every spell below the top a try, left after the directories it
    // settles over and half the stretch it is judged by.
    std::uint64_t below = 0;
    for (std::uint64_t d = 0; d < run.workers.size(); ++d) {
      below = run.workers[d] < 64 ? below + 1 : 0;
      EXPECT_LE(below, 32u + 32u + 2u) << "at directory " << d;
    }
  }
}

TEST(ReadAheadGovernor, LadderFollowsTheProcessors) {
  EXPECT_EQ(readAheadWorkersFor(0), 8);
  EXPECT_EQ(readAheadWorkersFor(1), 8);
  EXPECT_EQ(readAheadWorkersFor(2), 8);
  EXPECT_EQ(readAheadWorkersFor(9), 8);
  EXPECT_EQ(readAheadWorkersFor(10), 9);
  EXPECT_EQ(readAheadWorkersFor(15), 14);
  EXPECT_EQ(readAheadWorkersFor(64), 63);
  // Rungs climbed on a walk where every worker more pays: 0, 2, 4, 8, the
  // bound, and never 1 unless one is all there may be.
  for (const auto& [bound, rungs] : std::vector<std::pair<int, std::vector<int>>>{
           {1, {0, 1}}, {2, {0, 2}}, {3, {0, 2, 3}}, {14, {0, 2, 4, 8, 14}}, {16, {0, 2, 4, 8, 16}}}) {
    SCOPED_TRACE(bound);
    ReadAheadGovernorSettings s = settingsFor(bound, true);
    const Walked run = simulate(s, [](int w, std::uint64_t) { return 1.0 + w; }, 200'000);
    std::vector<int> climbed = {0};
    for (const auto& change : run.changes)
      if (change.workers > climbed.back()) climbed.push_back(change.workers);
    EXPECT_EQ(climbed, rungs);
  }
}

}  // namespace
}  // namespace spanwick
