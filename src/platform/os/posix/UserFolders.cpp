/*
 * Finds the working directory and the home folder as absolute paths, or gives an empty string when
 * neither source has one.
 */
#include "platform/os/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace spanwick::os {

std::string workingDirectory() {
  std::vector<char> buffer(4096);
  while (true) {
    if (::getcwd(buffer.data(), buffer.size())) {
      const std::string path(buffer.data());
      // Linux answers "(unreachable)/..." for a directory outside the
      // process's root.
      return path.starts_with('/') ? path : std::string();
    }
    // Only a short buffer is worth another try; doubling from 4,096 bytes stops once 1 MiB was too
    // small.
    if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string homeFolder() {
  // An unset, empty or relative HOME falls through to the password database.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

}  // namespace spanwick::os
