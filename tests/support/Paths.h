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

namespace spanwick::test {

// A folder of the fake file system as a user types it, full: "/t" here,
// "C:\t" on Windows, where every full path begins with a drive (which the
// system's own rule would otherwise take from the working directory).
#ifdef _WIN32
inline constexpr std::string_view kTypedDrive = "C:";
#else
inline constexpr std::string_view kTypedDrive = "";
#endif

inline std::string typedPath(std::string_view path) {
  return nativePath(std::string(kTypedDrive) + std::string(path));
}

// A path the window shows, written back as its fixture: "C:\t\a" gives "/t/a".
inline std::string fixturePath(std::string_view shown) {
  if (!kTypedDrive.empty() && shown.starts_with(kTypedDrive)) shown.remove_prefix(kTypedDrive.size());
  return portablePath(shown);
}

// The length the window counts for a fixture path typed in full, and a
// threshold that stands as far from it as `threshold` does from `path`.
inline int typedLength(std::string_view path) { return static_cast<int>(typedPath(path).size()); }
inline int typedThreshold(int threshold) { return threshold + static_cast<int>(kTypedDrive.size()); }

}  // namespace spanwick::test
