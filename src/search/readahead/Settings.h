#pragma once
// What a read-ahead may hold (ReadAheadLimits) and when it reads ahead
// (ReadAheadSwitch). Their values, and the reasons for them, are in
// search/Search.h, which chooses them for every search.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace spanwick {

struct ReadAheadLimits {
  // Threads that open and list directories: each waits for one round trip
  // at a time.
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
};

// When the workers read ahead. Reading ahead where listing is fast costs
// more than it saves (the hand-overs), so on a local disk the walk measures
// what each directory costs: from before it is opened to the end of its
// first listing call, two clock reads a directory, by whichever thread
// opens it. While the switch is off, the walk reads the file system's own
// streams, with nothing in between (openSubdirectory, resume).
// When the median of the last `slowWindow` directories is above `slowNs`,
// the workers read ahead from the next directory the walk opens; when the
// median of the last `window` falls below `fastNs`, they take no new
// directory, and the walk reads on by itself. Each time it turns off, the
// window for turning on again doubles (up to 4,096). The calls the walk's
// observer sees are the same either way.
//
// Slow is not enough: what matters is whether the walk goes faster. The
// walk's pace is the time it took to enter its last `paceWindow`
// directories, whatever it did meanwhile. On its 2 x paceWindow-th
// directory after it turned on (the first are the workers' start), its
// pace is set against its pace before: not below `gain` times it (by
// default, not faster), reading ahead gains nothing there, and it turns
// off (listing is then slow for the processor rather than for waiting:
// every disk read a costly exit of a virtual machine, say). It is judged
// once: stretches further on differ too much from the one before it (larger
// directories, fewer) for their pace to be set against it.
struct ReadAheadSwitch {
  // False: the workers read ahead from the start and always (a share).
  bool measured{};
  std::int64_t slowNs{};
  std::int64_t fastNs{};
  // Directories whose median turns it off.
  std::size_t window{};
  // Directories whose median turns it on (doubled after each turn off).
  std::size_t slowWindow{};
  // Directories over which the walk's pace is taken, and what its pace
  // while reading ahead must fall to, against its pace before, to stay on.
  std::size_t paceWindow{};
  double gain{};
  // Where the storage says it pays for every seek (a spinning disk),
  // reading ahead starts with `seekWorkers` workers and `seekDirectories`
  // directories ahead, in the walk's order: a spinning disk loses from
  // reads scattered over the tree. Then it tries reading ahead in full,
  // judged afresh, and keeps whichever made the walk faster (few ahead
  // where in full was no faster): a virtual disk says it spins whatever
  // lies behind it.
  bool seeksAreSlow{};
  int seekWorkers{};
  std::size_t seekDirectories{};
  // Monotonic nanoseconds; the steady clock unless a test scripts it.
  // Called from the workers too.
  std::function<std::int64_t()> clock;
};

}  // namespace spanwick
