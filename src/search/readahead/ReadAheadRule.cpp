#include "search/readahead/ReadAheadRule.h"

#include <algorithm>

namespace spanwick {

ReadAheadRule::ReadAheadRule(const ReadAheadSwitch& switching)
    : switching_(switching),
      fewAhead_(switching.seeksAreSlow),
      onWindow_(std::max<std::size_t>(switching.slowWindow, 1)) {
  readers_.clear(switching_.slowNs);
}

void ReadAheadRule::Window::clear(std::int64_t newBound) {
  costs.clear();
  next = 0;
  bound = newBound;
  above = below = 0;
}

bool ReadAheadRule::Window::add(std::int64_t ns, std::size_t size) {
  size = std::max<std::size_t>(size, 1);
  if (costs.size() < size) {
    costs.push_back(ns);
  } else {
    above -= costs[next] > bound;
    below -= costs[next] < bound;
    costs[next] = ns;
  }
  above += ns > bound;
  below += ns < bound;
  next = (next + 1) % size;
  // Judged every quarter window: a median moves slowly.
  return costs.size() == size && next % std::max<std::size_t>(size / 4, 1) == 0;
}

// With n costs sorted, the median is the (n/2)th from 0: above the bound
// when that one and all after it are, below when it and all before it are.
bool ReadAheadRule::Window::medianAbove() const { return above >= costs.size() - costs.size() / 2; }
bool ReadAheadRule::Window::medianBelow() const { return below >= costs.size() / 2 + 1; }

void ReadAheadRule::turn(bool on) {
  if (on_ == on) return;
  on_ = on;
  // Turned off again: the directories were slow, but reading ahead did not
  // pay (they turned fast, or the walk waited as long). Before it turns on
  // again it wants twice the evidence, so that such a tree turns it on a
  // few times at most.
  if (!on) onWindow_ = std::min<std::size_t>(onWindow_ * 2, 4096);
  paceBefore_ = 0;
  fewAheadPace_ = 0;
  // The next decision rests on whole windows measured since: the workers'
  // costs differ from the walk's (several at once, each waits less for the
  // processor), and one window is not judged twice.
  readers_.clear(on ? switching_.fastNs : switching_.slowNs);
  entered_.clear();
  paceNext_ = 0;
  enteredSinceTurn_ = 0;
}

bool ReadAheadRule::readerCost(std::int64_t ns) {
  if (!readers_.add(ns, on_ ? switching_.window : onWindow_)) return false;
  if (!on_ && readers_.medianAbove()) {
    const double before = pace();
    turn(true);
    paceBefore_ = before;
    return true;
  }
  if (on_ && readers_.medianBelow()) {
    turn(false);
    return true;
  }
  return false;
}

// Nanoseconds a directory over the times in entered_; 0 with fewer than two.
double ReadAheadRule::pace() const {
  if (entered_.size() < 2) return 0;
  const std::size_t newest = (paceNext_ + entered_.size() - 1) % entered_.size();
  const std::size_t oldest = entered_.size() < std::max<std::size_t>(switching_.paceWindow, 2) ? 0 : paceNext_;
  return static_cast<double>(entered_[newest] - entered_[oldest]) / static_cast<double>(entered_.size() - 1);
}

bool ReadAheadRule::walkEntered(std::int64_t ns) {
  const std::size_t size = std::max<std::size_t>(switching_.paceWindow, 2);
  if (entered_.size() < size) {
    entered_.push_back(ns);
  } else {
    entered_[paceNext_] = ns;
  }
  paceNext_ = (paceNext_ + 1) % size;
  if (!on_ || paceBefore_ <= 0) return false;
  // The first window after it turned is the workers' start (the walk
  // overtakes them until they are ahead): judged once, on the second.
  // Later stretches of the tree differ too much from the one before it
  // turned on (larger directories, fewer) for their pace to say anything
  // against it; the workers' costs tell when it has turned warm.
  if (++enteredSinceTurn_ != 2 * size) return false;
  const double now = pace();
  const bool gained = now < switching_.gain * paceBefore_;
  if (fewAhead_) {
    // Now in full, judged afresh: against the pace before where few ahead
    // gained nothing, else against few ahead's.
    fewAheadPace_ = gained ? now : 0;
    fewAhead_ = false;
    enteredSinceTurn_ = 0;
    return true;
  }
  if (fewAheadPace_ > 0) {
    // Few ahead gained, and is kept unless in full went faster still.
    const bool backToFew = now >= fewAheadPace_;
    fewAheadPace_ = 0;
    fewAhead_ = backToFew;
    return backToFew;
  }
  if (gained) return false;
  turn(false);
  // The next time, few ahead first again where seeks are slow.
  fewAhead_ = switching_.seeksAreSlow;
  return true;
}

}  // namespace spanwick
