#pragma once
// How many threads read ahead of the walk, decided by what they gain: the
// walk's own pace, measured as it goes, with one number of workers against
// another. No clock and no thread of its own: the walk tells it how far it
// has come and when, and it answers how many workers to keep reading.
//
// The pace of a stretch of the walk is its work per second, a directory
// counting `directoryWeight` entries (opening one and reading its first
// batch costs about that many entries' reading), so that a stretch of large
// directories and one of small ones go at about the same pace when the
// reading does. A stretch is judged when it is at least `windowNs` long and
// holds at least `windowDirectories` directories; after each change of the
// workers the walk first goes `settleDirectories` on (the new workers get
// ahead, the old ones finish what they hold) before the stretch it is
// judged by begins.
//
// The numbers of workers it tries are a ladder: 0 (the walk reads by
// itself), 2, 4, 8 ... up to `maxWorkers` (the last rung maxWorkers itself;
// 1 only where maxWorkers is 1); with `minWorkers`, minWorkers, twice as
// many ... up to maxWorkers (a share: 16, 32, 64). A climb, stretch by
// stretch:
//
//     start: at maxWorkers, and 0 is the first rung tried against it; when
//            0 loses, down the ladder (a plateau below the top is found
//            from above); when it wins, a climb from 0 (a few workers may
//            beat reading alone where all of them do not). With a seek
//            hint, at 0, and the rung above is the first tried. With
//            minWorkers, at maxWorkers, and down the ladder while fewer
//            go as fast (a share: a climb from 16 at 20 ms a round trip
//            spent the first fifth of a 2,000-folder share below 64).
//     each judged stretch at a new rung n against the stretch before it at m:
//       n > m: kept when at least `gain` times as fast, and the climb goes
//              on to the next rung up; else the rung above n is tried
//              once against m, unless that is the top (more may pay where
//              a few more did not: warm, 2 workers lose where 4 win), then
//              back to m, settled
//       n < m: kept unless slower than `keep` times the pace at m (fewer
//              threads for the same pace), and the climb goes on down;
//              else back to m, settled
//     settled: after `rejudgeWindows` stretches, one rung up or one down
//              (in turn) is tried again; a try that loses doubles the wait
//              for the next (up to `maxRejudgeWindows`), one that wins
//              starts a climb and resets it. A settled stretch slower than
//              `shift` times the one before it tries a rung down at once
//              (from 0, up), and then the other way.
//
// So a rung that does not pay is left after the one stretch it was judged
// by (after half of it where it is slower than `shift` times the pace it
// came from), wherever the walk is; and the walk is judged again and again to its
// end, as the tree goes from warm to cold or from small folders to large.
// The device's seek hint (a spinning disk, or a virtual disk that says it
// is one) only makes the walk measure itself reading alone first and climb
// from there: where the device truly seeks, the stretches say so.

#include <cstdint>
#include <vector>

namespace spanwick {

struct ReadAheadGovernorSettings {
  // The most workers: follows the processors there are.
  int maxWorkers = 4;
  // The storage says every seek costs: start reading alone, then climb.
  bool seekHint = false;
  // Above 0: the ladder's lowest rung (minWorkers, twice as many, ... up
  // to maxWorkers); the walk starts at the top and comes down while fewer
  // go as fast, never to reading alone. A share's: every listing a round trip that workers wait for
  // side by side, more of them paying while the server answers them at
  // once.
  int minWorkers = 0;
  // The constants, from walks of the benchmark tree warm and cold on 15
  // processors and on 2 (bench/README.md, "How many workers").
  std::int64_t windowNs = 50'000'000;
  std::uint64_t windowDirectories = 256;
  std::uint64_t settleDirectories = 128;
  // Above 0: a stretch holds at least this many directories for every
  // worker (and settles over `settlePerWorker` each), where each worker's
  // directory is one round trip: on a share a stretch is as good a
  // measure as the round trips in it, each worker's as many at every rung,
  // so that a few workers are judged as soon as many.
  std::uint64_t windowPerWorker = 0;
  std::uint64_t settlePerWorker = 0;
  double directoryWeight = 10;
  double gain = 1.08;
  double keep = 0.95;
  double shift = 0.75;
  // A rung tried that goes slower than this times the pace it came from
  // is left after half a stretch.
  double leaveTry = 0.75;
  int rejudgeWindows = 8;
  int maxRejudgeWindows = 16;
};

// The most workers the rule may ask for: one processor left to the walk's
// own thread, and at least 8, since a worker waiting for a disk needs no
// processor (cold, on two processors, 4 workers walked at 0.30x find's
// time and 2 at 0.54x; warm, where more threads than processors lose, the
// rule leaves them after half a stretch).
int readAheadWorkersFor(unsigned processors);

class ReadAheadGovernor {
 public:
  explicit ReadAheadGovernor(const ReadAheadGovernorSettings& settings);

  // Workers to keep reading ahead; 0: the walk reads by itself.
  int workers() const { return workers_; }

  // The walk has entered `directories` and taken `entries` in all (counts
  // since it started), at `ns` (monotonic). Called from the walk's thread,
  // as often as it likes (once a directory entered is enough). True when
  // workers() changed: the walk applies it from its next directory.
  bool progress(std::int64_t ns, std::uint64_t entries, std::uint64_t directories);

  // Fewer workers could be started than asked for (a thread limit): the
  // ladder ends at `started`.
  void workersLimited(int started);

  struct Change {
    std::int64_t ns;
    std::uint64_t directories;
    int workers;
  };
  // Every change of workers() so far, oldest first (benchmarks, tests).
  const std::vector<Change>& changes() const { return changes_; }

 private:
  enum class Phase { Settling, Judging };
  // What the next stretch at the rung it stands on leads to.
  enum class Plan { None, Up, Down, Off };
  int rungAbove(int n) const;
  int rungBelow(int n) const;
  void makeRungs();
  std::uint64_t windowDirectories() const;
  void moveTo(int n, std::int64_t ns, std::uint64_t directories);
  void tryRung(int n, double basePace, std::int64_t ns, std::uint64_t directories);
  void judge(double pace, std::int64_t ns, std::uint64_t directories);

  ReadAheadGovernorSettings settings_;
  std::vector<int> rungs_;
  int workers_ = 0;
  // While a rung is tried: the rung it came from and the pace there; else
  // -1.
  int from_ = -1;
  double fromPace_ = 0;
  double basePace_ = 0;  // the last stretch's at the rung it stands on
  Plan plan_;
  // When the planned try loses, the other way is tried next.
  bool planThenOther_;
  bool rejudging_ = false;
  // This climb has tried a rung beyond one that lost, or the top before
  // it started from reading alone.
  bool probingTop_ = false;
  bool nextTryUp_ = true;
  int settledWindows_ = 0;
  int rejudgeAfter_;
  Phase phase_ = Phase::Settling;
  std::uint64_t settleUntil_ = 0;  // directories
  std::int64_t windowStartNs_ = 0;
  double windowStartWork_ = 0;
  std::uint64_t windowStartDirectories_ = 0;
  std::vector<Change> changes_;
};

}  // namespace spanwick
