#include "search/FolderListing.h"

#include <memory>
#include <vector>

namespace spanwick::search {

void listFolderNames(os::FileSystem& fileSystem, const std::string& start, std::string_view folder,
                     const std::function<void(std::string_view name)>& name) {
  int error = 0;
  // Each stream outlives the ones opened below it: closed last first.
  std::vector<std::unique_ptr<os::DirectoryStream>> chain;
  const auto close = [&chain] {
    while (!chain.empty()) chain.pop_back();
  };
  auto top = fileSystem.openWalkStart(start, os::Mounts::All, error);
  if (!top) return;
  chain.push_back(std::move(top));
  for (std::size_t from = 0; from < folder.size();) {
    std::size_t to = folder.find(os::kPathSeparator, from);
    if (to == std::string_view::npos) to = folder.size();
    auto below = fileSystem.openSubdirectory(*chain.back(), folder.substr(from, to - from), error);
    if (!below) return close();
    chain.push_back(std::move(below));
    from = to + 1;
  }
  os::DirEntry entry;
  while (chain.back()->next(entry))
    if (!os::isDotName(entry.name)) name(entry.name);
  close();
}

}  // namespace spanwick::search
