#pragma once
// Settings of the process that the walk relies on.

namespace spanwick::os {

// The walk holds one open directory per level of the tree: the process may
// hold as many as the system lets it (POSIX raises its soft limit on open
// descriptors to the hard one; Windows has no such per-process cap).
void raiseOpenFileLimit();

// The processors this process may run on (its affinity: `taskset -c 0,1`
// gives 2 on a machine of 15), at least 1.
unsigned usableProcessors();

}  // namespace spanwick::os
