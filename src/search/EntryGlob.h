#pragma once
// A pattern of entries for a search to pass over (-E), as the user gave it:
// one without "/" matches an entry's name at any depth ("node_modules",
// "~$*.docx"); one with "/" matches the entry's path below the folder
// searched, name by name, so that "*" never takes a "/" ("build/cache",
// "*/tmp"); a leading "/" is the same as none. A trailing "/" matches
// folders only ("cache/"). Each name is matched as a shell matches one
// (NameGlob.h); on Windows "\" separates names as "/" does, and names match
// in either case, as Windows names them.

#include <string>
#include <string_view>
#include <vector>

#include "search/NameGlob.h"

namespace spanwick {

class EntryGlob {
 public:
  explicit EntryGlob(std::string_view pattern);
  // `relativePath` is the entry's path below the folder searched, "/"
  // between its names, ending in `name`.
  bool matches(std::string_view name, std::string_view relativePath, bool isDirectory) const;

 private:
  // One pattern per name of the path; one alone for a pattern by name.
  std::vector<search::NameGlob> names_;
  bool byPath_ = false;
  bool foldersOnly_ = false;
};

}  // namespace spanwick
