#pragma once
// A search: the walk of one tree (DirectoryWalk.h), read one directory at a
// time or through a read-ahead (readahead/ReadAhead.h), as chosen here. Here
// alone are the mode, the limits and the questions to the file system; the
// walk knows nothing of reading ahead, and the observer sees the same calls
// in the same order either way, all on the calling thread.

#include <functional>
#include <string_view>

#include "platform/os/FileSystem.h"
#include "search/DirectoryWalk.h"
#include "search/readahead/ReadAhead.h"

namespace spanwick {

// Over a share: 16 workers, each waiting for one round trip at a time,
// walked fastest (bench/README.md); 128 directories ahead, each one
// descriptor; 16 MiB of listings held, read in parts of 1 MiB.
inline constexpr ReadAheadLimits kShareLimits = {16, 128, 16 * 1024 * 1024, 1024 * 1024};
// Where the measurement turns it on: fewer workers, each waits for a disk,
// not a round trip.
inline constexpr ReadAheadLimits kLocalLimits = {4, 128, 16 * 1024 * 1024, 1024 * 1024};

// The measured switch (bench/README.md, "The switch's settings"): warm
// directories cost well under 15 us, cold ones well over 40 us, and 256
// directories are enough that a warm tree's cold stretches do not turn it
// on; turned on, it must make the walk faster (gain 1: not slower) over
// 128 directories; where seeks are slow it starts with 2 workers, 4 ahead.
ReadAheadSwitch measuredSwitch();

struct SearchOptions {
  enum class ReadAheadMode {
    // From the start where the file system is slow to list, else as the
    // switch measures (ReadAheadSwitch): while it is off, the walk reads
    // the file system's own streams, with a clock read twice a directory.
    Measured,
    // From the start where the file system is slow to list, else never.
    WhereSlowToList,
    Always,
    Never,
  };
  ReadAheadMode readAhead = ReadAheadMode::Measured;
  // The switch's thresholds and clock (its `measured` and `seeksAreSlow`
  // are set from readAhead and the file system).
  ReadAheadSwitch switching = measuredSwitch();
  // Workers and bounds where the file system is slow to list, and where
  // the measurement turns reading ahead on (where seeks are slow, at first
  // fewer: ReadAheadSwitch::seeksAreSlow).
  ReadAheadLimits shareLimits = kShareLimits;
  ReadAheadLimits localLimits = kLocalLimits;
  // Called with the read-ahead before the walk starts and after it ended
  // (not when an error passes): tests and benchmarks watch the switch.
  std::function<void(ReadAhead&)> started;
  std::function<void(ReadAhead&)> finished;
  // The mounted file systems the walk enters below its start.
  os::Mounts mounts = os::Mounts::StartsOwn;
};

// Walks the tree at `root` as `options` say. Worker threads read the
// directories ahead from the start where the file system is slow to list
// (a network share); on any other (by default, ReadAheadMode::Measured)
// from the moment its directories prove slow to open and list (a cold
// cache, a USB stick), at first only a few ahead where the storage seeks
// (a spinning disk), and for as long as the walk goes faster for it.
void searchTree(os::FileSystem& fs, std::string_view root, WalkObserver& observer,
                const SearchOptions& options = {});

}  // namespace spanwick
