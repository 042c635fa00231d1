#pragma once
// A search: the walk of one tree (DirectoryWalk.h), read one directory at a
// time or through a read-ahead (readahead/ReadAhead.h), as chosen here. Here
// alone are the mode, the limits, how many workers read and the questions
// to the file system; the walk knows nothing of reading ahead, and the
// observer sees the same calls in the same order either way, all on the
// calling thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/os/FileSystem.h"
#include "search/DirectoryWalk.h"
#include "search/ReadAheadGovernor.h"
#include "search/readahead/ReadAhead.h"

namespace spanwick {

// Over a share: 16 workers where no governor decides, each waiting for
// one round trip at a time (bench/README.md); the share governor starts at
// 64 and comes down to 16 while fewer go as fast (shareGovernor); 128 directories ahead, each one descriptor, or
// 8 for each worker where more (512 with 64); 16 MiB of listings held,
// read in parts of 1 MiB.
inline constexpr ReadAheadLimits kShareLimits = {16, 128, 16 * 1024 * 1024, 1024 * 1024, 8};
inline constexpr int kMostShareWorkers = 64;

// A directory on a file system slow to list that has not answered for this
// long is passed over (SearchOptions::answerTimeoutNs).
inline constexpr std::int64_t kDefaultAnswerTimeoutNs = 60'000'000'000;
// Elsewhere the same bounds; the workers are the governor's (its
// maxWorkers), as many as the processors allow.
inline constexpr ReadAheadLimits kLocalLimits = {0, 128, 16 * 1024 * 1024, 1024 * 1024, 8};

// The governor of a measured search: as many workers at most as
// readAheadWorkersFor gives for the processors this process may use, the
// constants of ReadAheadGovernorSettings.
ReadAheadGovernorSettings measuredGovernor();
// The governor of a share: from kMostShareWorkers down to
// kShareLimits.workers while fewer go as fast, and back while more gain.
ReadAheadGovernorSettings shareGovernor();

struct SearchOptions {
  enum class ReadAheadMode {
    // From the start where the file system is slow to list, else as many
    // workers as make the walk faster, measured as it goes (the governor):
    // none, the walk reads the file system's own streams.
    Measured,
    // From the start where the file system is slow to list, else never.
    WhereSlowToList,
    Always,
    Never,
  };
  ReadAheadMode readAhead = ReadAheadMode::Measured;
  // How many workers a measured search reads with (its seekHint is set
  // where the file system says it seeks).
  ReadAheadGovernorSettings governor = measuredGovernor();
  // Monotonic nanoseconds for the governor; the steady clock unless a
  // test scripts it.
  std::function<std::int64_t()> clock;
  // Workers and bounds where the file system is slow to list, and where
  // the governor decides (its maxWorkers the workers).
  ReadAheadLimits shareLimits = kShareLimits;
  ReadAheadLimits localLimits = kLocalLimits;
  // Called with the read-ahead before the walk starts and after it ended
  // (not when an error passes): tests and benchmarks watch its switches.
  std::function<void(ReadAhead&)> started;
  std::function<void(ReadAhead&)> finished;
  // The mounted file systems the walk enters below its start.
  os::Mounts mounts = os::Mounts::StartsOwn;
  // On a file system slow to list (the start's, or one mounted below it):
  // how many workers read (ReadAheadMode::Measured; else shareLimits'
  // workers throughout), how long a directory may take to answer before
  // it is passed over (0: waited for for ever) on `clock`, and how often
  // the observer's waitingForAnswer is called while the walk waits.
  ReadAheadGovernorSettings share = shareGovernor();
  std::int64_t answerTimeoutNs = kDefaultAnswerTimeoutNs;
  std::chrono::nanoseconds waitPeriod = std::chrono::milliseconds(100);
};

// Walks the tree at `root` as `options` say. Worker threads read the
// directories ahead from the start where the file system is slow to list
// (a network share); on any other (by default, ReadAheadMode::Measured) as
// many as make the walk go faster, judged again and again as it goes (a
// cold cache, a USB stick, a warm tree on a machine with processors to
// spare), measured first reading alone where the storage says it seeks (a
// spinning disk).
//
// Each file system mounted below the start is read by its own rule, chosen
// as the walk enters its mount point as for a start: a share mounted below
// a local folder is read ahead from its first directory, by the share's
// governor, and the local folders around it by the local one, which takes
// up again where it was once the walk is back. The walk's thread never
// opens or lists a directory of a file system slow to list itself
// (ReadAhead.h): it waits for the workers, calling the observer's
// waitingForAnswer meanwhile, and passes over one that does not answer
// (directoryDidNotAnswer).
void searchTree(os::FileSystem& fs, std::string_view root, WalkObserver& observer,
                const SearchOptions& options = {});

}  // namespace spanwick
