#pragma once
// The name a renaming plan gives a name it shortens. The plan decides how
// many units a name may keep at most (`most`: its length less the cut) and
// at least (`least`: --keep); the name itself is made here:
//
//   - cut on whole characters: a surrogate pair, a base character with its
//     combining marks (and variation selectors, skin tones, the characters
//     a zero-width joiner binds, a flag's two halves) stay together;
//   - a short extension (the last dot and at most 8 units after it, the dot
//     not first) is kept wherever there is room for it and one character
//     before it, and the part before it is cut: "Quarterly Report.docx"
//     becomes "Quarterly Repo.docx";
//   - it ends in neither a dot nor a space (they are cut off too), and is
//     none of Windows' reserved device names (CON, NUL.txt, ...);
//   - it differs, ignoring case, from every name `taken` holds (the names
//     its folder holds and will hold: the plan gives the names left alone
//     and the other new names);
//   - it is that plain cut where it can be; else the cut makes room for a
//     suffix "~2", "~3", ... before the extension ("Quarterly Repo~2.docx"),
//     the first that is free, and where a whole character leaves the name a
//     unit short of `least`, a "~" more fills it.
//
// Lengths are UTF-16 units, as the paths are counted. Pure.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace spanwick::ui {

// Names compared without case, as Windows and macOS compare them (the
// letters' simple lowercase).
class FolderNames {
 public:
  void add(std::string_view name) { folded_.insert(folded(name)); }
  bool holds(std::string_view name) const { return folded_.contains(folded(name)); }
  static std::string folded(std::string_view name);

 private:
  std::unordered_set<std::string> folded_;
};

// The new name of `name`, at most `most` and at least `least` units (least
// <= most < the name's length); empty when no name is left that fits (a
// folder whose every short name is taken).
std::string newName(std::string_view name, std::int32_t most, std::int32_t least,
                    const FolderNames& taken);

}  // namespace spanwick::ui
