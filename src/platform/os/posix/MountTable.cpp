#include "platform/os/posix/MountTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <libmount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <utility>

namespace spanwick::os::posix {
namespace {

enum class Family { Block, Overlay, Remote, Ram, Optical, None };

// File systems that live on a block device of this machine. zfs and
// bcachefs name a pool rather than a device, but are local disks all the same.
constexpr std::string_view kBlockTypes[] = {
    "bcachefs", "btrfs", "exfat",  "ext2", "ext3",  "ext4",     "f2fs", "fuseblk", "hfs", "hfsplus",
    "jfs",      "msdos", "nilfs2", "ntfs", "ntfs3", "reiserfs", "ufs",  "vfat",    "xfs", "zfs",
};

// Network and remote file systems, kernel and FUSE. 9p, virtiofs and vboxsf
// are a host's folders shared into a virtual machine (WSL's drives among
// them): remote from where the tool runs.
constexpr std::string_view kRemoteTypes[] = {
    "9p",
    "afs",
    "ceph",
    "cifs",
    "coda",
    "davfs",
    "fuse.blobfuse",
    "fuse.blobfuse2",
    "fuse.ceph-fuse",
    "fuse.curlftpfs",
    "fuse.davfs",
    "fuse.gcsfuse",
    "fuse.glusterfs",
    "fuse.goofys",
    "fuse.juicefs",
    "fuse.rclone",
    "fuse.s3fs",
    "fuse.sshfs",
    "fuse.vmhgfs-fuse",
    "glusterfs",
    "gpfs",
    "lustre",
    "ncpfs",
    "nfs",
    "nfs4",
    "smb3",
    "smbfs",
    "vboxsf",
    "virtiofs",
};

bool contains(std::span<const std::string_view> types, std::string_view type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

Family familyOf(std::string_view fsType) {
  if (contains(kBlockTypes, fsType)) return Family::Block;
  if (contains(kRemoteTypes, fsType)) return Family::Remote;
  if (fsType == "overlay") return Family::Overlay;
  if (fsType == "tmpfs" || fsType == "ramfs") return Family::Ram;
  if (fsType == "iso9660" || fsType == "udf") return Family::Optical;
  return Family::None;
}

// `path` is `dir` itself or lies below it.
bool isWithin(std::string_view path, std::string_view dir) {
  if (dir == "/") return !path.empty() && path.front() == '/';
  return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

bool belongsToSystem(std::string_view mountPoint) {
  if (isWithin(mountPoint, "/run/media")) return false;
  for (std::string_view dir : {"/proc", "/sys", "/dev", "/run"}) {
    if (isWithin(mountPoint, dir)) return true;
  }
  return false;
}

// The shorter mount point names the drive; equal lengths go by byte order.
bool namesBetter(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

struct TableRelease {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IterRelease {
  void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};
using Table = std::unique_ptr<libmnt_table, TableRelease>;

std::string textOf(const char* field) { return field ? std::string(field) : std::string(); }

// The mounts of a parsed table. libmount guesses the format from the first
// line; an entry without a root did not come from mountinfo and is skipped.
std::vector<MountEntry> entriesOf(libmnt_table* table) {
  std::vector<MountEntry> entries;
  const std::unique_ptr<libmnt_iter, IterRelease> iter(mnt_new_iter(MNT_ITER_FORWARD));
  libmnt_fs* fs = nullptr;
  while (iter && mnt_table_next_fs(table, iter.get(), &fs) == 0) {
    if (!mnt_fs_get_root(fs)) continue;
    const dev_t device = mnt_fs_get_devno(fs);
    entries.push_back(MountEntry{mnt_fs_get_id(fs), mnt_fs_get_parent_id(fs),
                                 DeviceNumber{::major(device), ::minor(device)},
                                 textOf(mnt_fs_get_root(fs)), textOf(mnt_fs_get_target(fs)),
                                 textOf(mnt_fs_get_fstype(fs)), textOf(mnt_fs_get_source(fs))});
  }
  return entries;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first byte of a sysfs attribute file, 0 when it cannot be read.
char readFlag(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char c = 0;
  if (::read(fd, &c, 1) != 1) c = 0;
  ::close(fd);
  return c;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> directoryNames(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (const dirent* d = ::readdir(dir)) {
    if (d->d_name[0] != '.') names.emplace_back(d->d_name);
  }
  ::closedir(dir);
  return names;
}

// `device` is a directory of a block device in sysfs. A partition has no
// removable flag of its own: its disk, one directory up, has it. A mapped
// device (dm-crypt, LVM, md) lists the devices it is built on in slaves/.
bool removableAt(const std::string& device, int depth) {
  if (readFlag(device + "/removable") == '1') return true;
  if (exists(device + "/partition") && readFlag(device + "/../removable") == '1') return true;
  if (depth >= 4) return false;
  for (const std::string& slave : directoryNames(device + "/slaves")) {
    if (removableAt(device + "/slaves/" + slave, depth + 1)) return true;
  }
  return false;
}

}  // namespace

std::string decodeUdevName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        hexValue(name[i + 2]) >= 0 && hexValue(name[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3])));
      i += 3;
      continue;
    }
    out.push_back(name[i]);
  }
  return out;
}

std::optional<std::vector<MountEntry>> readMountTable(const char* path) {
  const Table table(mnt_new_table());
  if (!table || mnt_table_parse_file(table.get(), path) != 0) return std::nullopt;
  return entriesOf(table.get());
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
  if (text.empty()) return {};
  const Table table(mnt_new_table());
  if (!table) return {};
  FILE* stream = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!stream) return {};
  const int parsed = mnt_table_parse_stream(table.get(), stream, "mountinfo");
  std::fclose(stream);
  return parsed == 0 ? entriesOf(table.get()) : std::vector<MountEntry>();
}

std::vector<MountedDrive> drivesOf(const std::vector<MountEntry>& mounts, DeviceQueries& queries) {
  struct Candidate {
    const MountEntry* mount;
    MountedDrive drive;
  };
  // One candidate per subtree of a file system: (device, root) -> the mount
  // that names it.
  std::map<std::pair<DeviceNumber, std::string>, Candidate> subtrees;

  // A mount made on the same mount point over another hides it: its parent
  // is the mount it hides. The root of a mount namespace is its own parent.
  std::set<std::pair<int, std::string_view>> overMounts;
  for (const MountEntry& m : mounts) {
    if (m.parentId != m.mountId) overMounts.emplace(m.parentId, m.mountPoint);
  }

  for (const MountEntry& m : mounts) {
    if (overMounts.count({m.mountId, m.mountPoint}) != 0 || belongsToSystem(m.mountPoint)) continue;

    MountedDrive drive{m.mountPoint, DriveKind::Unknown, std::nullopt};
    switch (familyOf(m.fsType)) {
      case Family::Block:
        if (m.root != "/" && !queries.isDirectory(m.mountPoint)) continue;
        if (m.device.major != 0) {
          drive.blockDevice = m.device;
        } else if (m.source.starts_with("/dev/")) {
          drive.blockDevice = queries.deviceOfNode(m.source);
        }
        drive.kind = drive.blockDevice && queries.isRemovable(*drive.blockDevice)
                         ? DriveKind::Removable
                         : DriveKind::Fixed;
        break;
      case Family::Overlay:
        if (m.mountPoint != "/") continue;
        drive.kind = DriveKind::Fixed;
        break;
      case Family::Remote:
        drive.kind = DriveKind::Remote;
        break;
      case Family::Ram:
        drive.kind = DriveKind::RamDisk;
        break;
      case Family::Optical:
        drive.kind = DriveKind::CdRom;
        if (m.device.major != 0) drive.blockDevice = m.device;
        break;
      case Family::None:
        continue;
    }

    const auto key = std::make_pair(m.device, m.root);
    const auto it = subtrees.find(key);
    if (it == subtrees.end()) {
      subtrees.emplace(key, Candidate{&m, std::move(drive)});
    } else if (namesBetter(m.mountPoint, it->second.drive.root)) {
      it->second = Candidate{&m, std::move(drive)};
    }
  }

  std::vector<MountedDrive> drives;
  for (const auto& [key, candidate] : subtrees) {
    // A bind of a directory inside a subtree that is already offered under
    // a name as short is the same files again.
    const bool inside = std::any_of(subtrees.begin(), subtrees.end(), [&](const auto& other) {
      return other.first.first == key.first && other.first.second != key.second &&
             isWithin(key.second, other.first.second) &&
             !namesBetter(candidate.drive.root, other.second.drive.root);
    });
    if (!inside) drives.push_back(candidate.drive);
  }
  std::sort(drives.begin(), drives.end(),
            [](const MountedDrive& a, const MountedDrive& b) { return a.root < b.root; });
  return drives;
}

SystemDeviceQueries::SystemDeviceQueries(std::string sysfsRoot, std::string byLabelDirectory)
    : sysfsRoot_(std::move(sysfsRoot)), byLabelDirectory_(std::move(byLabelDirectory)) {}

bool SystemDeviceQueries::isRemovable(DeviceNumber device) {
  return removableAt(sysfsRoot_ + "/dev/block/" + std::to_string(device.major) + ":" +
                         std::to_string(device.minor),
                     0);
}

std::optional<DeviceNumber> SystemDeviceQueries::deviceOfNode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  return DeviceNumber{::major(st.st_rdev), ::minor(st.st_rdev)};
}

