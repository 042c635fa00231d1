#pragma once
// The migration rule of --as-if-under: the paths found, as they will be
// once the tree is moved under another folder.

#include <cstdint>
#include <string>
#include <string_view>

namespace spanwick::scan {

// Paths as they would be under another folder: the start folder's prefix
// (as the walk forms it, ending in the separator) is replaced by PREFIX and
// every separator after it by PREFIX's own. PREFIX's separator is the last
// "/" or "\" it holds; without one, "\" after a drive letter ("X:"), else
// the system's.
class AsIfUnder {
 public:
  AsIfUnder(std::string_view prefix, std::string_view startPrefix);
  // How much longer, in UTF-16 units, a path is there than here.
  std::int64_t lengthShift() const { return shift_; }
  // PREFIX, ending in its separator.
  const std::string& prefix() const { return prefix_; }
  char separator() const { return separator_; }
  // `directoryPrefix` + `name` (a path under the start) as it would be there.
  void appendMapped(std::string& out, std::string_view directoryPrefix, std::string_view name) const;

 private:
  std::string prefix_;  // ends with the separator
  char separator_;
  std::size_t startBytes_;
  std::int64_t shift_;
};

// The separator PREFIX uses, as AsIfUnder reads it.
char prefixSeparator(std::string_view prefix);

}  // namespace spanwick::scan
