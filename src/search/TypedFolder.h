#pragma once
// The folder a user typed into the drop-down, made a full path, so that the
// rows, their lengths and the double-click all work on the path as it is on
// disk rather than on the text as typed. However the user spells a folder
// (doubled or trailing separators, "." and ".." components), it becomes one
// canonical full path, made lexically: no symbolic link is resolved, so the
// user sees the path as they know it.

#include <string>
#include <string_view>

namespace spanwick {

// The typed folder made a full path by this system's rule: on POSIX,
// posixTypedFolder; on Windows, windowsTypedFolder over the system's own
// full path of the text (GetFullPathNameW, against the process's current
// directory; `workingDirectory` and `home` are not used there). Empty when
// the text is empty or no full path can be made of it.
std::string absoluteTypedFolder(std::string_view typed, std::string_view workingDirectory,
                                std::string_view home);

// The POSIX rule. "~" alone or followed by "/" stands for `home`; a text
// that begins with "/" is a full path already; any other text is taken
// relative to `workingDirectory` ("~name" is no home folder: it is a
// relative name like any other). Empty components ("//"), "." and a
// trailing "/" go, and ".." takes away the component before it, never
// above "/". Empty when the text is empty, or when it needs a home folder or
// working directory that is empty (unknown) or not a full path.
std::string posixTypedFolder(std::string_view typed, std::string_view workingDirectory,
                             std::string_view home);

// The Windows rule, given the system's full path of the typed text (which
// has turned "/" into "\" and taken "." and ".." away already): doubled
// separators after the root are made one, and a trailing one goes, except
// at a root. Every root ends in its separator: "C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\". A path in the system's literal form
// (\\?\...) keeps its components as they are: there "." and ".." are names.
std::string windowsTypedFolder(std::string_view systemFullPath);

}  // namespace spanwick
