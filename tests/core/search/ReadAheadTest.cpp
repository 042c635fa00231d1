// The walk over directories read ahead by worker threads must look, to its
// observer, exactly like the walk that reads one directory at a time: the
// same calls in the same order, whatever the failures and wherever a
// cancel comes. Both are run over the same trees and their transcripts
// compared.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/Search.h"
#include "search/readahead/ReadAhead.h"
#include "support/FakeFileSystem.h"
#include "support/HoldingGate.h"
#include "support/Paths.h"
#include "support/WalkTranscript.h"

#ifndef _WIN32
#include <dirent.h>
#include <sys/resource.h>


#include "platform/os/FileSystem.h"
#include "platform/os/posix/PosixFileSystem.h"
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
// listings come in parts of a few entries; with sixteen ahead, workers held
// at the bound wait until the walk has entered four more directories.
const Case kCases[] = {
    {"four workers", {4, 128, 16 * 1024 * 1024, 1024 * 1024}},
    {"no workers", {0, 128, 16 * 1024 * 1024, 1024 * 1024}},
    {"tight bounds, small parts", {3, 2, 2048, 200}},
    {"one directory ahead", {2, 1, 1024 * 1024, 1024 * 1024}},
    {"sixteen directories ahead", {2, 16, 16 * 1024 * 1024, 1024 * 1024}},
};

// A wake-up lost in the read-ahead shows as a walk that never ends: every
// walk over it here runs on a thread of its own, against a deadline.
using Gate = test::HoldingGate;
using test::withinDeadline;
constexpr auto kDeadline = test::kWalkDeadline;

// Waits, within the deadline, until `done`; false when it never came.
bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}


// The events of `walk` over /t, an error passing through it as one more.
template <class Walk>
Events eventsOf(Walk walk, FakeFileSystem& fs, Transcript t) {
  try {
    walk(fs, nativePath("/t"), t);
  } catch (const std::runtime_error&) {
    t.events.push_back("error passed");
  }
  return t.events;
}

// The oracle: the bare walk, one directory at a time.
Events walkOneAtATime(FakeFileSystem& fs, Transcript t) {
  return eventsOf([](auto& f, const std::string& root, Transcript& tr) { walkTree(f, root, tr); }, fs,
                  std::move(t));
}

// A search read ahead where the file system is slow to list, and only there.
Events searchWhereSlowToList(FakeFileSystem& fs, Transcript t) {
  return eventsOf(
      [](auto& f, const std::string& root, Transcript& tr) {
        SearchOptions options;
        options.readAhead = SearchOptions::ReadAheadMode::WhereSlowToList;
        searchTree(f, root, tr, options);
      },
      fs, std::move(t));
}

Events walkAhead(FakeFileSystem& fs, const ReadAheadLimits& limits, Transcript t,
                 const ReadAhead::ThreadStart& start = {}, int* started = nullptr) {
  withinDeadline([&] {
    ReadAhead ahead(fs, limits, start);
    if (started) *started = ahead.workersStarted();
    try {
      walkTree(ahead, nativePath("/t"), t);
    } catch (const std::runtime_error&) {
      t.events.push_back("error passed");
    }
  });
  ReadAhead::finishStoppedWorkers();
  return t.events;
}

// Entries listed by one call into the file system: one (every entry may
// wait, and is handed over as read when the walk waits), and several (the
// reader hands over before each call).
const std::size_t kEntriesPerCall[] = {1, 5};

// The pumps of a walk of awkwardTree().
int pumpsOfAwkwardTree() {
  FakeFileSystem probe;
  probe.mount("/t", awkwardTree());
  Transcript t;
  walkTree(probe, nativePath("/t"), t);
  return t.pumps;
}

// Options under which a measured search starts reading alone and its
// workers change only by hand (setReadingAhead, setWorkers), four at most;
// `readAhead` is the walk's once it starts.
SearchOptions turnedByHand(ReadAhead*& readAhead) {
  SearchOptions options;
  options.readAhead = SearchOptions::ReadAheadMode::Measured;
  options.governor.maxWorkers = 4;
  options.governor.seekHint = true;                     // reading alone first
  options.governor.windowDirectories = 1'000'000'000;  // never judges by itself
  options.started = [&readAhead](ReadAhead& ahead) { readAhead = &ahead; };
  return options;
}

// Whether a thread other than `walker` opened a directory of `fs`.
bool othersOpened(FakeFileSystem& fs, std::thread::id walker) {
  std::set<std::thread::id> others = fs.openingThreads();
  others.erase(walker);
  return !others.empty();
}

