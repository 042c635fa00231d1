// Directory enumeration on Linux: getdents64 on descriptors opened relative
// to the parent's descriptor, so that neither depth nor PATH_MAX limits the
// walk. Only directories are ever opened, read-only, without following
// links, close-on-exec; nothing is written.
//
// The walk holds one descriptor per level. When the process runs out of
// descriptors (a tree deeper than the open-file limit), the shallowest open
// ancestor is parked: the rest of its entries are read into memory and its
// descriptor is closed. A parked directory that is needed again (to open
// one of its subdirectories) is reopened from its nearest open ancestor,
// name by name, and checked to be the same directory. So a deep tree is
// listed completely instead of looking like a row of unreadable folders.
//
// A subdirectory is opened with openat2 and RESOLVE_NO_XDEV, so the kernel
// itself tells a mount point while it resolves the name: no fstat per
// directory, and where the walk keeps to its start's file system, a mount
// whose server is gone is never touched (PosixFileSystem.h). Where the walk
// enters other file systems, a mount point is then opened as any directory
// and looked at: a kernel's virtual file system (by the mount table's type
// for its device) is not entered, nor a mount that shows a directory on the
// path to it again (the same device and inode as an ancestor's stream).

#include "platform/os/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/os/FileSystem.h"

namespace spanwick::os {
namespace {

struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
constexpr std::size_t kBufferSize = 32 * 1024;
// Buffers kept for reuse: one per level of a tree this deep.
constexpr std::size_t kKeptBuffers = 64;

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// The buffers of closed directories, handed to the next ones. A walk opens
// and closes a directory every few entries; a fresh buffer each time costs
// more than reading the directory (every new page faults, and the heap
// grows and shrinks with the walk's depth).
class BufferPool {
 public:
  std::unique_ptr<char[]> take() {
    if (free_.empty()) return std::make_unique_for_overwrite<char[]>(kBufferSize);
    auto buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }
  void give(std::unique_ptr<char[]> buffer) {
    if (buffer && free_.size() < kKeptBuffers) free_.push_back(std::move(buffer));
  }

 private:
  std::vector<std::unique_ptr<char[]>> free_;
};

thread_local BufferPool t_buffers;

// Whether openat2 can be used; cleared for good at its first refusal, by
// whichever thread meets it.
std::atomic<bool> g_haveOpenat2 = true;

struct Parking {
  std::atomic<std::uint64_t> parked{0};
  std::atomic<std::uint64_t> reopened{0};
  std::atomic<std::uint64_t> ancestorsLookedAt{0};
  std::atomic<std::size_t> heldBytes{0};
};
Parking g_parking;

// The process's open-file limit, as last read (at the start of a walk).
std::atomic<long> g_descriptorLimit{-1};

long readDescriptorLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int>::max()))
    return -1;
  return static_cast<long>(limit.rlim_cur);
}

// Whether a descriptor just opened lies among the last few below the
// open-file limit: the system hands out the lowest free number, so every
// one below it is taken. The walk leaves those to the rest of the process
// (an event loop's wake-up pipes, a painting thread, the program's own
// messages), which would otherwise find none once a deep tree or many
// directories read ahead took them all, and treats the open as failed for
// want of descriptors.
bool withinReserve(int fd) {
  const long limit = g_descriptorLimit.load(std::memory_order_relaxed);
  if (limit <= 0) return false;
  return fd >= limit - std::clamp(limit / 8, 4L, 64L);
}

}  // namespace

namespace posix {

// File systems whose every directory open and listing is a round trip:
// network file systems and FUSE (sshfs, rclone, SMB and cloud clients).
bool isRoundTripFileSystem(unsigned long magic) {
  switch (magic) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x6B414653:  // AFS
    case 0x73757245:  // Coda
    case 0x0BD00BD0:  // Lustre
      return true;
    default:
      return false;
  }
}

ParkingCounts parkingCounts() {
  return {g_parking.parked.load(), g_parking.reopened.load(), g_parking.ancestorsLookedAt.load(),
          g_parking.heldBytes.load()};
}

