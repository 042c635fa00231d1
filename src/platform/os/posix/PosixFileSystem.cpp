// Directory enumeration on Linux: getdents64 on descriptors opened relative
// to the parent's descriptor, so that neither depth nor PATH_MAX limits the
// walk. Only directories are ever opened, read-only, without following
// links, close-on-exec; nothing is written.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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
constexpr std::size_t kBufferSize = 16 * 1024;

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

class PosixDirectoryStream final : public DirectoryStream {
 public:
  PosixDirectoryStream(int fd, dev_t device) : fd_(fd), device_(device) {}
  ~PosixDirectoryStream() override { ::close(fd_); }

  bool next(DirEntry& entry) override {
    while (true) {
      if (pos_ >= end_) {
        if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
        const long n = ::syscall(SYS_getdents64, fd_, buffer_.get(), kBufferSize);
        if (n <= 0) {
          error_ = n < 0 ? errno : 0;
          pos_ = end_ = 0;
          return false;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer_.get() + pos_);
      pos_ += d->d_reclen;
      const std::string_view name(d->d_name);
      entry.name = name;
      entry.isHidden = name.front() == '.' && !isDotName(name);
      if (d->d_type == DT_UNKNOWN) {
        // Some file systems do not fill in the type; only then ask.
        struct stat st;
        entry.isDirectory =
            ::fstatat(fd_, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      } else {
        entry.isDirectory = d->d_type == DT_DIR;
      }
      return true;
    }
  }

  int error() const override { return error_; }
  int fd() const { return fd_; }
  dev_t device() const { return device_; }

 private:
  int fd_;
  dev_t device_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  int error_ = 0;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectoryStream> openDirectory(const std::string& path, int& error) override {
    // The start of a walk may itself be a link to a directory (a typed
    // folder, a mount point reached through a link): follow that one.
    const int fd = ::open(path.c_str(), (kOpenFlags & ~O_NOFOLLOW));
    return adopt(fd, error, nullptr);
  }

  std::unique_ptr<DirectoryStream> openSubdirectory(DirectoryStream& parent, std::string_view name,
                                                    int& error) override {
    auto& p = static_cast<PosixDirectoryStream&>(parent);
    name_.assign(name);
    const int fd = ::openat(p.fd(), name_.c_str(), kOpenFlags);
    return adopt(fd, error, &p);
  }

  bool isDirectory(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

 private:
  std::string name_;

  static std::unique_ptr<DirectoryStream> adopt(int fd, int& error, const PosixDirectoryStream* parent) {
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      error = errno;
      ::close(fd);
      return nullptr;
    }
    // One drive never leads into another: a mount point inside the tree
    // (/proc under /, a USB stick under /media) is not entered.
    if (parent && st.st_dev != parent->device()) {
      error = EXDEV;
      ::close(fd);
      return nullptr;
    }
    error = 0;
    return std::make_unique<PosixDirectoryStream>(fd, st.st_dev);
  }
};

}  // namespace

FileSystem& localFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace spanwick::os
