#pragma once
// The switch's rule: when reading ahead turns on and off (ReadAheadSwitch).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/readahead/Settings.h"

namespace spanwick {

// The switch's decisions, fed one directory's cost at a time; no clock and
// no thread, so that tests drive it with scripted costs. The ReadAhead
// calls it under its mutex.
class ReadAheadRule {
 public:
  explicit ReadAheadRule(const ReadAheadSwitch& switching);
  bool on() const { return on_; }
  // Reading ahead only a few directories (ReadAheadSwitch::seeksAreSlow).
  bool fewAhead() const { return fewAhead_; }
  // Turns it (a decision, or a test); each turn starts from empty windows.
  void turn(bool on);
  // A directory opened and listed, by the walk or a worker: from before
  // its open to its first entry. True when this turned the switch.
  bool readerCost(std::int64_t ns);
  // The walk began to enter a directory at `ns`. True when this turned the
  // switch, or from few ahead to all.
  bool walkEntered(std::int64_t ns);

 private:
  // The last costs, and how many lie above and below `bound`: whether
  // the median is beyond the bound is then known without sorting.
  struct Window {
    std::vector<std::int64_t> costs;
    std::size_t next = 0;
    std::int64_t bound = 0;
    std::size_t above = 0;
    std::size_t below = 0;
    void clear(std::int64_t newBound);
    // Adds `ns`; true when a whole window of `size` is in and a quarter of
    // it is new since it was last judged.
    bool add(std::int64_t ns, std::size_t size);
    bool medianAbove() const;
    bool medianBelow() const;
  };

  ReadAheadSwitch switching_;
  bool on_ = false;
  bool fewAhead_;
  std::size_t onWindow_;  // directories whose median turns it on
  Window readers_;
  // When the walk entered its last paceWindow directories (since it last
  // turned), oldest first from `paceNext_` on once full; and its pace
  // before it turned on, 0 when turned by hand.
  std::vector<std::int64_t> entered_;
  std::size_t paceNext_ = 0;
  std::size_t enteredSinceTurn_ = 0;
  double pace() const;
  double paceBefore_ = 0;
  double fewAheadPace_ = 0;  // few ahead's pace, while in full is tried after it gained
};

}  // namespace spanwick
