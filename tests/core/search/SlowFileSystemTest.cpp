// A search over file systems slow to list: a share typed as the start, or
// mounted below a local folder. The walk's calls must be those of the walk
// that reads one directory at a time, whichever rule reads each file system;
// the share's directories are opened and listed by workers only, never by
// the walk's thread; and a directory that does not answer is passed over
// after the time allowed (on a scripted clock), or when the walk is asked to
// stop, with the rest of the tree walked exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "search/Search.h"
#include "search/readahead/ReadAhead.h"
#include "support/FakeFileSystem.h"
#include "support/HoldingGate.h"
#include "support/Paths.h"
#include "support/WalkTranscript.h"

namespace spanwick {
namespace {

using test::dir;
using test::FakeFileSystem;
using test::FakeNode;
using test::file;
using test::mounted;
using test::nativePath;
using test::Transcript;

using Events = std::vector<std::string>;

using Gate = test::HoldingGate;
using test::withinDeadline;


std::string diff(const Events& expected, const Events& actual) {
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  std::string out = "first difference at call " + std::to_string(i) + ": one at a time ";
  out += i < expected.size() ? "\"" + expected[i] + "\"" : "(ended)";
  out += ", searched ";
  out += i < actual.size() ? "\"" + actual[i] + "\"" : "(ended)";
  return out;
}

Events oneAtATime(FakeFileSystem& fs, Transcript t) {
  walkTree(fs, nativePath("/t"), t, os::Mounts::All);
  return t.events;
}

// Whether a directory lies on one of the shares of shareTree().
bool onAShare(const std::string& name) { return name.rfind("s-", 0) == 0 || name.rfind("share", 0) == 0; }

std::vector<FakeNode> shareContents(const std::string& tag) {
  std::vector<FakeNode> wide;
  for (int i = 0; i < 30; ++i)
    wide.push_back(i % 4 == 0 ? dir("s-" + tag + "w" + std::to_string(i), {file("x")}) : file("f" + std::to_string(i)));
  return {dir("s-" + tag + "1", {file("f"), dir("s-" + tag + "2", {file("g"), dir("s-" + tag + "3")})}),
          dir("s-" + tag + "wide", wide),
          test::unreadable(dir("s-" + tag + "locked", {file("never")})),
          test::failingAfter(3, dir("s-" + tag + "breaks", {file("one"), file("two")})),
          file("on-the-share")};
}

// Local folders around two shares, one mounted right below the start, the
// other deeper, each holding folders deep and wide, one that cannot be read
// and one whose listing breaks off.
FakeNode shareTree() {
  return dir("t", {
      dir("a", {file("x"), dir("b", {file("y")})}),
      mounted(dir("share", shareContents("1"))),
      dir("c", {file("z")}),
      dir("deep", {dir("inner", {mounted(dir("share2", shareContents("2"))), file("after")})}),
      file("last"),
  });
}
const std::vector<std::string> kShareMounts = {"/t/share", "/t/deep/inner/share2"};

// Records, on whichever thread calls, which directories of the shares the
// walk's own thread opened or listed.
struct ThreadsOfTheShares {
  std::mutex mutex;
  std::thread::id walker;
  std::vector<std::string> byTheWalk;