bool isVirtualFileSystemType(std::string_view type) {
  // The kernel's own views of itself: processes, devices, control groups,
  // tracing, security modules, firmware variables. No user's file is there.
  static constexpr std::string_view kVirtual[] = {
      "proc",       "sysfs",   "cgroup",   "cgroup2",  "devpts",    "devtmpfs",   "debugfs",
      "tracefs",    "securityfs", "pstore", "efivarfs", "bpf",       "configfs",   "fusectl",
      "mqueue",     "hugetlbfs", "binfmt_misc", "selinuxfs", "smackfs", "rpc_pipefs", "nfsd",
      "nsfs",
  };
  return std::find(std::begin(kVirtual), std::end(kVirtual), type) != std::end(kVirtual);
}

bool VirtualDevices::contains(DeviceNumber device) {
  std::lock_guard lock(mutex_);
  auto found = types_.find(device);
  if (found == types_.end() && !unknown_.count(device)) {
    if (const auto mounts = mountTable_()) {
      for (const MountEntry& m : *mounts) types_[m.device] = m.fsType;
    }
    found = types_.find(device);
    if (found == types_.end()) unknown_.insert(device);
  }
  return found != types_.end() && isVirtualFileSystemType(found->second);
}

void VirtualDevices::forget() {
  std::lock_guard lock(mutex_);
  types_.clear();
  unknown_.clear();
}

VirtualDevices& systemVirtualDevices() {
  static VirtualDevices devices;
  return devices;
}

SubdirectoryOpen subdirectoryOpen() {
  return g_haveOpenat2 ? SubdirectoryOpen::Openat2 : SubdirectoryOpen::OpenatAndDeviceCheck;
}

void setSubdirectoryOpen(SubdirectoryOpen how) { g_haveOpenat2 = how == SubdirectoryOpen::Openat2; }

bool isRotational(DeviceNumber device, const std::string& sysfsRoot) {
  const std::string dir = sysfsRoot + "/dev/block/" + std::to_string(device.major) + ":" +
                          std::to_string(device.minor);
  for (const std::string& flag : {dir + "/queue/rotational", dir + "/../queue/rotational"}) {
    const int fd = ::open(flag.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char c = 0;
    const bool read = ::read(fd, &c, 1) == 1;
    ::close(fd);
    if (read) return c == '1';
  }
  return false;
}

bool seeksAreSlowAt(const std::string& path, const StorageLookup& lookup) {
  struct statfs fsInfo;
  struct stat st;
  if (::statfs(path.c_str(), &fsInfo) != 0 ||
      isRoundTripFileSystem(static_cast<unsigned long>(fsInfo.f_type) & 0xFFFFFFFFul) ||
      ::stat(path.c_str(), &st) != 0) {
    return false;
  }
  DeviceNumber device{::major(st.st_dev), ::minor(st.st_dev)};
  if (device.major == 0) {
    // An anonymous number: a file system without a device (tmpfs, proc,
    // overlay) or one that spans devices (btrfs), whose mount names a node.
    const auto mounts = lookup.mountTable();
    if (!mounts) return false;
    const auto mount = std::find_if(mounts->begin(), mounts->end(), [&](const MountEntry& m) {
      return m.device == device && m.source.starts_with("/dev/");
    });
    struct stat node;
    if (mount == mounts->end() || ::stat(mount->source.c_str(), &node) != 0 ||
        !S_ISBLK(node.st_mode)) {
      return false;
    }
    device = DeviceNumber{::major(node.st_rdev), ::minor(node.st_rdev)};
  }
  return isRotational(device, lookup.sysfsRoot);
}

}  // namespace posix

namespace {

// `fd`, or -1 with EMFILE when it lies in the reserve (withinReserve).
int keptOutOfReserve(int fd) {
  if (fd < 0 || !withinReserve(fd)) return fd;
  ::close(fd);
  errno = EMFILE;
  return -1;
}

// The same, with the error of an open that failed, or of the reserve, in
// `error`.
int keptOutOfReserve(int fd, int& error) {
  const int kept = keptOutOfReserve(fd);
  if (kept < 0) error = errno;
  return kept;
}

class PosixDirectoryStream final : public DirectoryStream {
 public:
  PosixDirectoryStream(int fd, PosixDirectoryStream* parent, std::string nameOrPath, Mounts mounts)
      : fd_(fd), mounts_(mounts), parent_(parent), name_(std::move(nameOrPath)) {}
  ~PosixDirectoryStream() override {
    const int fd = fd_.load(std::memory_order_relaxed);
    if (fd >= 0) {
      // The walk climbs back into a parked parent: its ".." is that parent,
      // one open away, where reopening it from the nearest open ancestor
      // would cost a step for every parked level above it.
      if (parent_ && !parentMayCloseFirst_ && !parent_->isOpen()) parent_->reopenAsParentOf(fd);
      ::close(fd);
    }
    t_buffers.give(std::move(buffer_));
    if (!parked_.empty()) g_parking.heldBytes.fetch_sub(parked_.capacity(), std::memory_order_relaxed);
  }

