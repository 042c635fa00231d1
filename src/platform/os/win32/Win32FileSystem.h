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
// for.
//
// Entries are read with NtQueryDirectoryFile into a 64 KiB buffer each open
// directory reuses, as FileIdExtdDirectoryInformation: the class without the
// 8.3 short name, which the file system would otherwise look up for every
// entry. A file system that refuses it (FAT and exFAT, older SMB servers,
// Wine) is read as FileIdBothDirectoryInformation instead, and the
// directories opened below one that refused it start with that class.
//
// Links: an entry that is a name-surrogate reparse point (a symbolic link, a
// junction) is listed but never entered, so a link loop cannot make the walk
// endless. A volume mount point (the same tag as a junction, its target a
// volume, \??\Volume{...}\, not a folder) is another volume mounted in a
// folder: a directory, opened as the walk's Mounts say (on the start's own
// volume only, it fails with kErrorOtherFileSystem; else it is entered,
// unless its root is a directory on the path to it, kErrorFileSystemLoop).
// Other reparse points (cloud-file placeholders, deduplicated or
// tiered-storage folders) are real folders and are entered. Wine shows a
// Unix symbolic link as a reparse point with tag 0, which counts as a link.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/FileSystem.h"

namespace spanwick::os::win32 {

// The information classes a directory is listed with.
inline constexpr int kListExtendedClass = 60;  // FileIdExtdDirectoryInformation
inline constexpr int kListBothClass = 37;      // FileIdBothDirectoryInformation

// The query that reads a directory's next entries into a buffer: what
// NtQueryDirectoryFile answers for the open directory `handle` (a
// synchronous one) with this class, restarting the listing when `restart`.
// Returns the NTSTATUS.
using DirectoryQuery = long (*)(void* handle, void* buffer, unsigned long bytes, int infoClass,
                                bool restart);
// The system's query.
DirectoryQuery systemDirectoryQuery();
// Puts `query` in the place of the system's for the directories listed from
// now on (a test's stand-in that refuses a class); null puts the system's
// back.
void setDirectoryQuery(DirectoryQuery query);

// Whether an entry with these attributes and this reparse tag (0 when the
// entry is no reparse point, or the system does not tell) is a directory
// the walk enters.
bool isEnterableDirectory(std::uint32_t attributes, std::uint32_t reparseTag);

// Whether the substitute name of a mount-point reparse point names a volume
// (\??\Volume{GUID}\, a volume mount point) rather than a folder (a
// junction).
bool isVolumeTarget(std::wstring_view substituteName);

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