  void watch(FakeFileSystem& fs) {
    fs.beforeOpen = [this](const std::string& name) { note("open " + name, name); };
    fs.beforeNext = [this](const std::string& name, std::size_t) { note("list " + name, name); };
  }
  void note(const std::string& what, const std::string& name) {
    if (!onAShare(name) || std::this_thread::get_id() != walker) return;
    std::lock_guard lock(mutex);
    byTheWalk.push_back(what);
  }
};

TEST(SlowFileSystems, ASharedMountedBelowALocalFolderIsReadAheadByItsOwnRule) {
  struct Case {
    const char* name;
    SearchOptions::ReadAheadMode mode;
  };
  const Case cases[] = {
      {"local folders read alone, shares ahead", SearchOptions::ReadAheadMode::WhereSlowToList},
      {"local folders by their governor, shares by theirs", SearchOptions::ReadAheadMode::Measured},
  };
  FakeFileSystem probe;
  probe.mount("/t", shareTree());
  const Events all = oneAtATime(probe, Transcript{});
  const int pumps = static_cast<int>(std::count(all.begin(), all.end(), "pump"));
  ASSERT_GT(pumps, 50);
  for (const Case& c : cases) {
    for (int cancelAt = 0; cancelAt <= pumps; cancelAt += 3) {
      SCOPED_TRACE(std::string(c.name) + ", cancel at pump " + std::to_string(cancelAt));
      FakeFileSystem reference, fs;
      reference.mount("/t", shareTree());
      fs.mount("/t", shareTree());
      fs.slowMounts = kShareMounts;
      ThreadsOfTheShares threads;
      threads.watch(fs);
      Transcript t;
      t.cancelAtPump = cancelAt;
      const Events expected = oneAtATime(reference, t);
      SearchOptions options;
      options.readAhead = c.mode;
      options.mounts = os::Mounts::All;
      options.governor.maxWorkers = 4;
      std::vector<int> asked;
      options.finished = [&](ReadAhead& ahead) {
        for (const ReadAhead::SwitchPoint& s : ahead.switches()) asked.push_back(s.workers);
      };
      withinDeadline([&] {
        threads.walker = std::this_thread::get_id();
        searchTree(fs, nativePath("/t"), t, options);
      });
      ReadAhead::finishStoppedWorkers();
      ASSERT_EQ(expected, t.events) << diff(expected, t.events);
      EXPECT_EQ(threads.byTheWalk, std::vector<std::string>{}) << "the walk's thread read a share itself";
      EXPECT_EQ(fs.openNow(), 0);
      if (cancelAt == 0) {
        // Read ahead from the first directory of each share, by the
        // share's workers (its governor's: every worker a share may have,
        // first); the local folders by themselves again after it (a tree
        // this small never reaches the local governor's first change).
        const int share = c.mode == SearchOptions::ReadAheadMode::Measured ? kMostShareWorkers : kShareLimits.workers;
        EXPECT_EQ(asked, (std::vector<int>{share, 0, share}));
      }
    }
  }
}

// A scripted clock that moves only while the walk waits for the directory
// it stands in front of, `silent`: each wait that the observer is told of
// is 10 s more.
struct SilentFolder {
  std::string path;  // as the transcript writes it
  std::atomic<std::int64_t> now{0};
  bool walkAtIt = false;

