#pragma once
// A file system declared as data: entries listed in the order given, with
// chosen failures. Tests of the walk use it where order or failure is the
// point; real trees cover the POSIX layer.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/readahead/ReadAhead.h"
#include "support/Paths.h"

namespace spanwick::test {

struct FakeNode {
  std::string name;
  bool isDirectory = false;
  std::vector<FakeNode> children;
  bool openFails = false;       // the directory cannot be listed: opening it gives
  int openError = EACCES;       // this error (no access unless told otherwise)
  int errorAfter = -1;          // reading fails after this many entries
  bool listsDots = true;        // "." and ".." come first, as Linux lists them
  bool hidden = false;          // hidden whatever its name
  // Another file system is mounted here: a walk that keeps to its start's
  // own (os::Mounts::StartsOwn) is refused it with kErrorOtherFileSystem,
  // and so is one that keeps to its device (os::Mounts::SameDevice) unless
  // it is on the same device (a bind mount of the same file system).
  bool mountPoint = false;
  bool sameDevice = false;
};

inline FakeNode file(std::string name) {
  FakeNode node;
  node.name = std::move(name);
  return node;
}

inline FakeNode dir(std::string name, std::vector<FakeNode> children = {}) {
  FakeNode node;
  node.name = std::move(name);
  node.isDirectory = true;
  node.children = std::move(children);
  return node;
}

inline FakeNode unreadable(FakeNode node) {
  node.openFails = true;
  return node;
}

// Opening the directory fails with `error`: ENOENT (gone), ENAMETOOLONG,
// os::kErrorOtherFileSystem (on another file system), ...
inline FakeNode failingToOpen(int error, FakeNode node) {
  node.openFails = true;
  node.openError = error;
  return node;
}

inline FakeNode mounted(FakeNode node) {
  node.mountPoint = true;
  return node;
}

// A folder of the same file system mounted again here (a bind mount).
inline FakeNode boundFromSameDevice(FakeNode node) {
  node.mountPoint = true;
  node.sameDevice = true;
  return node;
}

inline FakeNode failingAfter(int entries, FakeNode node) {
  node.errorAfter = entries;
  return node;
}

// Opens and reads may come from the read-ahead's threads: the counts are
// atomic, the hooks are called on the thread that opens or reads.
class FakeFileSystem : public os::FileSystem {
 public:
  // The read-ahead's workers may still be in a call of this file system
  // after the walk: it goes only when they have ended.
  ~FakeFileSystem() override { ReadAhead::finishStoppedWorkers(); }

  // `root` is found at `path` (written with "/", as a walk's start is given).
  void mount(const std::string& path, FakeNode root) { roots_[nativePath(path)] = std::move(root); }

  int openCount() const { return opens_; }
  int openNow() const { return openNow_; }
  int mostOpenAtOnce() const { return mostOpen_; }
  // Entries the streams gave, hidden ones included.
  int entriesGiven() const { return given_; }
  // The threads that opened directories.
  std::set<std::thread::id> openingThreads() const {
    std::lock_guard lock(threadsMutex_);
    return openingThreads_;
  }

  // Called before a directory is opened (it may block or throw), with the
  // directory's name (a start: its path as mounted).
  std::function<void(const std::string& name)> beforeOpen;
  // Called before isDirectory answers (it may block), with the path asked.
  std::function<void(const std::string& path)> beforeIsDirectory;
  // Called before a stream gives its entry number `index` (from 0, "." and
  // ".." included), with the directory's name.
  std::function<void(const std::string& name, std::size_t index)> beforeNext;
  // Entries one call into the file system lists: with 1, every next() is
  // such a call; with more, next() answers from the last call's entries
  // (hasBuffered) until they are used up. beforeNext runs at every entry.
  std::size_t entriesPerCall = 1;
  // What isSlowToList and seeksAreSlow answer.
  bool slowToList = false;
  bool slowSeeks = false;
  // What slowToListMountsBelow answers (paths written with "/").
  std::vector<std::string> slowMounts;

  // The rule of every walk started, in order.
  std::vector<os::Mounts> startsMounts() const {
    std::lock_guard lock(threadsMutex_);
    return startsMounts_;
  }

  std::unique_ptr<os::DirectoryStream> openDirectory(const std::string& path, int& error) override {
    return openWalkStart(path, os::Mounts::StartsOwn, error);
  }

  std::unique_ptr<os::DirectoryStream> openWalkStart(const std::string& path, os::Mounts mounts,
                                                     int& error) override {
    {
      std::lock_guard lock(threadsMutex_);
      startsMounts_.push_back(mounts);
    }
    std::string key = path;
    if (key.size() > 1 && key.back() == os::kPathSeparator) key.pop_back();
    auto it = roots_.find(key);
    if (it != roots_.end()) return open(it->second, mounts, error);
    // A path below a root (a start opened by its path deeper down), name by
    // name from the root.
    for (auto& [rootPath, rootNode] : roots_) {
      const std::string prefix = rootPath + os::kPathSeparator;
      if (key.rfind(prefix, 0) != 0) continue;
      FakeNode* node = &rootNode;
      std::string_view rest = std::string_view(key).substr(prefix.size());
      while (node && !rest.empty()) {
        const std::size_t sep = rest.find(os::kPathSeparator);
        const std::string_view name = rest.substr(0, sep);
        rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
        FakeNode* next = nullptr;
        for (FakeNode& child : node->children)
          if (child.name == name) next = &child;
        node = next;
      }
      if (node) return open(*node, mounts, error);
    }
    error = ENOENT;
    return nullptr;
  }