TEST(ReadAhead, SameCallsAsOneAtATimeOnAWholeWalk) {
  for (const Case& c : kCases)
  for (const std::size_t perCall : kEntriesPerCall) {
    SCOPED_TRACE(std::string(c.name) + ", entries per call " + std::to_string(perCall));
    FakeFileSystem sequential, ahead;
    sequential.mount("/t", awkwardTree());
    ahead.mount("/t", awkwardTree());
    ahead.entriesPerCall = perCall;
    const Events expected = walkOneAtATime(sequential, Transcript{});
    const Events actual = walkAhead(ahead, c.limits, Transcript{});
    EXPECT_EQ(expected, actual) << diff(expected, actual);
    // Folders that fail to open are told either way, another file system
    // not; and so is the listing that breaks off.
    Events notRead;
    for (const auto& e : actual)
      if (e.rfind("not read ", 0) == 0 || e.rfind("broke off ", 0) == 0) notRead.push_back(e);
    EXPECT_EQ(notRead, (Events{"not read /t/locked", "not read /t/fails/gone",
                               "not read /t/fails/in/refused",
                               "broke off /t/breaks " + std::to_string(EIO)}));
    // Exactly the directories the walk entered were opened: nothing hidden,
    // nothing twice.
    EXPECT_EQ(ahead.openCount(), sequential.openCount());
    EXPECT_EQ(ahead.openNow(), 0);
  }
}

