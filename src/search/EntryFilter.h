#pragma once
// Which entries a search passes over, with everything below them, as a file
// system over another: an entry these rules pass over is marked hidden
// (DirEntry::isHidden, which the walk and the read-ahead drop, opening
// nothing below it); an entry they keep is not, whatever the file system
// below said. Streams opened through it know their path below the folder
// searched, for the patterns that name one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/EntryGlob.h"

namespace spanwick {

struct EntryRules {
  // Hidden entries searched too (on POSIX names beginning with ".", on
  // Windows the hidden and system attributes); else passed over.
  bool hidden = false;
  // Entries passed over wherever they are, by name or by path (EntryGlob).
  std::vector<EntryGlob> excluded;
};

class FilteredFileSystem final : public os::FileSystem {
 public:
  FilteredFileSystem(os::FileSystem& inner, EntryRules rules);

  // Hidden entries passed over because they are hidden (not those an
  // exclusion passed over as well), from every thread that listed.
  std::uint64_t hiddenPassedOver() const { return hiddenPassedOver_.load(std::memory_order_relaxed); }

  std::unique_ptr<os::DirectoryStream> openDirectory(const std::string& path, int& error) override;
  std::unique_ptr<os::DirectoryStream> openWalkStart(const std::string& path, os::Mounts mounts,
                                                     int& error) override;
  std::unique_ptr<os::DirectoryStream> openSubdirectory(os::DirectoryStream& parent,
                                                        std::string_view name, int& error) override;
  std::unique_ptr<os::DirectoryStream> openSubdirectoryInPlace(os::DirectoryStream& parent,
                                                               std::string_view name,
                                                               int& error) override;
  std::unique_ptr<os::DirectoryStream> resume(std::unique_ptr<os::DirectoryStream> stream) override;
  bool isDirectory(const std::string& path) override { return inner_.isDirectory(path); }
  bool isSlowToList(const std::string& path) override { return inner_.isSlowToList(path); }
  std::vector<std::string> slowToListMountsBelow(const std::string& path) override {
    return inner_.slowToListMountsBelow(path);
  }
  bool seeksAreSlow(const std::string& path) override { return inner_.seeksAreSlow(path); }

 private:
  class Stream;
  friend class Stream;
  std::unique_ptr<os::DirectoryStream> wrap(std::unique_ptr<os::DirectoryStream> inner,
                                            std::string relativePath);
  std::unique_ptr<os::DirectoryStream> openBelow(os::DirectoryStream& parent, std::string_view name,
                                                 int& error, bool inPlace);
  // Applies the rules to `entry` of the directory at `relativePath`.
  void filter(os::DirEntry& entry, const std::string& relativePath, std::string& scratch);

  os::FileSystem& inner_;
  const EntryRules rules_;
  std::atomic<std::uint64_t> hiddenPassedOver_{0};
};

}  // namespace spanwick
