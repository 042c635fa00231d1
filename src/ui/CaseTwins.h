#pragma once
// Names of one folder that differ only in case ("Report.docx" and
// "report.docx"): on a destination that ignores case, as Windows and
// SharePoint do, one overwrites the other.
//
// The names come as the walk reports them, depth first: a folder's names
// interleaved with those of the folders below it, a folder's own name after
// everything below it. Only the folders on the path being walked are held,
// each one's names until the walk leaves it, so memory follows the tree's
// widest folders, not its size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace spanwick::ui {

class CaseTwins {
 public:
  // A name of the folder with this key (unique to it), whose path before
  // the name is `prefixBytes` long. Returns the name met earlier in that
  // folder that is the same but for case, or nothing; the first of two is
  // the one kept, the second the twin.
  std::optional<std::string> add(std::uint64_t folderKey, std::size_t prefixBytes,
                                 std::string_view name);

 private:
  struct Folder {
    std::uint64_t key;
    std::size_t prefixBytes;
    std::unordered_map<std::string, std::string> names;  // by case key
  };
  std::vector<Folder> path_;  // the folders on the path, outermost first
};

}  // namespace spanwick::ui