  // Time moves only while the walk waits at the folder and the call that
  // does not answer is really stuck in `gate`: a worker slow to be
  // scheduled (a loaded machine) is not taken for a silent server.
  void watch(Transcript& t, const Gate& gate) {
    t.atEnter = [this](const std::string& entered) { walkAtIt = entered == path; };
    t.atWait = [this, &t, &gate] {
      const bool toldAlready = !t.events.empty() && t.events.back().rfind("did not answer", 0) == 0;
      if (walkAtIt && gate.entered() && !toldAlready) now += 10'000'000'000;
      return false;
    };
  }
};

FakeNode silentTree(bool mountedBelow) {
  std::vector<FakeNode> share = {dir("s-a", {file("x1"), dir("s-a2", {file("x2")})}),
                                 dir("silent", {file("p"), file("q"), file("r"), file("s")}),
                                 dir("s-b", {file("y")}), file("w")};
  if (!mountedBelow) return dir("t", share);
  return dir("t", {dir("a", {file("k")}), mounted(dir("share", share)), dir("b", {file("m")})});
}

void silence(FakeNode& node, const std::function<void(FakeNode&)>& how) {
  if (node.name == "silent") how(node);
  for (FakeNode& child : node.children) silence(child, how);
}

TEST(SlowFileSystems, AFolderThatDoesNotAnswerIsPassedOverAfterTheTimeout) {
  struct Case {
    const char* name;
    bool mountedBelow;
    bool listing;  // its listing stops answering after three entries, else its open never answers
  };
  const Case cases[] = {
      {"share typed, open", false, false},
      {"share typed, listing", false, true},
      {"share below a local folder, open", true, false},
      {"share below a local folder, listing", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string silentPath = c.mountedBelow ? "/t/share/silent" : "/t/silent";
    // The reference: the same tree, the folder unreadable or breaking off
    // where it stops answering.
    FakeNode refused = silentTree(c.mountedBelow);
    silence(refused, [&](FakeNode& n) {
      if (c.listing)
        n.errorAfter = 3;
      else
        n.openFails = true;
    });
    FakeFileSystem reference;
    reference.mount("/t", refused);
    Events expected = oneAtATime(reference, Transcript{});
    for (std::string& e : expected)
      if (e == "not read " + silentPath || e.rfind("broke off " + silentPath + " ", 0) == 0)
        e = "did not answer " + silentPath;

    FakeFileSystem fs;
    fs.mount("/t", silentTree(c.mountedBelow));
    if (c.mountedBelow)
      fs.slowMounts = {"/t/share"};
    else
      fs.slowToList = true;
    Gate gate;
    if (c.listing)
      fs.beforeNext = [&](const std::string& name, std::size_t index) {
        if (name == "silent" && index == 3) gate.wait();
      };
    else
      fs.beforeOpen = [&](const std::string& name) {
        if (name == "silent") gate.wait();
      };
    SilentFolder silent;
    silent.path = silentPath;
    Transcript t;
    silent.watch(t, gate);
    SearchOptions options;
    options.mounts = os::Mounts::All;
    options.clock = [&silent] { return silent.now.load(); };
    options.answerTimeoutNs = 60'000'000'000;
    options.waitPeriod = std::chrono::milliseconds(1);
    withinDeadline([&] { searchTree(fs, nativePath("/t"), t, options); });
    EXPECT_EQ(expected, t.events) << diff(expected, t.events);
    EXPECT_GE(silent.now.load(), options.answerTimeoutNs) << "given up before its time";
    const std::vector<std::string> waiting = ReadAhead::stillWaitingFor();
    EXPECT_NE(std::find(waiting.begin(), waiting.end(), nativePath(silentPath)), waiting.end())
        << "the worker still in its call is named";
    gate.open();
    ReadAhead::finishStoppedWorkers();
    const std::vector<std::string> after = ReadAhead::stillWaitingFor();
    EXPECT_EQ(std::find(after.begin(), after.end(), nativePath(silentPath)), after.end());
    EXPECT_EQ(fs.openNow(), 0);
  }
}

// Cancel while the walk waits (the window's Cancel pressed inside the pump
// that waiting runs, Ctrl+C seen by the terminal program): the wait ends,
// and the walk ends as one-at-a-time does with the cancel right after that
// folder, here one that lists nothing.
TEST(SlowFileSystems, ACancelWhileTheWalkWaitsEndsTheWait) {
  for (const bool mountedBelow : {false, true}) {
    SCOPED_TRACE(mountedBelow ? "share below a local folder" : "share typed");
    const std::string silentPath = mountedBelow ? "/t/share/silent" : "/t/silent";
    FakeNode empty = silentTree(mountedBelow);
    silence(empty, [](FakeNode& n) {
      n.children.clear();
      n.listsDots = false;
    });
    Transcript reference;
    reference.atEnter = [&reference, &silentPath](const std::string& path) {
      if (path == silentPath) reference.cancelled = true;
    };
    FakeFileSystem one;
    one.mount("/t", empty);
    walkTree(one, nativePath("/t"), reference, os::Mounts::All);
    const Events expected = reference.events;

    FakeFileSystem fs;
    fs.mount("/t", silentTree(mountedBelow));
    if (mountedBelow)
      fs.slowMounts = {"/t/share"};
    else
      fs.slowToList = true;
    Gate gate;
    fs.beforeOpen = [&](const std::string& name) {
      if (name == "silent") gate.wait();
    };
    Transcript t;
    bool atSilent = false;
    t.atEnter = [&](const std::string& path) { atSilent = path == silentPath; };
    // Pressed while the walk waits for the folder that does not answer.
    t.atWait = [&] {
      if (atSilent) t.cancelled = true;
      return t.cancelled;
    };
    SearchOptions options;
    options.mounts = os::Mounts::All;
    options.answerTimeoutNs = 0;  // waited for for ever but for the cancel
    options.waitPeriod = std::chrono::milliseconds(1);
    withinDeadline([&] { searchTree(fs, nativePath("/t"), t, options); });
    EXPECT_EQ(expected, t.events) << diff(expected, t.events);
    gate.open();
    ReadAhead::finishStoppedWorkers();
    EXPECT_EQ(fs.openNow(), 0);
  }
}

}  // namespace
}  // namespace spanwick
