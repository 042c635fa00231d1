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
// itself refuses to cross into another mount while it resolves the name: no
// fstat per directory, and a mount whose server is gone is never touched
// (PosixFileSystem.h).

#include "platform/os/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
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

bool isDotName(std::string_view name) { return name == "." || name == ".."; }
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

// Opens `name` below parentFd when it is a directory on the same mount;
// fails with EXDEV when it is a mount point. `sameDevice` is called only
// where the kernel could not tell (no openat2), with the new descriptor.
template <class SameDevice>
int openBelow(int parentFd, const char* name, SameDevice sameDevice) {
  if (g_haveOpenat2) {
    struct open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_NO_XDEV;
    const int fd = static_cast<int>(::syscall(SYS_openat2, parentFd, name, &how, sizeof how));
    // A seccomp filter that does not know openat2 answers ENOSYS or EPERM;
    // EPERM is no answer a directory gives openat, so ask that instead.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    const int fallback = ::openat(parentFd, name, kOpenFlags);
    if (fallback < 0) return -1;
    g_haveOpenat2 = false;
    ::close(fallback);
  }
  const int fd = ::openat(parentFd, name, kOpenFlags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !sameDevice(st.st_dev)) {
    const int error = errno == 0 ? EXDEV : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

class PosixDirectoryStream final : public DirectoryStream {
 public:
  PosixDirectoryStream(int fd, PosixDirectoryStream* parent, std::string nameOrPath)
      : fd_(fd), parent_(parent), name_(std::move(nameOrPath)) {}
  ~PosixDirectoryStream() override {
    if (fd_ >= 0) ::close(fd_);
    t_buffers.give(std::move(buffer_));
  }

  bool next(DirEntry& entry) override {
    if (pos_ >= end_ && !refill()) return false;
    const auto* d = reinterpret_cast<const LinuxDirent64*>(data() + pos_);
    pos_ += d->d_reclen;
    const std::string_view name(d->d_name);
    entry.name = name;
    entry.isHidden = name.front() == '.' && !isDotName(name);
    if (d->d_type == DT_UNKNOWN) {
      // Some file systems do not fill in the type; only then ask.
      struct stat st;
      entry.isDirectory = descriptor() >= 0 &&
                          ::fstatat(fd_, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(st.st_mode);
    } else {
      entry.isDirectory = d->d_type == DT_DIR;
    }
    return true;
  }

  int error() const override { return error_; }
  bool hasBuffered() const override { return pos_ < end_; }
  void fill() override {
    if (pos_ < end_ || exhausted_) return;
    // At the end or on an error, next() gives false at once: a second
    // getdents64 would only say the same again.
    if (!refill()) exhausted_ = true;
  }
  PosixDirectoryStream* parent() const { return parent_; }
  bool isOpen() const { return fd_ >= 0; }

  // The device, asked of the system once and only where it is needed;
  // threads opening subdirectories of this one at once may all ask.
  bool device(dev_t& device) {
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
    return true;
  }

  // The descriptor, reopening a parked directory when needed; -1 with
  // errno set when that fails.
  int descriptor() {
    if (fd_ < 0) reopen();
    return fd_;
  }

  // Reads the rest of the entries into memory and closes the descriptor.
  // False when the directory cannot be read to its end now.
  bool park() {
    // What the directory is, so that reopening it can tell it again.
    dev_t device;
    if (!this->device(device)) return false;
    std::vector<char> rest(buffer() + pos_, buffer() + end_);
    while (true) {
      const std::size_t used = rest.size();
      rest.resize(used + kBufferSize);
      const long n = ::syscall(SYS_getdents64, fd_, rest.data() + used, kBufferSize);
      if (n < 0) return false;
      rest.resize(used + static_cast<std::size_t>(n));
      if (n == 0) break;
    }
    parked_ = std::move(rest);
    t_buffers.give(std::move(buffer_));
    pos_ = 0;
    end_ = parked_.size();
    exhausted_ = true;
    ::close(fd_);
    fd_ = -1;
    return true;
  }

 private:
  char* buffer() { return buffer_ ? buffer_.get() : parked_.data(); }
  const char* data() const { return buffer_ ? buffer_.get() : parked_.data(); }

  bool refill() {
    pos_ = end_ = 0;
    if (exhausted_) return false;
    if (!buffer_) buffer_ = t_buffers.take();
    const long n = ::syscall(SYS_getdents64, fd_, buffer_.get(), kBufferSize);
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

  void reopen() {
    int fd;
    if (!parent_) {
      fd = ::open(name_.c_str(), kOpenFlags & ~O_NOFOLLOW);
    } else {
      const int parentFd = parent_->descriptor();
      if (parentFd < 0) return;
      fd = ::openat(parentFd, name_.c_str(), kOpenFlags);
    }
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !identityKnown_ || st.st_dev != device_ || st.st_ino != inode_) {
      // Renamed or replaced while parked: not the directory we listed.
      ::close(fd);
      errno = ENOENT;
      return;
    }
    fd_ = fd;
  }

  int fd_;
  std::mutex identityMutex_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool identityKnown_ = false;
  PosixDirectoryStream* parent_;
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
    // The start of a walk may itself be a link to a directory (a typed
    // folder, a mount point reached through a link): follow that one.
    const int fd = ::open(path.c_str(), kOpenFlags & ~O_NOFOLLOW);
    return adopt(fd, error, nullptr, path);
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

 private:
  std::unique_ptr<DirectoryStream> open(DirectoryStream& parent, std::string_view name, int& error,
                                        bool mayPark) {
    auto& p = static_cast<PosixDirectoryStream&>(parent);
    std::string child(name);
    // One drive never leads into another: a mount point inside the tree
    // (/proc under /, a USB stick under /media) is not entered.
    const auto sameDevice = [&p](dev_t device) {
      dev_t parentDevice;
      errno = 0;
      return p.device(parentDevice) && parentDevice == device;
    };
    while (true) {
      const int parentFd = p.descriptor();
      const int fd = parentFd < 0 ? -1 : openBelow(parentFd, child.c_str(), sameDevice);
      if (fd >= 0 || !mayPark || !outOfDescriptors(errno) || !parkAncestor(p))
        return adopt(fd, error, &p, std::move(child));
    }
  }

  // Parks the shallowest open ancestor of `parent`; the parent itself
  // stays open, since the child is opened relative to it.
  static bool parkAncestor(PosixDirectoryStream& parent) {
    PosixDirectoryStream* shallowest = nullptr;
    for (PosixDirectoryStream* s = parent.parent(); s; s = s->parent())
      if (s->isOpen()) shallowest = s;
    const int saved = errno;
    const bool parked = shallowest && shallowest->park();
    errno = saved;
    return parked;
  }

  static std::unique_ptr<DirectoryStream> adopt(int fd, int& error, PosixDirectoryStream* parent,
                                                std::string nameOrPath) {
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    error = 0;
    return std::make_unique<PosixDirectoryStream>(fd, parent, std::move(nameOrPath));
  }
};

}  // namespace

FileSystem& localFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace spanwick::os
