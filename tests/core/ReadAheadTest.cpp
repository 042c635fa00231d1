// The walk over directories read ahead by worker threads must look, to its
// observer, exactly like the walk that reads one directory at a time: the
// same calls in the same order, whatever the failures and wherever a
// cancel comes. Both are run over the same trees and their transcripts
// compared.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/DirectoryWalk.h"
#include "search/ReadAhead.h"
#include "support/FakeFileSystem.h"
#include "support/Paths.h"
#include "support/WalkTranscript.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/resource.h>

#include <map>
#include <set>

#include "platform/os/FileSystem.h"
#include "support/TempTree.h"
#endif

namespace spanwick {
namespace {

using test::dir;
using test::FakeFileSystem;
using test::FakeNode;
using test::file;
using test::nativePath;
using test::portablePath;
using test::Transcript;

using Events = std::vector<std::string>;

std::string diff(const Events& expected, const Events& actual) {
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  std::string out = "first difference at call " + std::to_string(i) + ": one at a time ";
  out += i < expected.size() ? "\"" + expected[i] + "\"" : "(ended)";
  out += ", read ahead ";
  out += i < actual.size() ? "\"" + actual[i] + "\"" : "(ended)";
  return out;
}

FakeNode hidden(FakeNode node) {
  node.hidden = true;
  return node;
}

FakeNode withoutDots(FakeNode node) {
  node.listsDots = false;
  return node;
}

// Directories deep and wide, listings that fail to open (no access, gone, a
// name refused, another file system) or break off, hidden directories with
// contents, a directory whose only entry is hidden.
FakeNode awkwardTree() {
  std::vector<FakeNode> wide;
  for (int i = 0; i < 40; ++i)
    wide.push_back(i % 3 == 0 ? dir("w" + std::to_string(i), {file("x")}) : file("f" + std::to_string(i)));
  return dir("t", {
      dir("a", {dir("b", {dir("c", {file("deep-file"), dir("d", {file("e")})})}), file("a1")}),
      test::unreadable(dir("locked", {file("never")})),
      dir("fails", {test::failingToOpen(ENOENT, dir("gone")),
                    dir("in", {test::failingToOpen(ENAMETOOLONG, dir("refused", {file("n")})),
                               file("after")}),
                    test::failingToOpen(os::kErrorOtherFileSystem, dir("mount", {file("m")}))}),
      hidden(dir("secret", {dir("below", {file("never-either")})})),
      dir(".dot-dir", {file("never-too")}),
      test::failingAfter(4, dir("breaks", {file("one"), dir("two", {file("in-two")}), file("three")})),
      withoutDots(dir("only-hidden", {file(".h")})),
      dir("empty"),
      dir("wide", wide),
      file("last"),
  });
}

struct Case {
  const char* name;
  ReadAheadLimits limits;
};

// Many workers, none (the walk reads everything itself, as after running out
// of descriptors), and bounds so tight that the workers stall on them and
// listings come in parts of a few entries.
const Case kCases[] = {
    {"four workers", {4, 128, 16 * 1024 * 1024, 1024 * 1024}},
    {"no workers", {0, 128, 16 * 1024 * 1024, 1024 * 1024}},
    {"tight bounds, small parts", {3, 2, 2048, 200}},
    {"one directory ahead", {2, 1, 1024 * 1024, 1024 * 1024}},
};

Events walkOneAtATime(FakeFileSystem& fs, Transcript t) {
  try {
    walkTree(fs, nativePath("/t"), t);
  } catch (const std::runtime_error&) {
    t.events.push_back("error passed");
  }
  return t.events;
}

Events walkAhead(FakeFileSystem& fs, const ReadAheadLimits& limits, Transcript t) {
  {
    ReadAhead ahead(fs, limits);
    try {
      walkTree(ahead, nativePath("/t"), t);
    } catch (const std::runtime_error&) {
      t.events.push_back("error passed");
    }
  }
  return t.events;
}

TEST(ReadAhead, SameCallsAsOneAtATimeOnAWholeWalk) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem sequential, ahead;
    sequential.mount("/t", awkwardTree());
    ahead.mount("/t", awkwardTree());
    const Events expected = walkOneAtATime(sequential, Transcript{});
    const Events actual = walkAhead(ahead, c.limits, Transcript{});
    EXPECT_EQ(expected, actual) << diff(expected, actual);
    // Folders that fail to open are told either way, another file system
    // not.
    Events notRead;
    for (const auto& e : actual)
      if (e.rfind("not read ", 0) == 0) notRead.push_back(e);
    EXPECT_EQ(notRead, (Events{"not read /t/locked", "not read /t/fails/gone",
                               "not read /t/fails/in/refused"}));
    // Exactly the directories the walk entered were opened: nothing hidden,
    // nothing twice.
    EXPECT_EQ(ahead.openCount(), sequential.openCount());
    EXPECT_EQ(ahead.openNow(), 0);
  }
}