  void parentMayCloseFirst() override { parentMayCloseFirst_ = true; }

  bool next(DirEntry& entry) override {
    if (pos_ >= end_ && !refill()) return false;
    const auto* d = reinterpret_cast<const LinuxDirent64*>(data() + pos_);
    pos_ += d->d_reclen;
    const std::string_view name(d->d_name);
    entry.name = name;
    entry.isHidden = name.front() == '.' && !os::isDotName(name);
    if (d->d_type == DT_UNKNOWN) {
      // Some file systems do not fill in the type; only then ask. (A parked
      // listing has its types filled in: it never reopens for this.)
      struct stat st;
      const int fd = descriptor();
      entry.isDirectory = fd >= 0 && ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(st.st_mode);
    } else {
      entry.isDirectory = d->d_type == DT_DIR;
    }
    return true;
  }

  int error() const override { return error_; }
  bool hasBuffered() const override { return pos_ < end_; }
  bool release() override { return park(); }
  PosixDirectoryStream* parent() const { return parent_; }
  bool isOpen() const { return fd_.load(std::memory_order_relaxed) >= 0; }
  Mounts mounts() const { return mounts_; }

  // The device and inode, asked of the system once and only where they are
  // needed; threads opening subdirectories of this one at once may all ask.
  bool identity(dev_t& device, ino_t& inode) {
    std::lock_guard lock(identityMutex_);
    if (!identityKnown_) {
      struct stat st;
      const int fd = descriptor();
      if (fd < 0 || ::fstat(fd, &st) != 0) return false;
      device_ = st.st_dev;
      inode_ = st.st_ino;
      identityKnown_ = true;
    }
    device = device_;
    inode = inode_;
    return true;
  }
  bool device(dev_t& device) {
    ino_t inode;
    return identity(device, inode);
  }

  // The descriptor, reopening a parked directory when needed; -1 with
  // errno set when that fails.
  int descriptor() {
    const int fd = fd_.load(std::memory_order_relaxed);
    return fd >= 0 ? fd : reopen();
  }

