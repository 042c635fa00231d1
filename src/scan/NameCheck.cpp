#include "scan/NameCheck.h"

#include <algorithm>

#include "platform/os/FileSystem.h"
#include "platform/os/NarrowText.h"

namespace spanwick::scan {

void NameCheck::enteringDirectory(std::string_view fullPath) {
  if (fullPath.find(os::kPathSeparator, startPrefixBytes_) == std::string_view::npos)
    topFolderEntered_.assign(fullPath);
}

std::optional<NameCheck::Refused> NameCheck::problemsOf(std::string_view directoryPrefix,
                                                        std::uint64_t directoryKey, std::string_view name) {
  ui::NamePlace place;
  place.atTop = directoryPrefix.size() == startPrefixBytes_;
  place.isFolder = place.atTop && topFolderEntered_.size() == directoryPrefix.size() + name.size() &&
                   std::string_view(topFolderEntered_).ends_with(name);
  Refused refused{ui::nameProblems(name, destination_, place, os::kNarrowIsWtf8), {}, place};
  if (auto twin = caseTwins_.add(directoryKey, directoryPrefix.size(), name))
    refused.caseTwinOf = std::move(*twin);
  if (!refused.problems.any() && refused.caseTwinOf.empty()) return std::nullopt;
  return refused;
}

std::int64_t NameCheck::longestAtOrBelow(std::uint64_t directoryKey, std::size_t prefixBytes,
                                         std::string_view name, std::int64_t length) {
  std::int64_t below = 0;
  while (!open_.empty() && open_.back().key != directoryKey && open_.back().prefixBytes >= prefixBytes) {
    const Folder done = open_.back();
    open_.pop_back();
    // Its contents, just walked: this entry is their folder.
    if (done.prefixBytes == prefixBytes + name.size() + 1) below = done.longest;
    if (!open_.empty()) open_.back().longest = std::max(open_.back().longest, done.longest);
  }
  if (open_.empty() || open_.back().key != directoryKey) open_.push_back({directoryKey, prefixBytes, 0});
  const std::int64_t longest = std::max(length, below);
  open_.back().longest = std::max(open_.back().longest, longest);
  return longest;
}

}  // namespace spanwick::scan
