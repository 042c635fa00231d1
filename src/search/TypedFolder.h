#pragma once
// The folder a user typed into the drop-down, made a full path, so that the
// rows, their lengths and the double-click all work on the path as it is on
// disk rather than on the text as typed.

#include <string>
#include <string_view>

namespace spanwick {

// "~" alone or followed by "/" stands for `home`; any other text that does
// not begin with "/" is taken relative to `workingDirectory`. The result is
// made lexically: empty and "." components are dropped and ".." takes away
// the component before it (never above "/"); no symbolic link is resolved,
// so the user sees the path as they know it. "~name" is no home folder: it
// is a relative name like any other.
//
// A text that begins with "/" is returned as typed. Empty when the text is
// empty, or when it needs a home folder or working directory that is empty
// (unknown).
std::string absoluteTypedFolder(std::string_view typed, std::string_view workingDirectory,
                                std::string_view home);

}  // namespace spanwick