  // Reads the rest of the entries into memory (their types filled in) and
  // closes the descriptor. A listing that breaks off here ends where it
  // broke, with its error, as it would have when read. False when the
  // directory cannot be told again once closed. Only while no other thread
  // uses the stream.
  bool park() {
    const int fd = fd_.load(std::memory_order_relaxed);
    if (fd < 0) return true;
    // What the directory is, so that reopening it can tell it again.
    dev_t device;
    if (!this->device(device)) return false;
    if (buffer_ || !exhausted_) {
      std::vector<char> rest(data() + pos_, data() + end_);
      if (!exhausted_) {
        // Read into the buffer, kept: only what the listing holds stays
        // with the parked directory, not a buffer a level.
        auto chunk = buffer_ ? std::move(buffer_) : t_buffers.take();
        while (true) {
          const long n = ::syscall(SYS_getdents64, fd, chunk.get(), kBufferSize);
          if (n <= 0) {
            if (n < 0) error_ = errno;
            break;
          }
          rest.insert(rest.end(), chunk.get(), chunk.get() + n);
        }
        t_buffers.give(std::move(chunk));
      }
      t_buffers.give(std::move(buffer_));
      fillInTypes(fd, rest);
      rest.shrink_to_fit();
      if (!parked_.empty()) g_parking.heldBytes.fetch_sub(parked_.capacity(), std::memory_order_relaxed);
      parked_ = std::move(rest);
      g_parking.heldBytes.fetch_add(parked_.capacity(), std::memory_order_relaxed);
      pos_ = 0;
      end_ = parked_.size();
      // Read to its end: a reopened descriptor starts the listing again,
      // and none of it may be read twice.
      exhausted_ = true;
    }
    fd_.store(-1, std::memory_order_relaxed);
    ::close(fd);
    g_parking.parked.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

 private:
  char* buffer() { return buffer_ ? buffer_.get() : parked_.data(); }
  const char* data() const { return buffer_ ? buffer_.get() : parked_.data(); }

  // Types the file system left unknown are asked now, while the directory
  // is open: a parked directory renamed meanwhile could not be asked, and
  // its subdirectories would pass for files.
  static void fillInTypes(int fd, std::vector<char>& entries) {
    for (std::size_t pos = 0; pos < entries.size();) {
      auto* d = reinterpret_cast<LinuxDirent64*>(entries.data() + pos);
      pos += d->d_reclen;
      if (d->d_type != DT_UNKNOWN) continue;
      struct stat st;
      const bool isDirectory =
          ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      d->d_type = isDirectory ? DT_DIR : DT_REG;
    }
  }

  bool refill() {
    pos_ = end_ = 0;
    if (exhausted_) return false;
    if (!buffer_) buffer_ = t_buffers.take();
    const long n = ::syscall(SYS_getdents64, fd_.load(std::memory_order_relaxed), buffer_.get(),
                             kBufferSize);
    if (n <= 0) {
      error_ = n < 0 ? errno : 0;
      // Back to this thread's pool at once: a directory is often closed on
      // another thread than the one that read it (a read-ahead's worker
      // reads, the walk closes), whose pool would only fill up.
      t_buffers.give(std::move(buffer_));
      return false;
    }
    end_ = static_cast<std::size_t>(n);
    return true;
  }

  // Whether `fd`, just opened, is this directory as it was listed.
  bool isThisDirectory(int fd) {
    struct stat st;
    std::lock_guard lock(identityMutex_);
    return ::fstat(fd, &st) == 0 && identityKnown_ && st.st_dev == device_ && st.st_ino == inode_;
  }

  // Takes `fd` as this parked directory's descriptor, or closes it when
  // another thread reopened it first.
  int adopt(int fd) {
    int expected = -1;
    if (fd_.compare_exchange_strong(expected, fd)) {
      g_parking.reopened.fetch_add(1, std::memory_order_relaxed);
      return fd;
    }
    ::close(fd);
    return expected;
  }

  void reopenAsParentOf(int childFd) {
    const int saved = errno;
    const int fd = ::openat(childFd, "..", kOpenFlags);
    if (fd >= 0) {
      if (withinReserve(fd) || !isThisDirectory(fd))
        ::close(fd);
      else
        adopt(fd);
    }
    errno = saved;
  }

  // Opens this parked directory again, name by name from its nearest open
  // ancestor (or from the start's path), keeping only its own descriptor
  // open, and checks it is the directory listed. -1 with errno set when it
  // fails.
  int reopen() {
    std::vector<PosixDirectoryStream*> down{this};
    int fd = -1;
    for (PosixDirectoryStream* s = parent_; s; s = s->parent_) {
      fd = s->fd_.load(std::memory_order_relaxed);
      if (fd >= 0) break;
      down.push_back(s);
    }
    bool owned = false;  // fd is a step of our own, to close after the next
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
      PosixDirectoryStream* s = *it;
      const int next = s->parent_ ? ::openat(fd, s->name_.c_str(), kOpenFlags)
                                  : ::open(s->name_.c_str(), kOpenFlags & ~O_NOFOLLOW);
      const int error = errno;
      if (owned) ::close(fd);
      if (next < 0) {
        errno = error;
        return -1;
      }
      if (withinReserve(next)) {
        ::close(next);
        errno = EMFILE;
        return -1;
      }
      fd = next;
      owned = true;
    }
    if (!isThisDirectory(fd)) {
      // Renamed or replaced while parked: not the directory we listed.
      ::close(fd);
      errno = ENOENT;
      return -1;
    }
    return adopt(fd);
  }

  std::atomic<int> fd_;  // -1 while parked
  const Mounts mounts_;
  std::mutex identityMutex_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool identityKnown_ = false;
  PosixDirectoryStream* parent_;
  // parent_ may be gone by the time this closes (parentMayCloseFirst).
  bool parentMayCloseFirst_ = false;
  std::string name_;  // name in the parent, or the path of a walk's start
  std::unique_ptr<char[]> buffer_;
  std::vector<char> parked_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
  int error_ = 0;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectoryStream> openDirectory(const std::string& path, int& error) override {
    return openWalkStart(path, Mounts::StartsOwn, error);
  }

