#include "ui/CaseTwins.h"

#include "ui/WindowsCase.h"

namespace spanwick::ui {

std::optional<std::string> CaseTwins::add(std::uint64_t folderKey, std::size_t prefixBytes,
                                          std::string_view name) {
  // A folder held that is as deep as this one, or deeper, and not this one
  // has been left: the walk reports a folder's names only while it stands
  // in it, and the folders above this one have shorter paths.
  while (!path_.empty() && path_.back().key != folderKey && path_.back().prefixBytes >= prefixBytes)
    path_.pop_back();
  if (path_.empty() || path_.back().key != folderKey) path_.push_back({folderKey, prefixBytes, {}});
  auto [it, added] = path_.back().names.try_emplace(windowsCaseKey(name), name);
  if (added) return std::nullopt;
  return it->second;
}

}  // namespace spanwick::ui
