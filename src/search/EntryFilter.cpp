#include "search/EntryFilter.h"

namespace spanwick {

// A stream of the file system below, and where it is below the folder
// searched: "" for the start, else its names each followed by "/".
class FilteredFileSystem::Stream final : public os::DirectoryStream {
 public:
  Stream(FilteredFileSystem& owner, std::unique_ptr<os::DirectoryStream> inner, std::string relativePath)
      : owner_(owner), inner_(std::move(inner)), relativePath_(std::move(relativePath)) {}

  bool next(os::DirEntry& entry) override {
    if (!inner_->next(entry)) return false;
    owner_.filter(entry, relativePath_, scratch_);
    return true;
  }
  int error() const override { return inner_->error(); }
  bool hasBuffered() const override { return inner_->hasBuffered(); }
  bool release() override { return inner_->release(); }
  void parentMayCloseFirst() override { inner_->parentMayCloseFirst(); }

  os::DirectoryStream& inner() { return *inner_; }
  std::unique_ptr<os::DirectoryStream>& innerOwned() { return inner_; }
  const std::string& relativePath() const { return relativePath_; }

 private:
  FilteredFileSystem& owner_;
  std::unique_ptr<os::DirectoryStream> inner_;
  const std::string relativePath_;
  std::string scratch_;
};

FilteredFileSystem::FilteredFileSystem(os::FileSystem& inner, EntryRules rules)
    : inner_(inner), rules_(std::move(rules)) {}

void FilteredFileSystem::filter(os::DirEntry& entry, const std::string& relativePath,
                                std::string& scratch) {
  if (os::isDotName(entry.name)) return;
  bool excluded = false;
  if (!rules_.excluded.empty()) {
    scratch.assign(relativePath);
    scratch.append(entry.name);
    for (const EntryGlob& glob : rules_.excluded) {
      if (glob.matches(entry.name, scratch, entry.isDirectory)) {
        excluded = true;
        break;
      }
    }
  }
  if (excluded) {
    entry.isHidden = true;
    return;
  }
  if (entry.isHidden && !rules_.hidden) {
    hiddenPassedOver_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  entry.isHidden = false;
}

std::unique_ptr<os::DirectoryStream> FilteredFileSystem::wrap(std::unique_ptr<os::DirectoryStream> inner,
                                                              std::string relativePath) {
  if (!inner) return nullptr;
  return std::make_unique<Stream>(*this, std::move(inner), std::move(relativePath));
}

std::unique_ptr<os::DirectoryStream> FilteredFileSystem::openDirectory(const std::string& path, int& error) {
  return wrap(inner_.openDirectory(path, error), {});
}

std::unique_ptr<os::DirectoryStream> FilteredFileSystem::openWalkStart(const std::string& path,
                                                                       os::Mounts mounts, int& error) {
  return wrap(inner_.openWalkStart(path, mounts, error), {});
}

std::unique_ptr<os::DirectoryStream> FilteredFileSystem::openBelow(os::DirectoryStream& parent,
                                                                   std::string_view name, int& error,
                                                                   bool inPlace) {
  auto& stream = static_cast<Stream&>(parent);
  auto child = inPlace ? inner_.openSubdirectoryInPlace(stream.inner(), name, error)
                       : inner_.openSubdirectory(stream.inner(), name, error);
  if (!child) return nullptr;
  std::string relativePath = stream.relativePath();
  relativePath.append(name);
  relativePath.push_back('/');
  return wrap(std::move(child), std::move(relativePath));
}

std::unique_ptr<os::DirectoryStream> FilteredFileSystem::openSubdirectory(os::DirectoryStream& parent,
                                                                          std::string_view name,
                                                                          int& error) {
  return openBelow(parent, name, error, false);
}

std::unique_ptr<os::DirectoryStream> FilteredFileSystem::openSubdirectoryInPlace(
    os::DirectoryStream& parent, std::string_view name, int& error) {
  return openBelow(parent, name, error, true);
}

std::unique_ptr<os::DirectoryStream> FilteredFileSystem::resume(std::unique_ptr<os::DirectoryStream> stream) {
  auto& filtered = static_cast<Stream&>(*stream);
  filtered.innerOwned() = inner_.resume(std::move(filtered.innerOwned()));
  return stream;
}

}  // namespace spanwick
