#pragma once
// What a read-ahead may hold (ReadAheadLimits). The values, and the
// reasons for them, are in search/Search.h, which chooses them for every
// search, and how many of the workers read (ReadAhead::setWorkers).

#include <cstddef>

namespace spanwick {

struct ReadAheadLimits {
  // Threads that may open and list directories: each waits for one round
  // trip at a time. Started as they are first asked for.
  int workers{};
  // Directories opened (or being opened) that the walk has not entered yet.
  // Each holds one descriptor or handle until the walk closes it. The
  // directories the walk stands in are read on beyond it.
  std::size_t directories{};
  // Bytes of listings read and not yet handed to the walk. A worker starts
  // no directory the walk has not entered while as much is held.
  std::size_t bytes{};
  // A worker reads one directory until this much of it waits for the walk;
  // it reads on when the walk has taken it.
  std::size_t partBytes{};
  // With many workers the directories bound grows with them: this many for
  // each worker asked to read, where that is more than `directories` (0:
  // it never grows). Sixty-four workers on a share, each with a round trip
  // in flight, left waiting on a bound of 128 walked the benchmark share at
  // 2 ms slower than 32 did; with 512, in a third of the time.
  std::size_t directoriesPerWorker{};
};

}  // namespace spanwick
