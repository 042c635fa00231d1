// The search's entry rules as a file system over another: hidden entries
// searched or passed over (and counted), exclusions by name and by path,
// whatever reads the directories (the walk alone or a read-ahead), and
// nothing ever opened below what is passed over.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "search/EntryFilter.h"
#include "search/Search.h"
#include "support/FakeFileSystem.h"
#include "support/Paths.h"

namespace spanwick {
namespace {

using test::dir;
using test::file;

// Every path the walk reports (threshold 0), below the start, with "/".
class Paths final : public WalkObserver {
 public:
  explicit Paths(std::string start) : start_(directoryPrefix(start)) {}
  std::vector<std::string> found;
  std::vector<std::string> notRead;
  void pump() override {}
  bool cancelRequested() override { return false; }
  void cancelSeen() override {}
  std::int64_t threshold() override { return 0; }
  void enteringDirectory(std::string_view) override {}
  void report(std::string_view prefix, std::uint64_t, std::string_view name, std::int64_t) override {
    std::string path = std::string(prefix.substr(start_.size())) + std::string(name);
    std::replace(path.begin(), path.end(), os::kPathSeparator, '/');
    found.push_back(path);
  }
  void enumerationClosed() override {}
  void directoryNotRead(std::string_view path) override { notRead.emplace_back(path); }
  void mountNotEntered(std::string_view, NotEntered) override {}

 private:
  std::string start_;
};

test::FakeNode tree() {
  return dir("t", {
                      dir(".git", {dir("refs", {file("HEAD")})}),
                      file(".env"),
                      dir("app", {dir("node_modules", {dir("pkg", {file("index.js")})}),
                                  file("~$Budget.docx"), file("Budget.docx"),
                                  dir("build", {file("out.o")})}),
                      dir("build", {file("keep.o")}),
                      [] {
                        auto node = file("system-file");
                        node.hidden = true;  // hidden whatever its name
                        return node;
                      }(),
                  });
}

TEST(EntryFilter, HiddenAndExcludedEntriesArePassedOverWithAllBelowThem) {
  struct Case {
    const char* what;
    bool hidden;
    std::vector<std::string> excluded;
    std::set<std::string> found;
    std::uint64_t hiddenPassedOver;
    // Folders passed over: never opened, by the walk nor by a reader ahead.
    std::set<std::string> neverOpened;
  };
  const std::set<std::string> plain = {"app/node_modules/pkg/index.js", "app/node_modules/pkg",
                                       "app/node_modules", "app/~$Budget.docx", "app/Budget.docx",
                                       "app/build/out.o", "app/build", "app", "build/keep.o", "build"};
  std::set<std::string> withHidden = plain;
  withHidden.insert({".git/refs/HEAD", ".git/refs", ".git", ".env", "system-file"});
  const Case cases[] = {
      {"as the window: hidden passed over", false, {}, plain, 3, {".git", "refs"}},
      {"-H", true, {}, withHidden, 0, {}},
      {"-E by name",
       false,
       {"node_modules", "~$*.docx"},
       {"app/Budget.docx", "app/build/out.o", "app/build", "app", "build/keep.o", "build"},
       3,
       {"node_modules", "pkg"}},
      {"-E by path: only the top build",
       false,
       {"/build"},
       {"app/node_modules/pkg/index.js", "app/node_modules/pkg", "app/node_modules", "app/~$Budget.docx",
        "app/Budget.docx", "app/build/out.o", "app/build", "app"},
       3,
       {}},
      {"-E app/build", false, {"app/build"}, [&] {
         auto s = plain;
         s.erase("app/build/out.o");
         s.erase("app/build");
         return s;
       }(), 3, {}},
      // An entry both hidden and excluded counts as excluded only.
      {"-E .git without -H", false, {".git"}, plain, 2, {".git", "refs"}},
      {"-H -E .git", true, {".git"}, [&] {
         auto s = withHidden;
         for (const char* p : {".git/refs/HEAD", ".git/refs", ".git"}) s.erase(p);
         return s;
       }(), 0, {".git", "refs"}},
  };
  using Mode = SearchOptions::ReadAheadMode;
  for (const Case& c : cases) {
    for (const Mode mode : {Mode::Never, Mode::Always}) {
      SCOPED_TRACE(std::string(c.what) + (mode == Mode::Always ? ", read ahead" : ", walked alone"));
      test::FakeFileSystem fs;
      fs.mount("/t", tree());
      std::mutex openedMutex;
      std::set<std::string> opened;
      fs.beforeOpen = [&](const std::string& name) {
        std::lock_guard lock(openedMutex);
        opened.insert(name);
      };
      EntryRules rules;
      rules.hidden = c.hidden;
      for (const std::string& pattern : c.excluded) rules.excluded.emplace_back(pattern);
      FilteredFileSystem filtered(fs, std::move(rules));
      Paths paths(test::nativePath("/t"));
      SearchOptions options;
      options.readAhead = mode;
      searchTree(filtered, test::nativePath("/t"), paths, options);
      EXPECT_EQ(std::set<std::string>(paths.found.begin(), paths.found.end()), c.found);
      EXPECT_EQ(paths.found.size(), c.found.size());
      EXPECT_EQ(paths.notRead, std::vector<std::string>{});
      for (const std::string& name : c.neverOpened) EXPECT_EQ(opened.count(name), 0u) << name;
      // The build folders (one of them passed over by path in some cases)
      // tell that the rest was read.
      EXPECT_EQ(opened.count("app"), 1u);
      EXPECT_EQ(filtered.hiddenPassedOver(), c.hiddenPassedOver);
    }
  }
}

// The search asks the file system how to read it (a share below the start
// is read ahead from its first folder): the filter must answer as the one
// below it does, or the scan would read every share as a local disk.
TEST(EntryFilter, HowToReadIsAskedOfTheFileSystemBelow) {
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow);
    test::FakeFileSystem fs;
    fs.mount("/t", tree());
    fs.slowToList = slow;
    fs.slowSeeks = slow;
    if (slow) fs.slowMounts = {"/t/app", "/t/build"};
    FilteredFileSystem filtered(fs, EntryRules{});
    const std::string start = test::nativePath("/t");
    EXPECT_EQ(filtered.isSlowToList(start), slow);
    EXPECT_EQ(filtered.seeksAreSlow(start), slow);
    EXPECT_EQ(filtered.slowToListMountsBelow(start), fs.slowToListMountsBelow(start));
    EXPECT_EQ(filtered.slowToListMountsBelow(start).size(), slow ? 2u : 0u);
  }
}

}  // namespace
}  // namespace spanwick
