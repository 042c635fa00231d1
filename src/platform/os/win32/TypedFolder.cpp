// The typed folder made a full path the way Windows itself does it: drive
// letters, drive-relative and UNC paths, forward slashes and "." and ".."
// are all the system's rule (GetFullPathNameW), against the process's own
// current directory. The result stays the text the user knows: no link is
// resolved and no \\?\ prefix is added; the walk adds its own inside.

#include "search/TypedFolder.h"

#include "platform/os/win32/Win32FileSystem.h"

namespace spanwick {

std::string absoluteTypedFolder(std::string_view typed, std::string_view, std::string_view) {
  if (typed.empty()) return {};
  return os::win32::fullPathName(typed);
}

}  // namespace spanwick