  std::unique_ptr<DirectoryStream> openWalkStart(const std::string& path, Mounts mounts,
                                                 int& error) override {
    // The start of a walk may itself be a link to a directory (a typed
    // folder, a mount point reached through a link): follow that one.
    g_descriptorLimit.store(readDescriptorLimit(), std::memory_order_relaxed);
    posix::systemVirtualDevices().forget();
    const int fd = ::open(path.c_str(), kOpenFlags & ~O_NOFOLLOW);
    return adopt(fd, fd < 0 ? errno : 0, error, nullptr, path, mounts);
  }

  std::unique_ptr<DirectoryStream> openSubdirectory(DirectoryStream& parent, std::string_view name,
                                                    int& error) override {
    return open(parent, name, error, true);
  }

  std::unique_ptr<DirectoryStream> openSubdirectoryInPlace(DirectoryStream& parent,
                                                           std::string_view name,
                                                           int& error) override {
    return open(parent, name, error, false);
  }

  bool isDirectory(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool isSlowToList(const std::string& path) override {
    struct statfs st;
    return ::statfs(path.c_str(), &st) == 0 &&
           posix::isRoundTripFileSystem(static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFul);
  }

  bool seeksAreSlow(const std::string& path) override { return posix::seeksAreSlowAt(path); }

  std::vector<std::string> slowToListMountsBelow(const std::string& path) override {
    // The table names mount points by their real paths; the walk builds its
    // own from the start as given.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    const std::string start(real);
    std::free(real);
    const auto mounts = posix::readMountTable();
    if (!mounts) return {};
    return posix::slowToListMountPointsBelow(*mounts, start, path);
  }

 private:
  std::unique_ptr<DirectoryStream> open(DirectoryStream& parent, std::string_view name, int& error,
                                        bool mayPark) {
    auto& p = static_cast<PosixDirectoryStream&>(parent);
    std::string child(name);
    while (true) {
      const int parentFd = p.descriptor();
      int failure = parentFd < 0 ? errno : 0;
      const int fd = parentFd < 0 ? -1 : openBelow(p, parentFd, child.c_str(), failure);
      if (fd >= 0 || !mayPark || !outOfDescriptors(failure) || !parkAncestor(p))
        return adopt(fd, failure, error, &p, std::move(child), p.mounts());
    }
  }

  // Opens `name` below `parent` (open at parentFd) as a directory, on the
  // parent's file system or across a mount point as the walk's Mounts
  // allow; -1 with `error` set when it does not open.
  static int openBelow(PosixDirectoryStream& parent, int parentFd, const char* name, int& error) {
    if (g_haveOpenat2) {
      struct open_how how{};
      how.flags = kOpenFlags;
      how.resolve = RESOLVE_NO_XDEV;
      const int fd = static_cast<int>(::syscall(SYS_openat2, parentFd, name, &how, sizeof how));
      if (fd >= 0) return keptOutOfReserve(fd, error);
      if (errno == EXDEV) return acrossMountPoint(parent, parentFd, name, error);
      // A seccomp filter that does not know openat2 answers ENOSYS or
      // EPERM; EPERM is no answer a directory gives openat, so ask that.
      if (errno != ENOSYS && errno != EPERM) {
        error = errno;
        return -1;
      }
      const int fallback = ::openat(parentFd, name, kOpenFlags);
      if (fallback < 0) {
        error = errno;
        return -1;
      }
      g_haveOpenat2 = false;
      ::close(fallback);
    }
    // Without openat2: the device of what opened tells a mount point of
    // another file system. A bind mount on the same one is not told from a
    // plain directory, except where it loops.
    const int fd = keptOutOfReserve(::openat(parentFd, name, kOpenFlags), error);
    if (fd < 0) return -1;
    struct stat st;
    dev_t parentDevice;
    if (::fstat(fd, &st) != 0 || !parent.device(parentDevice)) {
      error = errno;
      ::close(fd);
      return -1;
    }
    if (st.st_dev != parentDevice) return mountRootOpened(parent, fd, st, error);
    if (showsAncestor(parent, st)) return refuse(fd, kErrorFileSystemLoop, error);
    return fd;
  }

  // `name` is a mount point below `parent`, not yet opened.
  static int acrossMountPoint(PosixDirectoryStream& parent, int parentFd, const char* name,
                              int& error) {
    if (parent.mounts() == Mounts::SameDevice) {
      // Its device asked without opening it (nor mounting one that waits
      // to be mounted on first use): only one of the parent's own is
      // opened, and then checked again.
      struct statx st{};
      constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
      dev_t parentDevice;
      if (::statx(parentFd, name, kFlags, STATX_TYPE, &st) != 0 || !parent.device(parentDevice)) {
        error = errno;
        return -1;
      }
      if (::makedev(st.stx_dev_major, st.stx_dev_minor) != parentDevice) {
        const bool isVirtual =
            posix::systemVirtualDevices().contains({st.stx_dev_major, st.stx_dev_minor});
        error = isVirtual ? kErrorVirtualFileSystem : kErrorOtherFileSystem;
        return -1;
      }
    }
    if (parent.mounts() == Mounts::StartsOwn) {
      // Not opened: the mount table tells its type by its device, as the
      // kernel has it without asking the file system (nor mounting one
      // that waits to be mounted on first use).
      struct statx st{};
      constexpr int kFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
      const bool isVirtual = ::statx(parentFd, name, kFlags, STATX_TYPE, &st) == 0 &&
                             posix::systemVirtualDevices().contains({st.stx_dev_major, st.stx_dev_minor});
      error = isVirtual ? kErrorVirtualFileSystem : kErrorOtherFileSystem;
      return -1;
    }
    const int fd = keptOutOfReserve(::openat(parentFd, name, kOpenFlags), error);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      error = errno;
      ::close(fd);
      return -1;
    }
    return mountRootOpened(parent, fd, st, error);
  }