  std::unique_ptr<os::DirectoryStream> openSubdirectory(os::DirectoryStream& parent,
                                                        std::string_view name,
                                                        int& error) override {
    auto& stream = static_cast<Stream&>(parent);
    for (FakeNode& child : stream.node->children) {
      if (child.name != name) continue;
      if (child.mountPoint && (stream.mounts == os::Mounts::StartsOwn ||
                               (stream.mounts == os::Mounts::SameDevice && !child.sameDevice))) {
        error = os::kErrorOtherFileSystem;
        return nullptr;
      }
      return open(child, stream.mounts, error);
    }
    error = ENOENT;
    return nullptr;
  }

  bool isDirectory(const std::string& path) override {
    if (beforeIsDirectory) beforeIsDirectory(path);
    std::string key = path;
    if (key.size() > 1 && key.back() == os::kPathSeparator) key.pop_back();
    const bool found = roots_.count(key) > 0;
    // The last touch of this object: a thread asked aside may outlive the
    // caller's wait, and the test waits for this.
    ++isDirectoryAnswers_;
    return found;
  }
  int isDirectoryAnswers() const { return isDirectoryAnswers_; }

  bool isSlowToList(const std::string&) override { return slowToList; }
  bool seeksAreSlow(const std::string&) override { return slowSeeks; }
  std::vector<std::string> slowToListMountsBelow(const std::string&) override {
    std::vector<std::string> out;
    for (const std::string& path : slowMounts) out.push_back(nativePath(path));
    return out;
  }

 private:
  struct Stream final : os::DirectoryStream {
    Stream(FakeFileSystem& fs, FakeNode& n, os::Mounts m) : owner(fs), node(&n), mounts(m) {
      if (n.listsDots) {
        names.push_back({".", true, false});
        names.push_back({"..", true, false});
      }
      for (const FakeNode& child : n.children)
        names.push_back({child.name, child.isDirectory,
                         child.hidden || (child.name.size() > 0 && child.name[0] == '.' &&
                                          child.name != "." && child.name != "..")});
      ++owner.openNow_;
    }
    ~Stream() override { --owner.openNow_; }
    bool next(os::DirEntry& entry) override {
      if (node->errorAfter >= 0 && given == static_cast<std::size_t>(node->errorAfter)) {
        err = EIO;
        return false;
      }
      if (given >= names.size()) return false;
      if (owner.beforeNext) owner.beforeNext(node->name, given);
      ++owner.given_;
      const Name& n = names[given++];
      entry.name = n.name;
      entry.isDirectory = n.isDirectory;
      entry.isHidden = n.isHidden;
      return true;
    }
    int error() const override { return err; }
    bool hasBuffered() const override {
      const std::size_t perCall = owner.entriesPerCall;
      return perCall > 1 && given % perCall != 0 && given < names.size() &&
             (node->errorAfter < 0 || given != static_cast<std::size_t>(node->errorAfter));
    }

    struct Name {
      std::string name;
      bool isDirectory;
      bool isHidden;
    };
    FakeFileSystem& owner;
    FakeNode* node;
    os::Mounts mounts;
    std::vector<Name> names;
    std::size_t given = 0;
    int err = 0;
  };

  std::unique_ptr<os::DirectoryStream> open(FakeNode& node, os::Mounts mounts, int& error) {
    if (!node.isDirectory) {
      error = ENOTDIR;
      return nullptr;
    }
    if (beforeOpen) beforeOpen(node.name);
    if (node.openFails) {
      error = node.openError;
      return nullptr;
    }
    ++opens_;
    {
      std::lock_guard lock(threadsMutex_);
      openingThreads_.insert(std::this_thread::get_id());
    }
    auto stream = std::make_unique<Stream>(*this, node, mounts);
    const int open = openNow_.load();
    int most = mostOpen_.load();
    while (open > most && !mostOpen_.compare_exchange_weak(most, open)) {
    }
    return stream;
  }

  std::map<std::string, FakeNode> roots_;
  // Counted from the read-ahead's threads too.
  std::atomic<int> opens_ = 0;
  std::atomic<int> openNow_ = 0;
  std::atomic<int> mostOpen_ = 0;
  std::atomic<int> given_ = 0;
  std::atomic<int> isDirectoryAnswers_ = 0;
  mutable std::mutex threadsMutex_;
  std::set<std::thread::id> openingThreads_;
  std::vector<os::Mounts> startsMounts_;
};

}  // namespace spanwick::test
