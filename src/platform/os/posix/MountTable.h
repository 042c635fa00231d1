#pragma once
// The mount table of Linux (/proc/self/mountinfo, read and unescaped by
// util-linux's libmount) and the one rule that turns its mounts into drives,
// shared by the drive catalogue and the walk of all fixed drives.
//
// A drive is a mounted file system a user would call a drive:
//   Removable  a block-device file system whose device, or the disk it is a
//              partition of, or a device it is built on (dm-crypt, LVM),
//              carries the removable flag in sysfs;
//   Fixed      any other block-device file system (ext4, xfs, btrfs, vfat,
//              exfat, ntfs3, fuseblk, zfs, ...), and an overlay mounted at
//              "/" (a container's root);
//   Remote     nfs, cifs, sshfs and the other network or remote file systems;
//   RamDisk    tmpfs and ramfs;
//   CdRom      iso9660 and udf.
// Mounts under /proc, /sys, /dev and /run belong to the system and are never
// drives, except under /run/media, where desktops mount removable media.
// Everything else (squashfs images, pseudo file systems, unknown FUSE
// daemons) is not a drive.
//
// Each file system is offered once per subtree it is mounted from: bind
// mounts of the same directory and repeated mounts of the same device are one
// drive, under the shortest mount point (ties: the smaller in byte order),
// and a bind mount of a directory inside a subtree already offered under a
// name no longer than its own is no drive of its own. Subtrees that do not
// contain one another (btrfs subvolumes at / and /home) are separate drives:
// each has a device number of its own for stat(), so a walk that stays on its
// file system never crosses from one into the other.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Volumes.h"

namespace spanwick::os::posix {

struct DeviceNumber {
  unsigned major = 0;
  unsigned minor = 0;
  auto operator<=>(const DeviceNumber&) const = default;
};

// One line of mountinfo, its text fields unescaped.
struct MountEntry {
  int mountId = 0;
  int parentId = 0;
  // As mountinfo gives it: the block device for a block-device file system,
  // an anonymous number (major 0) for the others and for btrfs.
  DeviceNumber device;
  // The directory of the file system that is mounted ("/" for the whole of
  // it, a subdirectory for a bind mount or a btrfs subvolume).
  std::string root;
  std::string mountPoint;
  std::string fsType;
  std::string source;
};

// The drive a mount stands for.
struct MountedDrive {
  std::string root;  // the mount point, as the walk opens it
  DriveKind kind = DriveKind::Unknown;
  // The block device under the file system, when there is one (for btrfs,
  // the device node named as the mount's source); labels are looked up by it.
  std::optional<DeviceNumber> blockDevice;
};

// What the drive rule asks of the system beyond the mount table. None of it
// touches a mounted file system over a network, so none of it can hang.
class DeviceQueries {
 public:
  virtual ~DeviceQueries() = default;
  // The removable flag of the block device, of the disk it is a partition
  // of, or of any device it is built on.
  virtual bool isRemovable(DeviceNumber device) = 0;
  // The device number of a device node such as /dev/sdb1.
  virtual std::optional<DeviceNumber> deviceOfNode(const std::string& path) = 0;
  // Whether the path is a directory. Asked only of a local block-device file
  // system mounted from a part of itself, where a container binds single
  // files (/etc/hosts) that must not become drives.
  virtual bool isDirectory(const std::string& path) = 0;
  // The file system label that /dev/disk/by-label gives the device, as
  // bytes; empty when there is none.
  virtual std::string labelOf(DeviceNumber device) = 0;
};

// DeviceQueries answered from sysfs and /dev. The roots are parameters so
// that tests can point them at a fixture tree.
class SystemDeviceQueries final : public DeviceQueries {
 public:
  explicit SystemDeviceQueries(std::string sysfsRoot = "/sys",
                               std::string byLabelDirectory = "/dev/disk/by-label");
  bool isRemovable(DeviceNumber device) override;
  std::optional<DeviceNumber> deviceOfNode(const std::string& path) override;
  bool isDirectory(const std::string& path) override;
  std::string labelOf(DeviceNumber device) override;

 private:
  std::string sysfsRoot_;
  std::string byLabelDirectory_;
};

// Decodes the \xHH escapes with which udev writes names in /dev/disk/by-*.
std::string decodeUdevName(std::string_view name);

// The mounts of a mountinfo file, in its order; nothing when it cannot be
// read. Lines that do not have mountinfo's shape are skipped. Reads the
// table only: no mounted file system is touched.
std::optional<std::vector<MountEntry>> readMountTable(const char* path = "/proc/self/mountinfo");

// The same for mountinfo text held in memory.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// The drives of a mount table, in ascending byte order of their roots.
std::vector<MountedDrive> drivesOf(const std::vector<MountEntry>& mounts, DeviceQueries& queries);

// Whether a file system of this type (the mount table's name) answers every
// directory open and listing with a round trip: network file systems, every
// FUSE one (as statfs tells them, FileSystem::isSlowToList), and autofs,
// whose mount points mount a share (most often NFS) when first entered.
bool isSlowToListType(std::string_view fsType);

// The mount points strictly below `start` (a directory's real path, no
// trailing "/" except for the root) whose type isSlowToListType says, in
// the table's order, each once, written as below `shownStart` (the path a
// walk of it builds: the same directory as typed, through links or not).
std::vector<std::string> slowToListMountPointsBelow(const std::vector<MountEntry>& mounts,
                                                    std::string_view start, std::string_view shownStart);

}  // namespace spanwick::os::posix
