#pragma once
// --names: what the destination refuses in each name the walk reports, the
// names of a folder that are one but for case, and the longest path at or
// below each entry (how far a refused name's new name may grow). Fed in the
// walk's order: a folder's entries before its own report.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/CaseTwins.h"
#include "ui/RefusedNames.h"

namespace spanwick::scan {

class NameCheck {
 public:
  struct Refused {
    ui::NameProblems problems;
    std::string caseTwinOf;  // the name met before that is one with this one but for case
    ui::NamePlace place;
  };

  // `startPrefixBytes`: the length of the searched folder's text ending in
  // a separator, as the walk builds the paths below it.
  NameCheck(ui::Destination destination, std::size_t startPrefixBytes)
      : destination_(destination), startPrefixBytes_(startPrefixBytes) {}

  ui::Destination destination() const { return destination_; }

  // The walk enters a folder: one at the top is told before its own report.
  void enteringDirectory(std::string_view fullPath);

  // What the destination refuses in this entry's name, or nothing.
  std::optional<Refused> problemsOf(std::string_view directoryPrefix, std::uint64_t directoryKey,
                                    std::string_view name);

  // The longest path at or below this entry (its own `length` or one below
  // it). Only the folders on the path being walked are held.
  std::int64_t longestAtOrBelow(std::uint64_t directoryKey, std::size_t prefixBytes, std::string_view name,
                                std::int64_t length);

 private:
  struct Folder {
    std::uint64_t key;
    std::size_t prefixBytes;
    std::int64_t longest;
  };

  const ui::Destination destination_;
  const std::size_t startPrefixBytes_;
  std::string topFolderEntered_;
  ui::CaseTwins caseTwins_;
  std::vector<Folder> open_;
};

}  // namespace spanwick::scan
