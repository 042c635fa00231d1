#pragma once
// How the local file system opens a subdirectory. openat2 with
// RESOLVE_NO_XDEV lets the kernel refuse a mount point while it resolves
// the name; where openat2 is missing (Linux before 5.6) or refused (a
// seccomp filter that does not know it), openat and an fstat comparing the
// devices of parent and child do the same. The first refusal switches to
// the second for the rest of the process; tests switch by hand, so that
// both ways are run on every kernel.

namespace spanwick::os::posix {

enum class SubdirectoryOpen { Openat2, OpenatAndDeviceCheck };

SubdirectoryOpen subdirectoryOpen();
void setSubdirectoryOpen(SubdirectoryOpen how);

// Whether a file system of this type (statfs's f_type) answers every
// directory open and listing with a round trip, so that the walk reads
// ahead there (isSlowToList).
bool isRoundTripFileSystem(unsigned long magic);

}  // namespace spanwick::os::posix
