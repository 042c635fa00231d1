#pragma once
// How the local file system opens a subdirectory. openat2 with
// RESOLVE_NO_XDEV lets the kernel tell a mount point while it resolves the
// name; where openat2 is missing (Linux before 5.6) or refused (a seccomp
// filter that does not know it), openat and an fstat comparing the devices
// of parent and child do the same, except for a bind mount on the same file
// system, which is then told only where it loops. The first refusal switches to
// the second for the rest of the process; tests switch by hand, so that
// both ways are run on every kernel.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/posix/MountTable.h"

namespace spanwick::os::posix {

enum class SubdirectoryOpen { Openat2, OpenatAndDeviceCheck };

SubdirectoryOpen subdirectoryOpen();
void setSubdirectoryOpen(SubdirectoryOpen how);

// What the walk did for want of descriptors, since the process started:
// directories parked (the rest of their listing read into memory, their
// descriptor closed), parked ones opened again, ancestors looked at to
// choose which to park, and the bytes parked listings hold now. For tests
// and benchmarks.
struct ParkingCounts {
  std::uint64_t parked = 0;
  std::uint64_t reopened = 0;
  std::uint64_t ancestorsLookedAt = 0;
  std::size_t heldBytes = 0;
};
ParkingCounts parkingCounts();

// Whether a file system of this type (the mount table's name for it) is one
// of the kernel's virtual ones (proc, sysfs, cgroup, devpts, ...), which a
// walk never enters.
bool isVirtualFileSystemType(std::string_view type);

// Which device numbers are those of virtual file systems, by the types the
// mount table gives them. Asked only at mount points; the table is read
// when a device is not yet known, again for each device not in it (mounted
// since), once. Threads may ask at once.
class VirtualDevices {
 public:
  using Table = std::function<std::optional<std::vector<MountEntry>>()>;
  explicit VirtualDevices(Table mountTable = [] { return readMountTable(); })
      : mountTable_(std::move(mountTable)) {}
  bool contains(DeviceNumber device);
  // Forgets what the table said: a device number freed by an unmount is
  // handed to the next mount, whatever its type. Each walk starts afresh.
  void forget();

 private:
  Table mountTable_;
  std::mutex mutex_;
  std::map<DeviceNumber, std::string> types_;
  std::set<DeviceNumber> unknown_;
};

// The one the local file system asks.
VirtualDevices& systemVirtualDevices();

// Whether a file system of this type (statfs's f_type) answers every
// directory open and listing with a round trip, so that the walk reads
// ahead there (isSlowToList).
bool isRoundTripFileSystem(unsigned long magic);

// Where the storage under a path is looked up: sysfs, and for a file system
// whose device number names no block device (btrfs and the like), the mount
// table, whose source names the device node. Tests give a fixture tree and
// a table of their own.
struct StorageLookup {
  std::string sysfsRoot = "/sys";
  std::function<std::optional<std::vector<MountEntry>>()> mountTable = [] {
    return readMountTable();
  };
};

// Whether the block device turns: the rotational flag of its request
// queue, or of its disk's for a partition (which has no queue of its own).
// A mapped device (dm-crypt, LVM, md) carries a flag the kernel derives
// from the devices it is built on, and on recent kernels so does a loop
// device, from its backing file's. False for a device sysfs does not know.
bool isRotational(DeviceNumber device, const std::string& sysfsRoot = "/sys");

// FileSystem::seeksAreSlow on Linux: whether the file system holding `path`
// lives on a rotating block device. False for network and FUSE file
// systems, for those without a block device (tmpfs, proc, overlay), and
// whenever it cannot be told. Asks nothing of the file system but stat and
// statfs of `path`.
bool seeksAreSlowAt(const std::string& path, const StorageLookup& lookup = {});

}  // namespace spanwick::os::posix
