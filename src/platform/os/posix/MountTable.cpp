#include "platform/os/posix/MountTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <map>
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

bool parseNumber(std::string_view text, auto& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Fields are separated by single blanks; an empty field (a mount made with
// an empty source) stays a field.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t blank = line.find(' ');
    fields.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) return fields;
    line.remove_prefix(blank + 1);
  }
}

std::optional<MountEntry> parseLine(std::string_view line) {
  // id parent major:minor root mount-point options [optional fields...] - type source super-options
  const std::vector<std::string_view> f = splitFields(line);
  if (f.size() < 8) return std::nullopt;
  const auto separator = std::find(f.begin() + 6, f.end(), std::string_view("-"));
  if (separator == f.end() || f.end() - separator < 2) return std::nullopt;

  MountEntry entry;
  const std::size_t colon = f[2].find(':');
  if (colon == std::string_view::npos || !parseNumber(f[0], entry.mountId) ||
      !parseNumber(f[1], entry.parentId) ||
      !parseNumber(f[2].substr(0, colon), entry.device.major) ||
      !parseNumber(f[2].substr(colon + 1), entry.device.minor)) {
    return std::nullopt;
  }
  entry.root = decodeMountField(f[3]);
  entry.mountPoint = decodeMountField(f[4]);
  entry.fsType = std::string(separator[1]);
  if (f.end() - separator > 2) entry.source = decodeMountField(separator[2]);
  return entry;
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

std::string decodeMountField(std::string_view field) {
  const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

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

std::vector<MountEntry> parseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (auto entry = parseLine(line)) entries.push_back(std::move(*entry));
  }
  return entries;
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

std::optional<std::string> readMountInfo() {
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[16 * 1024];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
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

}  // namespace spanwick::os::posix