bool SystemDeviceQueries::isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string SystemDeviceQueries::labelOf(DeviceNumber device) {
  for (const std::string& name : directoryNames(byLabelDirectory_)) {
    if (deviceOfNode(byLabelDirectory_ + "/" + name) == device) return decodeUdevName(name);
  }
  return {};
}

bool isSlowToListType(std::string_view fsType) {
  constexpr std::string_view kKernelRoundTrip[] = {"nfs",  "nfs4", "cifs", "smb3",   "smbfs", "9p",
                                                   "ceph", "afs",  "coda", "lustre", "autofs", "ncpfs",
                                                   "gpfs", "glusterfs", "davfs"};
  return fsType == "fuse" || fsType.starts_with("fuse.") || contains(kKernelRoundTrip, fsType);
}

std::vector<std::string> slowToListMountPointsBelow(const std::vector<MountEntry>& mounts,
                                                    std::string_view start, std::string_view shownStart) {
  std::vector<std::string> out;
  std::string shown(shownStart);
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  for (const MountEntry& m : mounts) {
    if (!isSlowToListType(m.fsType) || m.mountPoint == start || !isWithin(m.mountPoint, start)) continue;
    const std::string_view rest = std::string_view(m.mountPoint).substr(start == "/" ? 1 : start.size() + 1);
    std::string path = shown == "/" ? "/" : shown + "/";
    path.append(rest);
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace spanwick::os::posix
