#include "search/ReadAheadGovernor.h"

#include <algorithm>

namespace spanwick {

int readAheadWorkersFor(unsigned processors) { return std::max(8, static_cast<int>(processors) - 1); }

ReadAheadGovernor::ReadAheadGovernor(const ReadAheadGovernorSettings& settings)
    : settings_(settings), rejudgeAfter_(std::max(1, settings.rejudgeWindows)) {
  settings_.maxWorkers = std::max(0, settings_.maxWorkers);
  makeRungs();
  // Where the device seeks, reading alone first, and then a climb rung by
  // rung. Else every worker there may be first, reading alone the first
  // rung tried against it, and then down the ladder while fewer do as
  // well: a climb up from a few stops on a plateau (on a cold tree 2 and 4
  // workers went at the same pace, 16 at 2.4 times it: bench/walk_trace).
  // With a lowest rung (a share), down the ladder from the top at once.
  const bool climbs = settings_.seekHint;
  workers_ = climbs ? rungs_.front() : settings_.maxWorkers;
  plan_ = climbs ? Plan::Up : settings_.minWorkers > 0 ? Plan::Down : Plan::Off;
  planThenOther_ = !climbs && settings_.minWorkers == 0;
  // The first stretch begins a stretch's length in: while the walk goes
  // down its first folders one by one the workers read ahead of it, and a
  // stretch begun there would be paced by what they hold.
  settleUntil_ = std::max(settings_.settleDirectories,
                          settings_.settlePerWorker * static_cast<std::uint64_t>(workers_));
  if (settings_.windowPerWorker > 0) settleUntil_ = std::max(settleUntil_, windowDirectories());
}

std::uint64_t ReadAheadGovernor::windowDirectories() const {
  return std::max<std::uint64_t>(settings_.windowDirectories,
                                 settings_.windowPerWorker * static_cast<std::uint64_t>(workers_));
}

int ReadAheadGovernor::rungAbove(int n) const {
  for (int rung : rungs_)
    if (rung > n) return rung;
  return n;
}

int ReadAheadGovernor::rungBelow(int n) const {
  for (auto rung = rungs_.rbegin(); rung != rungs_.rend(); ++rung)
    if (*rung < n) return *rung;
  return n;
}

void ReadAheadGovernor::makeRungs() {
  // One worker alone is no rung: the walk waits on it at every hand-over
  // and went slower than reading by itself (bench/walk_trace, on two
  // processors and on fifteen), unless one is all there is.
  settings_.minWorkers = std::clamp(settings_.minWorkers, 0, settings_.maxWorkers);
  if (settings_.minWorkers > 0) {
    rungs_.clear();
    for (int n = settings_.minWorkers; n < settings_.maxWorkers; n *= 2) rungs_.push_back(n);
    rungs_.push_back(settings_.maxWorkers);
    return;
  }
  rungs_ = {0};
  for (int n = 2; n < settings_.maxWorkers; n *= 2) rungs_.push_back(n);
  if (settings_.maxWorkers > 0) rungs_.push_back(settings_.maxWorkers);
}

void ReadAheadGovernor::workersLimited(int started) {
  if (started >= settings_.maxWorkers) return;
  settings_.maxWorkers = std::max(0, started);
  makeRungs();
  if (workers_ > settings_.maxWorkers) workers_ = settings_.maxWorkers;
  if (workers_ < rungs_.front()) workers_ = rungs_.front();
  if (from_ > settings_.maxWorkers) from_ = settings_.maxWorkers;
}

void ReadAheadGovernor::moveTo(int n, std::int64_t ns, std::uint64_t directories) {
  if (n != workers_) {
    workers_ = n;
    changes_.push_back({ns, directories, n});
  }
  phase_ = Phase::Settling;
  settleUntil_ = directories + std::max<std::uint64_t>(settings_.settleDirectories,
                                                       settings_.settlePerWorker * static_cast<std::uint64_t>(n));
}

bool ReadAheadGovernor::progress(std::int64_t ns, std::uint64_t entries, std::uint64_t directories) {
  const double work = static_cast<double>(entries) + settings_.directoryWeight * static_cast<double>(directories);
  if (phase_ == Phase::Settling) {
    if (directories < settleUntil_) return false;
    phase_ = Phase::Judging;
    windowStartNs_ = ns;
    windowStartWork_ = work;
    windowStartDirectories_ = directories;
    return false;
  }
  const std::int64_t elapsed = ns - windowStartNs_;
  const std::uint64_t walked = directories - windowStartDirectories_;
  const std::uint64_t window = windowDirectories();
  if (elapsed < settings_.windowNs / 2 || walked < window / 2) return false;
  const double pace = (work - windowStartWork_) / static_cast<double>(std::max<std::int64_t>(elapsed, 1));
  // A rung tried that is plainly slower than the one it came from (by
  // more than the wobble of half a stretch) is left after half of it: on
  // two processors a try of two workers halves the walk's pace.
  const bool plainlyLost = from_ >= 0 && pace < settings_.leaveTry * fromPace_;
  if (!plainlyLost && (elapsed < settings_.windowNs || walked < window)) return false;
  const int before = workers_;
  judge(pace, ns, directories);
  if (phase_ == Phase::Judging) {
    // Stays where it is: the next stretch starts here, with nothing to settle.
    windowStartNs_ = ns;
    windowStartWork_ = work;
    windowStartDirectories_ = directories;
  }
  return workers_ != before;
}

void ReadAheadGovernor::tryRung(int n, double basePace, std::int64_t ns, std::uint64_t directories) {
  from_ = workers_;
  fromPace_ = basePace;
  moveTo(n, ns, directories);
}

void ReadAheadGovernor::judge(double pace, std::int64_t ns, std::uint64_t directories) {
  if (from_ >= 0) {
    // A stretch at a rung just tried, against the rung it came from.
    const int from = from_;
    from_ = -1;
    const bool up = workers_ > from;
    const bool won = up ? pace >= settings_.gain * fromPace_ : pace >= settings_.keep * fromPace_;
    if (won) {
      if (rejudging_) rejudgeAfter_ = std::max(1, settings_.rejudgeWindows);
      rejudging_ = false;
      basePace_ = pace;
      settledWindows_ = 0;
      // On the way it went, as long as each rung pays; reading alone
      // having beaten every worker, a few may still beat reading alone
      // (a warm tree: 2 to 4 workers the fastest, 16 slower than none).
      int next = up ? rungAbove(workers_) : rungBelow(workers_);
      if (!up && workers_ == 0 && from == settings_.maxWorkers) {
        next = rungAbove(0) == from ? 0 : rungAbove(0);
        probingTop_ = true;
      }
      if (next != workers_) {
        tryRung(next, pace, ns, directories);
      } else {
        plan_ = Plan::None;
        probingTop_ = false;
      }
      return;
    }
    // A climb up that stops below the top tries the rung above once,
    // against the same pace, unless it has this climb: more workers may
    // pay where a few more did not (warm, two workers wait on each other's
    // hand-overs where four keep ahead; cold, two and four go at one pace,
    // eight at twice it).
    // A ladder that starts at its lowest rung (minWorkers) has not tried
    // the top either: it may be the rung above.
    if (up && !probingTop_ && workers_ != settings_.maxWorkers &&
        (rungAbove(workers_) != settings_.maxWorkers || settings_.minWorkers > 0)) {
      probingTop_ = true;
      from_ = from;
      moveTo(rungAbove(workers_), ns, directories);
      return;
    }
    probingTop_ = false;
    // Back to where it was; there, the other way is tried next if it has
    // not been, after one stretch to measure the rung afresh.
    if (rejudging_) rejudgeAfter_ = std::min(rejudgeAfter_ * 2, std::max(1, settings_.maxRejudgeWindows));
    rejudging_ = false;
    plan_ = planThenOther_ ? (up ? Plan::Down : Plan::Up) : Plan::None;
    if (from == settings_.maxWorkers && workers_ == 0) plan_ = planThenOther_ ? Plan::Down : Plan::None;
    planThenOther_ = false;
    settledWindows_ = 0;
    moveTo(from, ns, directories);
    return;
  }
  // A stretch at the rung it stands on.
  const double before = basePace_;
  basePace_ = pace;
  ++settledWindows_;
  int next = workers_;
  if (plan_ == Plan::Off) {
    next = rungs_.front();
  } else if (plan_ == Plan::Up) {
    next = rungAbove(workers_);
  } else if (plan_ == Plan::Down) {
    next = rungBelow(workers_);
  } else if (before > 0 && pace < settings_.shift * before) {
    // Much slower than the stretch before: something changed (the tree
    // went cold, another program took the processors). Fewer workers
    // first, then more; reading alone, reading ahead.
    // And judged again soon, whatever these tries find: the stretch they
    // are set against may hold some of the walk from before the change.
    next = workers_ > 0 ? rungBelow(workers_) : rungAbove(workers_);
    planThenOther_ = workers_ > 0;
    rejudgeAfter_ = std::max(1, settings_.rejudgeWindows);
  } else if (settledWindows_ >= rejudgeAfter_) {
    next = nextTryUp_ ? rungAbove(workers_) : rungBelow(workers_);
    if (next == workers_) next = nextTryUp_ ? rungBelow(workers_) : rungAbove(workers_);
    nextTryUp_ = !nextTryUp_;
    rejudging_ = true;
  }
  if (plan_ != Plan::None && next == workers_) {
    // The planned way is closed (at the top or at 0): the other one.
    next = plan_ == Plan::Up ? rungBelow(workers_) : plan_ == Plan::Down ? rungAbove(workers_) : next;
    planThenOther_ = false;
  }
  plan_ = Plan::None;
  if (next != workers_) {
    tryRung(next, pace, ns, directories);
  } else {
    rejudging_ = false;
  }
}

}  // namespace spanwick
