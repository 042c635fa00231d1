#pragma once
// A chain root/d/d/.../d of `depth` directories, each also holding a file
// "f", made through descriptors so that depth is no limit (POSIX).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace spanwick::test {

inline bool makeChain(const std::string& root, int depth) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; fd >= 0 && i < depth; ++i) {
    if (::mkdirat(fd, "d", 0755) != 0) break;
    ::close(::openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    if (i == depth - 1) {
      ::close(fd);
      return true;
    }
  }
  if (fd >= 0) ::close(fd);
  return false;
}

}  // namespace spanwick::test
