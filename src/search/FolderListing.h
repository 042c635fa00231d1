#pragma once
// Every name a folder below a searched folder holds, hidden ones too: what
// the renaming plan needs to know so that no new name meets one there.

#include <functional>
#include <string>
#include <string_view>

#include "platform/os/FileSystem.h"

namespace spanwick::search {

// Hands each name `folder` holds to `name`: `folder` is below `start` (a
// folder the walk starts from), its names joined by the system's separator,
// empty for `start` itself. Opened one name at a time below `start`, so
// that no path is too long; nothing where a folder cannot be opened, and
// the names read where the listing breaks off. "." and ".." are no names.
void listFolderNames(os::FileSystem& fileSystem, const std::string& start, std::string_view folder,
                     const std::function<void(std::string_view name)>& name);

}  // namespace spanwick::search
