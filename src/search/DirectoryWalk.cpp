#include "search/DirectoryWalk.h"

#include <memory>
#include <vector>

#include "platform/os/NarrowText.h"

namespace spanwick {
namespace {

std::uint64_t nextDirectoryKey() {
  static std::uint64_t key = 0;
  return ++key;
}

// One open directory of the walk. The path buffer holds, for every level,
// its prefix followed by the name of the entry it is looking at, so the
// name of a level's current entry is always the tail of its part of the path.
struct Level {
  std::unique_ptr<os::DirectoryStream> stream;
  std::uint64_t key;
  std::size_t prefixBytes;
  std::int64_t prefixUnits;
  std::int64_t nameUnits = 0;
  bool isDirectory = false;
  bool isDot = false;
};

class Walk {
 public:
  Walk(os::FileSystem& fs, WalkObserver& observer, os::Mounts mounts)
      : fs_(fs), observer_(observer), mounts_(mounts) {}

  void run(std::string_view root) {
    root_ = root;
    path_ = directoryPrefix(root);
    int error = 0;
    auto stream = fs_.openWalkStart(path_, mounts_, error);
    if (!stream) {
      if (error == os::kErrorDidNotAnswer)
        observer_.directoryDidNotAnswer(root);
      else if (error != os::kErrorOtherFileSystem && error != os::kErrorWaitGivenUp)
        observer_.directoryNotRead(root);
      return;
    }
    if (!push(std::move(stream), static_cast<std::int64_t>(os::utf16Length(path_)))) return;
    try {
      loop();
    } catch (...) {
      // Every level closes its enumeration as the error passes.
      while (!levels_.empty()) close();
      throw;
    }
  }

 private:
  // Makes `stream` the deepest level when it lists an entry that passes the
  // filter; otherwise it is released without counting as a close.
  bool push(std::unique_ptr<os::DirectoryStream> stream, std::int64_t prefixUnits) {
    levels_.push_back(Level{std::move(stream), nextDirectoryKey(), path_.size(), prefixUnits});
    if (fetch()) return true;
    levels_.pop_back();
    return false;
  }

  // Tells the deepest level's listing if it broke off rather than ended.
  void tellIfBrokenOff(const Level& level) {
    const int error = level.stream->error();
    if (error == 0 || error == os::kErrorWaitGivenUp) return;
    const std::string_view path =
        levels_.size() == 1 ? root_ : std::string_view(path_).substr(0, level.prefixBytes - 1);
    if (error == os::kErrorDidNotAnswer)
      observer_.directoryDidNotAnswer(path);
    else
      observer_.listingBrokeOff(path, error);
  }

  // Moves the deepest level to its next entry that passes the filter.
  bool fetch() {
    Level& level = levels_.back();
    os::DirEntry entry;
    while (level.stream->next(entry)) {
      if (entry.isHidden) continue;
      path_.resize(level.prefixBytes);
      path_.append(entry.name);
      level.nameUnits = static_cast<std::int64_t>(os::utf16Length(entry.name));
      level.isDirectory = entry.isDirectory;
      level.isDot = os::isDotName(entry.name);
      return true;
    }
    tellIfBrokenOff(level);
    return false;
  }

  // Closes the deepest level; the path goes back to its parent's entry.
  void close() {
    const std::size_t prefixBytes = levels_.back().prefixBytes;
    levels_.pop_back();
    if (!levels_.empty()) path_.resize(prefixBytes - 1);
    observer_.enumerationClosed();
  }

  void loop() {
    bool backFromSubdirectory = false;
    while (!levels_.empty()) {
      if (!backFromSubdirectory) {
        observer_.pump();
        if (observer_.cancelRequested()) {
          observer_.cancelSeen();
          close();
          backFromSubdirectory = true;
          continue;
        }
        if (enterCurrent()) continue;
      }
      Level& level = levels_.back();
      if (backFromSubdirectory) level.stream = fs_.resume(std::move(level.stream));
      backFromSubdirectory = false;
      if (!level.isDot) {
        const std::int64_t units = level.prefixUnits + level.nameUnits;
        if (units > observer_.threshold()) {
          const std::string_view prefix(path_.data(), level.prefixBytes);
          const std::string_view name(path_.data() + level.prefixBytes,
                                      path_.size() - level.prefixBytes);
          observer_.report(prefix, level.key, name, units);
        }
      }
      if (!fetch()) {
        close();
        backFromSubdirectory = true;
      }
    }
  }

  // Enters the current entry when it is a directory; true when the walk now
  // stands at the first entry of that directory.
  bool enterCurrent() {
    Level& level = levels_.back();
    if (!level.isDirectory || level.isDot) return false;
    observer_.enteringDirectory(path_);
    const std::size_t nameOffset = level.prefixBytes;
    int error = 0;
    auto stream = fs_.openSubdirectory(
        *level.stream, std::string_view(path_).substr(nameOffset), error);
    if (!stream) {
      notEntered(error);
      return false;
    }
    const std::size_t entryEnd = path_.size();
    const std::int64_t units = level.prefixUnits + level.nameUnits + 1;
    path_.push_back(os::kPathSeparator);
    if (push(std::move(stream), units)) return true;
    path_.resize(entryEnd);
    return false;
  }

  // Tells why the directory at the end of the path was not entered.
  void notEntered(int error) {
    switch (error) {
      case os::kErrorVirtualFileSystem:
      case os::kErrorWaitGivenUp:
        return;
      case os::kErrorDidNotAnswer:
        observer_.directoryDidNotAnswer(path_);
        return;
      case os::kErrorOtherFileSystem:
        observer_.mountNotEntered(path_, NotEntered::OtherFileSystem);
        return;
      case os::kErrorFileSystemLoop:
        observer_.mountNotEntered(path_, NotEntered::FileSystemLoop);
        return;
      default:
        observer_.directoryNotRead(path_);
    }
  }

  os::FileSystem& fs_;
  WalkObserver& observer_;
  std::string_view root_;
  const os::Mounts mounts_;
  std::string path_;
  std::vector<Level> levels_;
};

}  // namespace

std::string directoryPrefix(std::string_view path) {
  std::string prefix(path);
  if (prefix.empty() || prefix.back() != os::kPathSeparator) prefix.push_back(os::kPathSeparator);
  return prefix;
}

void walkTree(os::FileSystem& fs, std::string_view root, WalkObserver& observer, os::Mounts mounts) {
  Walk(fs, observer, mounts).run(root);
}

}  // namespace spanwick
