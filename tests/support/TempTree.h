#pragma once
// A real directory tree under /tmp, removed with everything in it at the end.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace spanwick::test {

class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/spanwick-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempTree() {
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) removeContents(fd);
    ::rmdir(root_.c_str());
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  void makeDir(const std::string& relative) const {
    if (::mkdir(path(relative).c_str(), 0755) != 0) throw std::runtime_error("mkdir " + relative);
  }
  void makeFile(const std::string& relative) const {
    const int fd = ::open(path(relative).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + relative);
    ::close(fd);
  }
  void makeLink(const std::string& target, const std::string& relative) const {
    if (::symlink(target.c_str(), path(relative).c_str()) != 0)
      throw std::runtime_error("symlink " + relative);
  }

 private:
  // Removes everything in the directory open at fd, relative to it, so
  // depth beyond PATH_MAX costs nothing extra; closes fd.
  static void removeContents(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return;
    }
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_DIR) {
        ::fchmodat(fd, name.c_str(), 0755, 0);
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) removeContents(child);
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
      } else {
        ::unlinkat(fd, name.c_str(), 0);
      }
    }
    ::closedir(dir);
  }

  std::string root_;
};

}  // namespace spanwick::test