TEST(ReadAhead, SameCallsWhereverACancelComes) {
  const int pumps = pumpsOfAwkwardTree();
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
  for (const Case& c : kCases)
  for (const std::size_t perCall : kEntriesPerCall) {
    SCOPED_TRACE(std::string(c.name) + ", entries per call " + std::to_string(perCall));
    for (int at : {1, 5, 9, 20, 40}) {
      SCOPED_TRACE("error at pump " + std::to_string(at));
      FakeFileSystem sequential, ahead;
      sequential.mount("/t", awkwardTree());
      ahead.mount("/t", awkwardTree());
      ahead.entriesPerCall = perCall;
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

// A file system that says it is slow to list is read ahead by other
// threads, any other (here) by the walk alone; the calls are the same.
TEST(ReadAhead, WalkReadsAheadWhereTheFileSystemIsSlowToList) {
  for (const bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "slow to list" : "not slow to list");
    FakeFileSystem reference, fs;
    reference.mount("/t", awkwardTree());
    fs.mount("/t", awkwardTree());
    fs.slowToList = slow;
    const Events expected = walkOneAtATime(reference, Transcript{});
    Events actual;
    std::thread::id walker;
    Transcript t;
    // Held at its first entry, the walk leaves the rest to the workers
    // (it reads itself only what nobody has started when it needs it).
    t.atPump = [&](int n) {
      if (n == 1 && slow) {
        EXPECT_TRUE(eventually([&] { return othersOpened(fs, walker); }));
      }
    };
    withinDeadline([&] {
      walker = std::this_thread::get_id();
      actual = searchWhereSlowToList(fs, t);
    });
    EXPECT_EQ(expected, actual) << diff(expected, actual);
    EXPECT_EQ(othersOpened(fs, walker), slow);
  }
}

std::system_error noThread() {
  return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// A thread or process limit met while the workers start: the search goes
// on with the workers there are, or with none, and gives every call.
TEST(ReadAhead, WorkersThatCannotBeStartedAreDoneWithout) {
  for (const int allowed : {0, 1, 4}) {
    for (const int cancelAt : {0, 3, 40, 90}) {
      SCOPED_TRACE(std::to_string(allowed) + " threads to be had, cancel at pump " +
                   std::to_string(cancelAt));
      FakeFileSystem sequential, ahead;
      sequential.mount("/t", awkwardTree());
      ahead.mount("/t", awkwardTree());
      Transcript t;
      t.cancelAtPump = cancelAt;
      int tries = 0;
      const ReadAhead::ThreadStart start = [&](std::function<void()> body) {
        if (++tries > allowed) throw noThread();
        return std::thread(std::move(body));
      };
      int started = -1;
      const Events expected = walkOneAtATime(sequential, t);
      const Events actual = walkAhead(ahead, {8, 128, 16 * 1024 * 1024, 1024 * 1024}, t, start, &started);
      EXPECT_EQ(expected, actual) << diff(expected, actual);
      EXPECT_EQ(started, allowed);
      EXPECT_EQ(tries, allowed + 1);  // no more tries after the first refusal
      EXPECT_EQ(ahead.openNow(), 0);
    }
  }
}

// Threads start as they are first asked for: none for a walk that reads
// alone, two when two are asked, more later. A limit met on the way leaves
// the workers there are, tells how many (setWorkers), and is not tried
// again when more are asked.
TEST(ReadAhead, WorkersStartAsTheyAreAskedFor) {
  for (const int allowed : {0, 3, 16}) {
    SCOPED_TRACE(std::to_string(allowed) + " threads to be had");
    FakeFileSystem sequential, ahead;
    sequential.mount("/t", awkwardTree());
    ahead.mount("/t", awkwardTree());
    int tries = 0;
    const ReadAhead::ThreadStart start = [&](std::function<void()> body) {
      if (++tries > allowed) throw noThread();
      return std::thread(std::move(body));
    };
    std::vector<int> startedAt;  // threads started, at pumps 1 (before any is asked), 5, 10, 20
    Transcript t;
    Events actual;
    withinDeadline([&] {
      ReadAhead readAhead(ahead, {8, 128, 16 * 1024 * 1024, 1024 * 1024}, start, 0);
      t.atPump = [&](int n) {
        if (n == 1) startedAt.push_back(readAhead.workersStarted());
        if (n == 5) startedAt.push_back(readAhead.setWorkers(2));
        if (n == 10) startedAt.push_back(readAhead.setWorkers(8));
        if (n == 20) startedAt.push_back(readAhead.setWorkers(8));
      };
      walkTree(readAhead, nativePath("/t"), t);
      actual = t.events;
    });
    ReadAhead::finishStoppedWorkers();
    const Events expected = walkOneAtATime(sequential, Transcript{});
    EXPECT_EQ(expected, actual) << diff(expected, actual);
    const std::vector<int> expectedStarted = {0, std::min(allowed, 2), std::min(allowed, 8), std::min(allowed, 8)};
    EXPECT_EQ(startedAt, expectedStarted);
    EXPECT_EQ(tries, std::min(allowed + 1, 8));  // none after the first refusal
    EXPECT_EQ(ahead.openNow(), 0);
  }
}

// An exception from the file system in a worker reaches the walk where the
// walk reading one directory at a time meets it: when it enters that
// directory, or after the entries listed before it.
TEST(ReadAhead, ExceptionInAWorkerReachesTheWalkWhereItWouldHave) {
  struct Throw {
    const char* name;
    std::string directory;
    int atEntry;  // -1: on opening
  };
  const Throw throws[] = {
      {"opening a directory deep down", "c", -1},
      {"opening a wide directory", "wide", -1},
      {"listing a wide directory", "wide", 7},
      {"listing the start", "t", 4},
      {"listing a directory that breaks off", "two", 2},
  };
  for (const Case& c : kCases) {
    for (const Throw& th : throws) {
      SCOPED_TRACE(std::string(c.name) + ", " + th.name);
      auto arm = [&th](FakeFileSystem& fs) {
        fs.beforeOpen = [&th](const std::string& name) {
          if (th.atEntry < 0 && name == th.directory) throw std::runtime_error("no memory");
        };
        fs.beforeNext = [&th](const std::string& name, std::size_t index) {
          if (name == th.directory && static_cast<int>(index) == th.atEntry)
            throw std::runtime_error("no memory");
        };
      };
      FakeFileSystem sequential, ahead;
      sequential.mount("/t", awkwardTree());
      ahead.mount("/t", awkwardTree());
      arm(sequential);
      arm(ahead);
      const Events expected = walkOneAtATime(sequential, Transcript{});
      const Events actual = walkAhead(ahead, c.limits, Transcript{});
      EXPECT_EQ(expected, actual) << diff(expected, actual);
      EXPECT_EQ(expected.back(), "error passed");
      EXPECT_EQ(ahead.openNow(), 0);
    }
  }
}

// A listing whose next part takes its time (a round trip that does not
// come back until the walk has pumped the entries before it): the walk
// is given what was read before it, as it reads them itself.
TEST(ReadAhead, WalkIsGivenWhatWasReadWhileTheRestIsSlow) {
  std::vector<FakeNode> files;
  for (int i = 0; i < 10; ++i) files.push_back(file("f" + std::to_string(i)));
  for (const Case& c : kCases)
  for (const std::size_t perCall : kEntriesPerCall) {
    SCOPED_TRACE(std::string(c.name) + ", entries per call " + std::to_string(perCall));
    FakeFileSystem fs;
    fs.mount("/t", dir("t", {dir("slow", files), file("z")}));
    // With five entries per call, the first call lists entries 0 to 4.
    fs.entriesPerCall = perCall;
    // "." ".." f0 f1 f2 are entries 0 to 4 of /t/slow; entry 5 waits.
    Gate slowCall;
    fs.beforeNext = [&](const std::string& name, std::size_t index) {
      if (name == "slow" && index == 5) slowCall.wait();
    };
    Transcript t;
    // Pumps: "." ".." slow, then in /t/slow "." ".." f0 f1 f2.
    t.atPump = [&](int n) {
      if (n == 8) slowCall.open();
    };
    t.notesCancelChecks = false;
    const Events events = walkAhead(fs, c.limits, t);
    FakeFileSystem reference;
    reference.mount("/t", dir("t", {dir("slow", files), file("z")}));
    Transcript r;
    r.notesCancelChecks = false;
    EXPECT_EQ(walkOneAtATime(reference, r), events);
  }
}

// A worker that opened a directory and listed its first entries is in a
// call that does not come back until the walk has pumped them, and the
// walk comes to enter that directory only then: it is given the directory
// with them (put down with its stream before that call), and waits for
// nothing.
TEST(ReadAhead, WalkEntersWhatAWorkerOpenedWhileItsNextCallWaits) {
  std::vector<FakeNode> files;
  for (int i = 0; i < 10; ++i) files.push_back(file("f" + std::to_string(i)));
  const auto tree = [&] { return dir("t", {dir("slow", files), file("z")}); };
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    FakeFileSystem fs;
    fs.mount("/t", tree());
    // The first call lists "." ".." f0 f1 f2; the second waits.
    fs.entriesPerCall = 5;
    Gate secondCall;
    std::atomic<bool> inSecondCall{false};
    fs.beforeNext = [&](const std::string& name, std::size_t index) {
      if (name != "slow" || index != 5) return;
      inSecondCall = true;
      secondCall.wait();
    };
    Transcript t;
    t.notesCancelChecks = false;
    // Pumps: "." ".." slow, then in /t/slow "." ".." f0 f1 f2.
    t.atPump = [&](int n) {
      if (n == 3) {
        EXPECT_TRUE(eventually([&] { return inSecondCall.load(); }));
      }
      if (n == 8) secondCall.open();
    };
    const Events events = walkAhead(fs, {workers, 128, 16 * 1024 * 1024, 1024 * 1024}, t);
    FakeFileSystem reference;
    reference.mount("/t", tree());
    Transcript r;
    r.notesCancelChecks = false;
    EXPECT_EQ(walkOneAtATime(reference, r), events);
    EXPECT_EQ(fs.openNow(), 0);
  }
}

// Cancel returns while a worker is in a call that does not come back: the
// walk does not wait for it; it ends when the call returns.
TEST(ReadAhead, CancelDoesNotWaitForAWorkersCall) {
  std::vector<FakeNode> dirs;
  for (int i = 0; i < 20; ++i) dirs.push_back(dir("d" + std::to_string(i), {file("x")}));
  FakeFileSystem fs;
  fs.mount("/t", dir("t", dirs));
  Gate server;
  std::atomic<int> stuck = 0;
  fs.beforeOpen = [&](const std::string& name) {
    if (name == "d5") {
      ++stuck;
      server.wait();
    }
  };
  Transcript t;
  t.atPump = [&](int n) {
    // Entries ".", "..", d0 ... : cancel in d1, once a worker waits in d5.
    if (n == 8) {
      EXPECT_TRUE(eventually([&] { return stuck > 0; }));
      t.cancelled = true;
    }
  };
  withinDeadline([&] {
    ReadAhead ahead(fs, {4, 128, 16 * 1024 * 1024, 1024 * 1024});
    walkTree(ahead, nativePath("/t"), t);
  });
  EXPECT_EQ(t.only("beep").size(), 2u);
  EXPECT_EQ(stuck, 1);
  EXPECT_FALSE(server.passed());  // the search ended while the worker waits
  server.open();
  ReadAhead::finishStoppedWorkers();
  EXPECT_EQ(fs.openNow(), 0);
}

// What is read ahead stays within the bounds: held still by the walk, the
// workers stop at them. A fake counts what is open and what was listed.
TEST(ReadAhead, WorkersStopAtTheBounds) {
  std::vector<FakeNode> dirs;
  for (int i = 0; i < 30; ++i) {
    std::vector<FakeNode> files;
    for (int j = 0; j < 100; ++j) files.push_back(file("file" + std::to_string(j)));
    dirs.push_back(dir("d" + std::to_string(i), files));
  }
  // An entry held costs at least the string of its name.
  constexpr int kLeast = static_cast<int>(sizeof(std::string));
  struct Bound {
    const char* name;
    ReadAheadLimits limits;
    int mostOpen;     // the start and the directories ahead
    int mostEntries;  // listed, the start's 32 included
  };
  const Bound bounds[] = {
      {"three directories ahead", {4, 3, 16 * 1024 * 1024, 1024 * 1024}, 1 + 3, 32 + 3 * 102},
      // Each worker may start one directory before the bytes are seen.
      {"2 KiB ahead", {4, 100, 2048, 1024 * 1024}, 1 + 4, 32 + 4 * 102},
      {"parts of 512 bytes", {4, 100, 16 * 1024 * 1024, 512}, 31, 32 + 30 * (512 / kLeast + 1) + 64},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.name);
    FakeFileSystem fs;
    fs.mount("/t", dir("t", dirs));
    Transcript t;
    ReadAhead* readAhead = nullptr;
    t.atPump = [&](int n) {
      if (n != 3) return;  // at d0, before the walk enters it
      EXPECT_TRUE(eventually([&] { return readAhead->workersIdle(); }));
      EXPECT_LE(fs.mostOpenAtOnce(), b.mostOpen);
      EXPECT_LE(fs.entriesGiven(), b.mostEntries);
      EXPECT_GT(fs.entriesGiven(), 3);  // something was read ahead
    };
    withinDeadline([&] {
      ReadAhead ahead(fs, b.limits);
      readAhead = &ahead;
      walkTree(ahead, nativePath("/t"), t);
    });
    ReadAhead::finishStoppedWorkers();
    EXPECT_EQ(fs.openNow(), 0);
  }
}

// A directory the walk has been through is closed as it leaves it, not when
// it leaves the listing that named it: in a folder of thousands of folders
// that held a descriptor for each, and once they ran out, folders went
// unread. Forty folders, three ahead: open at once are at most the start,
// the folder the walk stands in, the three ahead and one more each worker
// may start before it sees the bound.
TEST(ReadAhead, FoldersTheWalkHasLeftAreClosed) {
  std::vector<FakeNode> folders;
  for (int i = 0; i < 40; ++i) folders.push_back(dir("d" + std::to_string(i), {file("a"), dir("e", {})}));
  for (const std::size_t perCall : kEntriesPerCall) {
    SCOPED_TRACE(std::to_string(perCall) + " entries per call");
    FakeFileSystem fs;
    fs.entriesPerCall = perCall;
    fs.mount("/t", dir("t", folders));
    const Events events = walkAhead(fs, {2, 3, 16 * 1024 * 1024, 1024 * 1024}, Transcript{});
    FakeFileSystem reference;
    reference.mount("/t", dir("t", folders));
    EXPECT_EQ(walkOneAtATime(reference, Transcript{}), events);
    EXPECT_LE(fs.mostOpenAtOnce(), 1 + 2 + 3 + 2);  // the walk stands in d and in d/e
    EXPECT_EQ(fs.openNow(), 0);
  }
}

// After a cancel, and after an error passing through the walk, nothing that
// was waiting to be read ahead is opened: only what workers had begun.
TEST(ReadAhead, NothingQueuedIsOpenedAfterACancelOrAnError) {
  std::vector<FakeNode> dirs;
  for (int i = 0; i < 30; ++i) dirs.push_back(dir("d" + std::to_string(i), {file("x")}));
  for (const bool error : {false, true}) {
    SCOPED_TRACE(error ? "error" : "cancel");
    FakeFileSystem fs;
    fs.mount("/t", dir("t", dirs));
    Gate opens;
    std::atomic<int> begun = 0;
    fs.beforeOpen = [&](const std::string& name) {
      if (name == "t") return;
      ++begun;
      opens.wait();
    };
    Transcript t;
    (error ? t.throwAtPump : t.cancelAtPump) = 3;  // at d0
    int begunAtClose = -1;
    ReadAhead* readAhead = nullptr;
    t.atClose = [&](int) {
      // The walk has closed the start: let the workers go on, and see
      // what they open.
      begunAtClose = begun;
      opens.open();
      EXPECT_TRUE(eventually([&] { return readAhead->workersIdle(); }));
    };
    t.atPump = [&](int n) {
      // Before the pump that cancels or throws: both workers wait in an
      // open, the other directories in the queue.
      if (n == 2) {
        EXPECT_TRUE(eventually([&] { return begun >= 2; }));
      }
    };
    withinDeadline([&] {
      ReadAhead ahead(fs, {2, 128, 16 * 1024 * 1024, 1024 * 1024});
      readAhead = &ahead;
      try {
        walkTree(ahead, nativePath("/t"), t);
      } catch (const std::runtime_error&) {
      }
    });
    ReadAhead::finishStoppedWorkers();
    EXPECT_EQ(begunAtClose, 2);
    EXPECT_EQ(begun, 2);
    EXPECT_EQ(fs.openCount(), 1 + 2);
    EXPECT_EQ(fs.openNow(), 0);
  }
}

// The switch, turned by hand from inside the walk's pumps: on at pump
// `on`, off 6 pumps later, on again 8 after that, wherever a cancel or an
// error comes. The calls are those of the walk reading one directory at a
// time, and nothing is left open.
// A worker that finds no memory (the file system's next listing call, or
// the worker's own entries) gives its directory back: the workers stop and
// the walk reads on by itself, seeing what it would have seen reading one
// directory at a time; no folder fails for it.
TEST(ReadAhead, AWorkerOutOfMemoryLeavesTheRestToTheWalk) {
  for (const int at : {0, 2, 3}) {
    SCOPED_TRACE(at);
    FakeFileSystem sequential, ahead;
    sequential.mount("/t", awkwardTree());
    ahead.mount("/t", awkwardTree());
    std::atomic<std::thread::id> walker{};
    std::atomic<bool> thrown{false};
    ahead.beforeNext = [&](const std::string& name, std::size_t index) {
      if (name == "wide" && index == static_cast<std::size_t>(at) &&
          std::this_thread::get_id() != walker.load() && !thrown.exchange(true))
        throw std::bad_alloc();
    };
    const Events expected = walkOneAtATime(sequential, Transcript{});
    bool fellBack = false;
    Transcript t;
    withinDeadline([&] {
      walker = std::this_thread::get_id();
      ReadAhead readAhead(ahead, {4, 128, 16 * 1024 * 1024, 1024 * 1024});
      walkTree(readAhead, nativePath("/t"), t);
      fellBack = readAhead.fellBackToOneAtATime();
    });
    ReadAhead::finishStoppedWorkers();
    EXPECT_EQ(expected, t.events) << diff(expected, t.events);
    EXPECT_EQ(fellBack, thrown.load());
  }
}

// From pump `on`: two workers, then four, none, one, all four again (a
// stretch of the walk each), as the governor may change them.
Events walkSwitched(FakeFileSystem& fs, Transcript t, int on) {
  ReadAhead* readAhead = nullptr;
  const std::function<void(int)> cancelOrThrow = t.atPump;
  t.atPump = [&](int n) {
    if (n == on) readAhead->setWorkers(2);
    if (n == on + 3) readAhead->setWorkers(4);
    if (n == on + 6) readAhead->setWorkers(0);
    if (n == on + 10) readAhead->setWorkers(1);
    if (n == on + 14) readAhead->setReadingAhead(true);
  };
  const SearchOptions options = turnedByHand(readAhead);
  withinDeadline([&] {
    try {
      searchTree(fs, nativePath("/t"), t, options);
    } catch (const std::runtime_error&) {
      t.events.push_back("error passed");
    }
  });
  ReadAhead::finishStoppedWorkers();
  return t.events;
}

TEST(ReadAheadWorkersChanged, SameCallsWhereverItIsTurned) {
  const int pumps = pumpsOfAwkwardTree();
#ifdef _WIN32
  const int step = 7;  // threads start slowly under Wine
#else
  const int step = 1;
#endif
  for (int on = 1; on <= pumps; on += step) {
    std::vector<std::pair<int, int>> endings = {{0, 0}, {0, on + 2}, {on + 1, 0}, {on + 7, 0}, {on + 15, 0}};
    if (on % 30 == 1)
      for (int at = 1; at <= pumps; ++at) endings.push_back({at, 0});
    for (const auto& [cancelAt, throwAt] : endings) {
      SCOPED_TRACE("on at pump " + std::to_string(on) + ", cancel at " + std::to_string(cancelAt) +
                   ", error at " + std::to_string(throwAt));
      FakeFileSystem sequential, switched;
      sequential.mount("/t", awkwardTree());
      switched.mount("/t", awkwardTree());
      Transcript t;
      t.cancelAtPump = cancelAt;
      t.throwAtPump = throwAt;
      const Events expected = walkOneAtATime(sequential, t);
      const Events actual = walkSwitched(switched, t, on);
      ASSERT_EQ(expected, actual) << diff(expected, actual);
      ASSERT_EQ(switched.openNow(), 0);
      // Nothing twice, nothing hidden; after a cancel or an error, what was
      // opened ahead is more.
      if (cancelAt == 0 && throwAt == 0) {
        ASSERT_EQ(switched.openCount(), sequential.openCount());
      }
    }
  }
}

// Turned on while the walk reads a directory by itself: once the walk is
// back in it from a subdirectory, the rest of it is read ahead too.
TEST(ReadAheadWorkersChanged, TheRestOfADirectoryReadByTheWalkIsReadAheadOnceOn) {
  std::vector<FakeNode> dirs;
  for (int i = 0; i < 10; ++i) dirs.push_back(dir("d" + std::to_string(i), {file("x")}));
  FakeFileSystem reference, fs;
  reference.mount("/t", dir("t", dirs));
  fs.mount("/t", dir("t", dirs));
  std::thread::id walker;
  ReadAhead* readAhead = nullptr;
  Transcript t;
  // Pumps: "." ".." d0, then in d0 "." ".." x, then d1 back in /t.
  t.atPump = [&](int n) {
    if (n == 1) readAhead->setReadingAhead(true);
    if (n == 6) {
      EXPECT_FALSE(othersOpened(fs, walker));  // d0 was opened by the walk; /t is its own
    }
    if (n == 7) {
      EXPECT_TRUE(eventually([&] { return othersOpened(fs, walker); }));
    }
  };
  const SearchOptions options = turnedByHand(readAhead);
  withinDeadline([&] {
    walker = std::this_thread::get_id();
    searchTree(fs, nativePath("/t"), t, options);
  });
  ReadAhead::finishStoppedWorkers();
  const Events expected = walkOneAtATime(reference, Transcript{});
  EXPECT_EQ(expected, t.events) << diff(expected, t.events);
  EXPECT_EQ(fs.openNow(), 0);
}

// A measured search follows its governor: on a scripted clock, entries
// cost the walk less while reading ahead than while it reads alone, or
// more. The calls are those of one at a time either way; where reading
// ahead gains, the walk ends reading ahead, where it loses, reading alone;
// and every change the governor made reached the read-ahead.
TEST(ReadAheadGovernor, MeasuredSearchFollowsWhatReadingAheadGains) {
  struct Case {
    const char* name;
    std::int64_t aloneNs, aheadNs;  // what an entry costs the walk
    bool seekHint;
    bool endsReadingAhead;
  };
  const Case cases[] = {
      {"reading ahead twice as fast", 20'000, 10'000, false, true},
      {"reading ahead twice as slow", 10'000, 20'000, false, false},
      {"twice as fast, measured alone first", 20'000, 10'000, true, true},
      {"twice as slow, measured alone first", 10'000, 20'000, true, false},
  };
  std::vector<FakeNode> dirs;
  for (int i = 0; i < 300; ++i) dirs.push_back(dir("d" + std::to_string(i), {file("x"), file("y")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem sequential, measured;
    sequential.mount("/t", dir("t", dirs));
    measured.mount("/t", dir("t", dirs));
    SearchOptions options;
    options.readAhead = SearchOptions::ReadAheadMode::Measured;
    options.governor.maxWorkers = 4;
    options.governor.seekHint = c.seekHint;
    options.governor.windowNs = 0;
    options.governor.windowDirectories = 8;
    options.governor.settleDirectories = 4;
    std::int64_t now = 0;
    options.clock = [&now] { return now; };
    ReadAhead* readAhead = nullptr;
    std::vector<ReadAhead::SwitchPoint> switches;
    bool endedReadingAhead = false;
    options.started = [&](ReadAhead& ahead) { readAhead = &ahead; };
    options.finished = [&](ReadAhead& ahead) {
      switches = ahead.switches();
      endedReadingAhead = ahead.readingAhead();
    };
    Transcript t;
    t.atPump = [&](int) { now += readAhead->readingAhead() ? c.aheadNs : c.aloneNs; };
    const Events expected = walkOneAtATime(sequential, Transcript{});
    withinDeadline([&] { searchTree(measured, nativePath("/t"), t, options); });
    ReadAhead::finishStoppedWorkers();
    EXPECT_EQ(expected, t.events) << diff(expected, t.events);
    EXPECT_EQ(measured.openNow(), 0);
    std::string changed;
    for (const auto& sw : switches) changed += " " + std::to_string(sw.workers) + "@" + std::to_string(sw.directories);
    SCOPED_TRACE("workers:" + changed);
    EXPECT_EQ(endedReadingAhead, c.endsReadingAhead);
    // Tried both ways, and judged again after it settled.
    ASSERT_GE(switches.size(), 2u);
    for (std::size_t i = 1; i < switches.size(); ++i) {
      EXPECT_NE(switches[i].workers, switches[i - 1].workers);
      EXPECT_GT(switches[i].directories, switches[i - 1].directories);
    }
    for (const auto& sw : switches) {
      EXPECT_EQ(sw.on, sw.workers > 0);
      EXPECT_LE(sw.workers, 4);
    }
  }
}

// A measured search reads its first few directories alone: a small folder
// starts no thread. Past them, where the storage says it seeks, it goes on
// reading alone to measure that first; elsewhere every worker reads, and
// a share is read ahead from the start with all of its own.
TEST(ReadAheadGovernor, SmallFoldersAndSeekingDisksAreReadAloneFirst) {
  struct Storage {
    const char* name;
    int directories;
    bool slowToList;
    bool slowSeeks;
    bool readsAhead;
    int workers;
  };
  const Storage storages[] = {
      {"small folder", 20, false, false, false, 0},
      {"spinning disk", 100, false, true, false, 0},
      {"solid-state disk", 100, false, false, true, 3},
      {"share", 20, true, true, true, kMostShareWorkers},
  };
  for (const Storage& st : storages) {
    SCOPED_TRACE(st.name);
    std::vector<FakeNode> dirs;
    for (int i = 0; i < st.directories; ++i) dirs.push_back(dir("d" + std::to_string(i), {file("x")}));
    FakeFileSystem fs;
    fs.mount("/t", dir("t", dirs));
    fs.slowToList = st.slowToList;
    fs.slowSeeks = st.slowSeeks;
    SearchOptions options;
    options.readAhead = SearchOptions::ReadAheadMode::Measured;
    options.governor.maxWorkers = 3;
    bool readsAhead = false;
    int workers = -1;
    options.finished = [&](ReadAhead& ahead) {
      readsAhead = ahead.readingAhead();
      workers = ahead.workersStarted();
    };
    Transcript t;
    withinDeadline([&] { searchTree(fs, nativePath("/t"), t, options); });
    ReadAhead::finishStoppedWorkers();
    EXPECT_EQ(readsAhead, st.readsAhead);
    EXPECT_EQ(workers, st.workers);
    EXPECT_EQ(fs.openNow(), 0);
  }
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

// Which file systems are read ahead, by their statfs type: the network
// ones and FUSE, not the local ones.
TEST(ReadAheadPosix, NetworkAndFuseFileSystemsAreSlowToList) {
  struct Type {
    const char* name;
    unsigned long magic;
    bool slow;
  };
  const Type types[] = {
      {"NFS", 0x6969, true},           {"SMB", 0x517B, true},       {"CIFS", 0xFF534D42, true},
      {"SMB2", 0xFE534D42, true},      {"FUSE", 0x65735546, true},  {"9P", 0x01021997, true},
      {"Ceph", 0x00C36400, true},      {"AFS", 0x6B414653, true},   {"Coda", 0x73757245, true},
      {"Lustre", 0x0BD00BD0, true},    {"ext4", 0xEF53, false},     {"btrfs", 0x9123683E, false},
      {"XFS", 0x58465342, false},      {"tmpfs", 0x01021994, false}, {"overlay", 0x794C7630, false},
      {"vfat", 0x4D44, false},         {"exfat", 0x2011BAB0, false}, {"NTFS", 0x5346544E, false},
      {"procfs", 0x9FA0, false},
  };
  for (const Type& t : types) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(os::posix::isRoundTripFileSystem(t.magic), t.slow);
  }
  // And the machine's own temporary folder, a local one here, is not.
  test::TempTree local;
  EXPECT_FALSE(os::localFileSystem().isSlowToList(local.root()));
}
int threads() { return countIn("/proc/self/task") + 1; }

// Whether the threads come back to `count`. A thread that has been joined
// can still be listed for a moment, above all on a busy machine, so this
// waits for the count to drop rather than read it an instant after a join.
::testing::AssertionResult threadsComeBackTo(int count) {
  if (eventually([&] { return threads() == count; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << threads() << " threads, " << count << " expected after "
                                       << kDeadline.count() << " s";
}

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
    SearchOptions options;
    options.readAhead = SearchOptions::ReadAheadMode::Never;
    searchTree(os::localFileSystem(), root, t, options);
  } else {
    {
      ReadAhead ahead(os::localFileSystem(), {workers, 128, 16 * 1024 * 1024, 1024 * 1024});
      try {
        walkTree(ahead, root, t);
      } catch (const std::runtime_error&) {
        t.events.push_back("error passed");
      }
    }
    // Each worker ends after the call it was in.
    ReadAhead::finishStoppedWorkers();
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
    EXPECT_TRUE(threadsComeBackTo(threadsBefore));
  }
}

// After the switch turned either way, nothing outlives the search either,
// and the calls are those of one at a time.
TEST(ReadAheadPosix, NothingOutlivesTheWalkAfterTheSwitch) {
  test::TempTree t;
  makeTree(t);
  const int descriptors = openDescriptors();
  const int threadsBefore = threads();
  struct Turn {
    const char* name;
    int on, off;  // pumps; 0: never
    int cancelAt;
  };
  for (const Turn turn : {Turn{"on", 5, 0, 0}, Turn{"on then off", 5, 40, 0}, Turn{"on, cancelled", 5, 0, 60},
                          Turn{"on then off, cancelled", 5, 40, 60}}) {
    SCOPED_TRACE(turn.name);
    Transcript reference;
    reference.cancelAtPump = turn.cancelAt;
    const Events expected = walkReal(t.root(), reference, -1);
    Transcript tr;
    tr.cancelAtPump = turn.cancelAt;
    ReadAhead* readAhead = nullptr;
    tr.atPump = [&](int n) {
      if (n == turn.on) readAhead->setReadingAhead(true);
      if (n == turn.off) readAhead->setReadingAhead(false);
    };
    searchTree(os::localFileSystem(), t.root(), tr, turnedByHand(readAhead));
    ReadAhead::finishStoppedWorkers();
    EXPECT_EQ(expected, tr.events) << diff(expected, tr.events);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_TRUE(threadsComeBackTo(threadsBefore));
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