TEST(ReadAhead, SameCallsWhereverACancelComes) {
  FakeFileSystem probe;
  probe.mount("/t", awkwardTree());
  const int pumps = [&] {
    Transcript t;
    walkTree(probe, nativePath("/t"), t);
    return t.pumps;
  }();
  ASSERT_GT(pumps, 50);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int at = 1; at <= pumps; ++at) {
      SCOPED_TRACE("cancel at pump " + std::to_string(at));
      FakeFileSystem sequential, ahead;
      sequential.mount("/t", awkwardTree());
      ahead.mount("/t", awkwardTree());
      Transcript t;
      t.cancelAtPump = at;
      const Events expected = walkOneAtATime(sequential, t);
      const Events actual = walkAhead(ahead, c.limits, t);
      ASSERT_EQ(expected, actual) << diff(expected, actual);
      ASSERT_EQ(ahead.openNow(), 0);
    }
  }
}

TEST(ReadAhead, SameCallsWhenAnErrorPassesThroughTheWalk) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int at : {1, 5, 9, 20, 40}) {
      SCOPED_TRACE("error at pump " + std::to_string(at));
      FakeFileSystem sequential, ahead;
      sequential.mount("/t", awkwardTree());
      ahead.mount("/t", awkwardTree());
      Transcript t;
      t.throwAtPump = at;
      const Events expected = walkOneAtATime(sequential, t);
      const Events actual = walkAhead(ahead, c.limits, t);
      ASSERT_EQ(expected, actual) << diff(expected, actual);
      EXPECT_EQ(expected.back(), "error passed");
      EXPECT_EQ(ahead.openNow(), 0);
    }
  }
}

TEST(ReadAhead, StartThatCannotBeListedIsToldAndGivesNothingElse) {
  FakeFileSystem fs;
  fs.mount("/t", test::unreadable(dir("t", {file("a")})));
  const Events events = walkAhead(fs, {}, Transcript{});
  EXPECT_EQ(events, Events{"not read /t"});
}

// The tight bound of one directory ahead still lets the walk through a
// chain far longer than the bound.
TEST(ReadAhead, ChainLongerThanTheBoundIsWalkedToItsEnd) {
  FakeNode chain = file("end-of-the-chain");
  for (int i = 0; i < 300; ++i) chain = dir("d", {std::move(chain)});
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {std::move(chain)}));
  Transcript t;
  t.limit = 600;
  const Events events = walkAhead(fs, {2, 1, 1024, 64}, t);
  ASSERT_FALSE(events.empty());
  int closes = 0;
  for (const auto& e : events) closes += e == "close";
  EXPECT_EQ(closes, 301);
  EXPECT_EQ(fs.openNow(), 0);
}

#ifndef _WIN32

int countIn(const char* folder) {
  int n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n - 1;  // the descriptor of the listing itself, for /proc/self/fd
}

int openDescriptors() { return countIn("/proc/self/fd"); }
int threads() { return countIn("/proc/self/task") + 1; }

// A real tree of directories three deep, files in each.
void makeTree(const test::TempTree& t) {
  for (int a = 0; a < 6; ++a) {
    const std::string da = "a" + std::to_string(a);
    t.makeDir(da);
    t.makeFile(da + "/file");
    for (int b = 0; b < 6; ++b) {
      const std::string db = da + "/b" + std::to_string(b);
      t.makeDir(db);
      for (int c = 0; c < 4; ++c) t.makeDir(db + "/c" + std::to_string(c));
      t.makeFile(db + "/c0/inner");
    }
  }
  t.makeDir(".hidden");
  t.makeFile(".hidden/inside");
}

Events walkReal(const std::string& root, Transcript t, int workers) {
  if (workers < 0) {
    walkTree(os::localFileSystem(), root, t);
  } else {
    ReadAhead ahead(os::localFileSystem(), {workers, 128, 16 * 1024 * 1024, 1024 * 1024});
    try {
      walkTree(ahead, root, t);
    } catch (const std::runtime_error&) {
      t.events.push_back("error passed");
    }
  }
  return t.events;
}

