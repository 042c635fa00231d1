#pragma once
// Paths in tests are written with "/"; these turn them into the platform's
// own form and back, so that one expectation serves every platform.

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/os/FileSystem.h"

namespace spanwick::test {

// "/t/a" as the walk builds it here: "\t\a" on Windows.
inline std::string nativePath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', os::kPathSeparator);
  return out;
}

// A path the walk built, written back with "/".
inline std::string portablePath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), os::kPathSeparator, '/');
  return out;
}

}  // namespace spanwick::test
