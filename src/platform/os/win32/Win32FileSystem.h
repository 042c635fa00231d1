#pragma once
// Directory enumeration on Windows, below the length limits of the Win32
// path functions.
//
// A walk's start is opened by its full path in the system's own namespace
// (\??\C:\..., \??\UNC\server\share\...), which has no 260-unit limit. Every
// subdirectory is then opened by its name alone, relative to its parent's
// open handle (NtOpenFile with the parent as root directory), so neither the
// depth nor the length of a path ever stops the walk; FindFirstFileW on a
// plain path would fail past 260 units, on exactly the paths this tool looks
// for. Entries are read with GetFileInformationByHandleEx
// (FileIdBothDirectoryInfo) into a buffer each open directory reuses.
//
// Links: an entry that is a name-surrogate reparse point (a symbolic link, a
// junction, a volume mount point) is listed but never entered, so a link
// loop cannot make the walk endless and one drive never leads into another.
// Other reparse points (cloud-file placeholders, deduplicated or
// tiered-storage folders) are real folders and are entered. Wine shows a
// Unix symbolic link as a reparse point with tag 0, which counts as a link.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/FileSystem.h"

namespace spanwick::os::win32 {

// Whether an entry with these attributes and this reparse tag (0 when the
// entry is no reparse point, or the system does not tell) is a directory
// the walk enters.
bool isEnterableDirectory(std::uint32_t attributes, std::uint32_t reparseTag);

// Whether the walk's entry filter drops an entry: the hidden (0x2) or the
// system (0x4) attribute.
bool isFilteredOut(std::uint32_t attributes);

// A folder as the user typed it made absolute with GetFullPathNameW, against
// the process's current directory for a relative one: forward slashes become
// backslashes, "." and ".." are resolved by name, a UNC path
// (\\server\share\dir) stays one. Empty when the system refuses the text.
std::string fullPathName(std::string_view typed);

// The full path in the system's own namespace that opens `fullPath` without
// a length limit: C:\x gives \??\C:\x, \\server\share gives
// \??\UNC\server\share, \\?\C:\x gives \??\C:\x.
std::wstring ntPathOf(std::wstring_view fullPath);

}  // namespace spanwick::os::win32
