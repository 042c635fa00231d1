#pragma once
// A real directory tree under /tmp, removed with everything in it at the end.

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
    // rm copes with trees deeper than PATH_MAX.
    const std::string command = "rm -rf '" + root_ + "'";
    if (std::system(command.c_str()) != 0) std::perror("rm");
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
  std::string root_;
};

}  // namespace spanwick::test