  // `fd` is open on the root of a file system mounted below `parent`.
  static int mountRootOpened(PosixDirectoryStream& parent, int fd, const struct stat& st, int& error) {
    if (posix::systemVirtualDevices().contains({::major(st.st_dev), ::minor(st.st_dev)}))
      return refuse(fd, kErrorVirtualFileSystem, error);
    if (parent.mounts() == Mounts::SameDevice) {
      dev_t parentDevice;
      if (!parent.device(parentDevice)) {
        error = errno;
        ::close(fd);
        return -1;
      }
      if (st.st_dev != parentDevice) return refuse(fd, kErrorOtherFileSystem, error);
    } else if (parent.mounts() == Mounts::StartsOwn) {
      return refuse(fd, kErrorOtherFileSystem, error);
    }
    if (showsAncestor(parent, st)) return refuse(fd, kErrorFileSystemLoop, error);
    return fd;
  }

  // Whether `st` is the directory of `parent` or of one of its ancestors up
  // to the walk's start: entering it would walk them again, endlessly.
  static bool showsAncestor(PosixDirectoryStream& parent, const struct stat& st) {
    for (PosixDirectoryStream* s = &parent; s; s = s->parent()) {
      dev_t device;
      ino_t inode;
      if (s->identity(device, inode) && device == st.st_dev && inode == st.st_ino) return true;
    }
    return false;
  }

  static int refuse(int fd, int why, int& error) {
    ::close(fd);
    error = why;
    return -1;
  }

  // Parks the shallowest quarter of the open ancestors of `parent` (at
  // least one); the parent itself stays open, since the child is opened
  // relative to it. The walk parks from the top down and reopens only the
  // directory it is back in, so the open ancestors are the deepest ones,
  // found by going up from the parent to the first parked one; parking a
  // quarter at once makes that search cost a few steps an open, however
  // deep the tree.
  static bool parkAncestor(PosixDirectoryStream& parent) {
    std::vector<PosixDirectoryStream*> open;
    for (PosixDirectoryStream* s = parent.parent(); s && s->isOpen(); s = s->parent())
      open.push_back(s);
    g_parking.ancestorsLookedAt.fetch_add(open.size() + 1, std::memory_order_relaxed);
    const int saved = errno;
    bool parked = false;
    const std::size_t count = std::max<std::size_t>(open.size() / 4, 1);
    for (std::size_t i = 0; i < count && i < open.size(); ++i)
      parked = open[open.size() - 1 - i]->park() || parked;
    errno = saved;
    return parked;
  }

  static std::unique_ptr<DirectoryStream> adopt(int fd, int failure, int& error,
                                                PosixDirectoryStream* parent,
                                                std::string nameOrPath, Mounts mounts) {
    if (fd < 0) {
      error = failure;
      return nullptr;
    }
    error = 0;
    return std::make_unique<PosixDirectoryStream>(fd, parent, std::move(nameOrPath), mounts);
  }
};

}  // namespace

FileSystem& localFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace spanwick::os