TEST(ReadAheadPosix, SameCallsAsOneAtATimeOnARealTree) {
  test::TempTree t;
  makeTree(t);
  for (int at : {0, 1, 30, 200, 400}) {
    SCOPED_TRACE("cancel at pump " + std::to_string(at));
    Transcript tr;
    tr.cancelAtPump = at;
    const Events expected = walkReal(t.root(), tr, -1);
    const Events actual = walkReal(t.root(), tr, 4);
    EXPECT_EQ(expected, actual) << diff(expected, actual);
  }
}

// Nothing of a search outlives it: no descriptor, no thread, whether it
// ended, was cancelled or had an error pass through it.
TEST(ReadAheadPosix, NoDescriptorOrThreadOutlivesTheWalk) {
  test::TempTree t;
  makeTree(t);
  const int descriptors = openDescriptors();
  const int threadsBefore = threads();
  struct Ending {
    const char* name;
    int cancelAt;
    int throwAt;
  };
  for (const Ending e : {Ending{"complete", 0, 0}, Ending{"cancel", 25, 0}, Ending{"error", 0, 25}}) {
    SCOPED_TRACE(e.name);
    Transcript tr;
    tr.cancelAtPump = e.cancelAt;
    tr.throwAtPump = e.throwAt;
    int threadsDuring = 0;
    tr.atPump = [&](int n) {
      if (n == 10) threadsDuring = threads();
    };
    walkReal(t.root(), tr, 4);
    EXPECT_EQ(threadsDuring, threadsBefore + 4);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(threads(), threadsBefore);
  }
}

// Directories removed and made while the walk runs, before it reaches
// them: every path reported existed before or after, once, and what was
// never touched is all found.
TEST(ReadAheadPosix, DirectoriesRemovedAndMadeDuringTheWalk) {
  test::TempTree t;
  makeTree(t);
  std::set<std::string> before, after;
  auto collect = [&](std::set<std::string>& into) {
    Transcript tr;
    tr.limit = 0;
    for (const auto& e : walkReal(t.root(), tr, -1))
      if (e.rfind("report ", 0) == 0) into.insert(e.substr(7, e.rfind(' ') - 7));
  };
  collect(before);
  const std::string root = portablePath(t.root());
  Transcript tr;
  tr.limit = 0;
  tr.atPump = [&](int n) {
    if (n != 3) return;
    // Early in the walk, in whatever order the system lists: some of it
    // may have been read ahead already, some not.
    std::system(("rm -rf '" + t.root() + "/a5' '" + t.root() + "/a4/b2'").c_str());
    t.makeDir("a3/new");
    t.makeFile("a3/new/made");
  };
  std::map<std::string, int> seen;
  for (const auto& e : walkReal(t.root(), tr, 4))
    if (e.rfind("report ", 0) == 0) ++seen[e.substr(7, e.rfind(' ') - 7)];
  collect(after);
  for (const auto& [path, times] : seen) {
    EXPECT_EQ(times, 1) << path;
    EXPECT_TRUE(before.count(path) || after.count(path)) << path;
  }
  for (const auto& path : after) {
    if (path.find("/a3/new") == std::string::npos) {
      EXPECT_EQ(seen.count(path), 1u) << path;
    }
  }
}

// Deeper than the descriptor limit: the workers run out, stop, and the walk
// finishes one directory at a time, closing and reopening ancestors.
TEST(ReadAheadPosix, TreeDeeperThanTheDescriptorLimitIsFoundCompletely) {
  test::TempTree t;
  const int depth = 1500;
  {
    std::string relative;
    for (int i = 0; i < depth; ++i) {
      relative += i ? "/d" : "d";
      t.makeDir(relative);
    }
  }
  struct rlimit saved;
  ::getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit low = saved;
  low.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  Transcript tr;
  tr.limit = 0;
  bool fellBack = false;
  {
    ReadAhead ahead(os::localFileSystem(), {4, 1024, 64 * 1024 * 1024, 1024 * 1024});
    walkTree(ahead, t.root(), tr);
    fellBack = ahead.fellBackToOneAtATime();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  int reports = 0, notRead = 0;
  for (const auto& e : tr.events) {
    reports += e.rfind("report ", 0) == 0;
    notRead += e.rfind("not read ", 0) == 0;
  }
  EXPECT_EQ(reports, depth);
  EXPECT_EQ(notRead, 0);  // running out of descriptors on the way is no folder not read
  EXPECT_TRUE(fellBack);
}

#endif

}  // namespace
}  // namespace spanwick
