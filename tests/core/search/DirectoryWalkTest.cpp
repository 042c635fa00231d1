// The walk's order and its cancel and failure paths, over a fake file
// system with a fixed order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/Search.h"
#include "support/FakeFileSystem.h"
#include "support/Paths.h"
#include "support/WalkTranscript.h"

namespace spanwick {
namespace {

using test::dir;

// The search as the program runs it, entering these mounts.
SearchOptions entering(os::Mounts mounts) {
  SearchOptions options;
  options.mounts = mounts;
  return options;
}
using test::FakeFileSystem;
using test::file;
using test::nativePath;

// Writes down what the walk does, one line per call but the cancel checks;
// every length is reported.
struct Recorder : test::Transcript {
  Recorder() {
    limit = 0;
    notesCancelChecks = false;
  }
};

using Events = std::vector<std::string>;

TEST(DirectoryWalk, PrefixEndsWithOneSeparator) {
  EXPECT_EQ(directoryPrefix(nativePath("/")), nativePath("/"));
  EXPECT_EQ(directoryPrefix(nativePath("/data")), nativePath("/data/"));
  EXPECT_EQ(directoryPrefix(nativePath("/data/")), nativePath("/data/"));
  EXPECT_EQ(directoryPrefix(""), nativePath("/"));
#ifdef _WIN32
  EXPECT_EQ(directoryPrefix("C:\\"), "C:\\");
  EXPECT_EQ(directoryPrefix("C:\\Data"), "C:\\Data\\");
  EXPECT_EQ(directoryPrefix("\\\\server\\share"), "\\\\server\\share\\");
#endif
}

TEST(DirectoryWalk, DepthFirstWithDirectoryAfterItsContents) {
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {dir("a", {file("x")}), file("b")}));
  Recorder r;
  searchTree(fs, nativePath("/t"), r);
  const Events expected = {
      "pump", "pump",  // . and ..
      "pump", "enter /t/a",
      "pump", "pump", "pump", "report /t/a/x 6", "close",
      "report /t/a 4",
      "pump", "report /t/b 4", "close"};
  EXPECT_EQ(r.events, expected);
}

TEST(DirectoryWalk, ThresholdIsStrict) {
  FakeFileSystem fs;
  // /t/abcdefgh is 11 code units, /t/abcdefg 10.
  fs.mount("/t", dir("t", {file("abcdefgh"), file("abcdefg")}));
  Recorder r;
  r.limit = 10;
  searchTree(fs, nativePath("/t"), r);
  EXPECT_EQ(r.only("report"), Events{"report /t/abcdefgh 11"});
}

TEST(DirectoryWalk, LengthsCountUtf16CodeUnits) {
  FakeFileSystem fs;
  // U+00E9 is one unit in two bytes; U+1F600 two units in four bytes; an
  // invalid byte is shown as one U+FFFD.
  fs.mount("/", dir("", {file("\xC3\xA9"), file("\xF0\x9F\x98\x80"), file("a\xFF")}));
  Recorder r;
  searchTree(fs, nativePath("/"), r);
  EXPECT_EQ(r.only("report"),
            (Events{"report /\xC3\xA9 2", "report /\xF0\x9F\x98\x80 3", "report /a\xFF 3"}));
}

TEST(DirectoryWalk, HiddenEntriesAndEverythingBelowAreSkippedAtNoCost) {
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {dir(".cache", {file("deep-long-name")}), file(".hidden"),
                           file("seen")}));
  Recorder r;
  searchTree(fs, nativePath("/t"), r);
  EXPECT_EQ(r.only("report"), Events{"report /t/seen 7"});
  EXPECT_EQ(r.only("enter"), Events{});
  EXPECT_EQ(r.pumps, 3);  // ".", "..", "seen"
}

TEST(DirectoryWalk, DotEntriesCostAPumpButAreNeverReportedOrEntered) {
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {}));
  Recorder r;
  searchTree(fs, nativePath("/t"), r);
  EXPECT_EQ(r.events, (Events{"pump", "pump", "close"}));
}

TEST(DirectoryWalk, UnreadableDirectoryIsReportedByItsParentAndNotEntered) {
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {test::unreadable(dir("locked", {file("inside")}))}));
  Recorder r;
  searchTree(fs, nativePath("/t"), r);
  EXPECT_EQ(r.events, (Events{"pump", "pump", "pump", "enter /t/locked", "not read /t/locked",
                              "report /t/locked 9", "close"}));
}

TEST(DirectoryWalk, StartThatCannotBeListedReturnsWithoutPumpOrClose) {
  FakeFileSystem fs;
  fs.mount("/t", test::unreadable(dir("t", {file("a")})));
  fs.mount("/long", test::failingToOpen(ENAMETOOLONG, dir("long", {file("a")})));
  fs.mount("/elsewhere", test::failingToOpen(os::kErrorOtherFileSystem, dir("elsewhere")));
  Recorder r;
  searchTree(fs, nativePath("/t"), r);
  searchTree(fs, nativePath("/missing/"), r);
  searchTree(fs, nativePath("/long"), r);
  searchTree(fs, nativePath("/elsewhere"), r);
  // The start is told as it was given, trailing separator and all.
  EXPECT_EQ(r.events, (Events{"not read /t", "not read /missing/", "not read /long"}));
}

// Folders that fail to open are told in the order the walk meets them,
// whatever the error, at any depth; a kernel's virtual file system is not,
// nor a hidden one (never opened), an empty one. (One whose listing breaks
// off is told as that; a mount point not entered is told as such.) Apart
// from those calls the walk is the one it would be if the same folders were
// virtual file systems: no pump, beep or close more or less.
TEST(DirectoryWalk, FoldersThatCannotBeOpenedAreToldInTheOrderMet) {
  using test::failingToOpen;
  const auto tree = [](int denied, int gone, int tooLong, int deeper) {
    auto hiddenByAttribute = failingToOpen(EACCES, dir("system", {file("x")}));
    hiddenByAttribute.hidden = true;
    auto empty = dir("empty");
    empty.listsDots = false;
    return dir("t", {
        dir("a", {dir("b", {failingToOpen(denied, dir("c", {file("x")})),
                            failingToOpen(gone, dir("d"))}),
                  failingToOpen(tooLong, dir("e", {dir("never")}))}),
        failingToOpen(os::kErrorOtherFileSystem, dir("mnt", {file("y")})),
        failingToOpen(EACCES, dir(".dot")),
        hiddenByAttribute,
        empty,
        dir("only-hidden", {file(".h")}),
        test::failingAfter(3, dir("breaks", {file("p"), dir("q")})),
        dir("f", {file("z"), failingToOpen(deeper, dir("g"))}),
    });
  };
  const int other = os::kErrorVirtualFileSystem;
  FakeFileSystem failing, elsewhere;
  failing.mount("/t", tree(EACCES, ENOENT, ENAMETOOLONG, EACCES));
  elsewhere.mount("/t", tree(other, other, other, other));
  Recorder r, baseline;
  searchTree(failing, nativePath("/t"), r);
  searchTree(elsewhere, nativePath("/t"), baseline);

  EXPECT_EQ(r.only("not read"), (Events{"not read /t/a/b/c", "not read /t/a/b/d",
                                        "not read /t/a/e", "not read /t/f/g"}));
  EXPECT_TRUE(baseline.only("not read").empty());
  EXPECT_EQ(r.only("not entered"), (Events{"not entered /t/mnt (other)"}));
  EXPECT_EQ(baseline.only("not entered"), r.only("not entered"));
  // Each is told right after the walk meant to enter it.
  for (std::size_t i = 1; i < r.events.size(); ++i) {
    if (r.events[i].rfind("not read ", 0) == 0) {
      EXPECT_EQ(r.events[i - 1], "enter " + r.events[i].substr(9));
    }
  }
  EXPECT_EQ(r.only("broke off"), Events{"broke off /t/breaks " + std::to_string(EIO)});
  Events rest;
  for (const auto& e : r.events)
    if (e.rfind("not read ", 0) != 0) rest.push_back(e);
  EXPECT_EQ(rest, baseline.events);
}

// Below its start the walk enters the mounted file systems its rule names,
// through the read-ahead as well as one directory at a time; the mount
// points it does not enter are told after their "enter", a virtual file
// system is not.
TEST(DirectoryWalk, MountPointsAreEnteredOrToldAsTheRuleSays) {
  using test::failingToOpen;
  using test::mounted;
  const auto tree = [] {
    auto share = mounted(dir("share", {dir("deep", {file("f")})}));
    auto proc = mounted(failingToOpen(os::kErrorVirtualFileSystem, dir("proc", {file("p")})));
    auto loop = mounted(failingToOpen(os::kErrorFileSystemLoop, dir("loop", {file("l")})));
    auto empty = mounted(dir("empty"));
    empty.listsDots = false;
    return dir("t", {share, proc, loop, empty});
  };
  struct Case {
    os::Mounts mounts;
    SearchOptions::ReadAheadMode readAhead;
    Events told;  // not entered, not read
    bool shareEntered;
  };
  using Mode = SearchOptions::ReadAheadMode;
  const Case cases[] = {
      {os::Mounts::All, Mode::Never, {"not entered /t/loop (loop)"}, true},
      {os::Mounts::All, Mode::Always, {"not entered /t/loop (loop)"}, true},
      {os::Mounts::StartsOwn, Mode::Never,
       {"not entered /t/share (other)", "not entered /t/proc (other)", "not entered /t/loop (other)",
        "not entered /t/empty (other)"},
       false},
      {os::Mounts::StartsOwn, Mode::Always,
       {"not entered /t/share (other)", "not entered /t/proc (other)", "not entered /t/loop (other)",
        "not entered /t/empty (other)"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mounts == os::Mounts::All ? "all" : "own") +
                 (c.readAhead == Mode::Always ? ", read ahead" : ""));
    FakeFileSystem fs;
    fs.mount("/t", tree());
    Recorder r;
    SearchOptions options;
    options.mounts = c.mounts;
    options.readAhead = c.readAhead;
    searchTree(fs, nativePath("/t"), r, options);
    Events told = r.only("not entered");
    for (const auto& e : r.only("not read")) told.push_back(e);
    EXPECT_EQ(told, c.told);
    const Events reports = r.only("report");
    const bool shareEntered =
        std::find(reports.begin(), reports.end(), "report /t/share/deep/f 15") != reports.end();
    EXPECT_EQ(shareEntered, c.shareEntered);
    // Each is told right after the walk meant to enter it, and its own row
    // follows as any directory's does.
    for (std::size_t i = 1; i + 1 < r.events.size(); ++i) {
      if (r.events[i].rfind("not entered ", 0) != 0) continue;
      const std::string path = r.events[i].substr(12, r.events[i].find(' ', 12) - 12);
      EXPECT_EQ(r.events[i - 1], "enter " + path);
      EXPECT_EQ(r.events[i + 1].rfind("report " + path + " ", 0), 0u) << r.events[i + 1];
    }
    ReadAhead::finishStoppedWorkers();
  }
}

TEST(DirectoryWalk, RuleForMountsIsTheDefaultsButForWhatIsGiven) {
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {test::mounted(dir("m", {file("f")}))}));
  Recorder own, all;
  searchTree(fs, nativePath("/t"), own);
  searchTree(fs, nativePath("/t"), all, entering(os::Mounts::All));
  EXPECT_EQ(fs.startsMounts(), (std::vector<os::Mounts>{os::Mounts::StartsOwn, os::Mounts::All}));
  EXPECT_EQ(own.only("not entered"), (Events{"not entered /t/m (other)"}));
  EXPECT_EQ(all.only("not entered"), Events{});
  EXPECT_EQ(all.only("report").front(), "report /t/m/f 6");
}

TEST(DirectoryWalk, DirectoryWithNoEntryPassingTheFilterIsNotClosed) {
  FakeFileSystem fs;
  auto empty = dir("e", {file(".only-hidden")});
  empty.listsDots = false;
  fs.mount("/t", dir("t", {empty}));
  Recorder r;
  searchTree(fs, nativePath("/t"), r);
  EXPECT_EQ(r.only("close").size(), 1u);  // only /t's
}

// A listing that breaks off ends the directory where it broke, and is told
// there, before the directory's close: the rest of it is not known, which
// a folder not read says. A start, or one that breaks off before its first
// entry, is told too (as the start was given; no close, as for one that
// lists nothing).
TEST(DirectoryWalk, ListingThatBreaksOffEndsTheDirectoryAndIsTold) {
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {test::failingAfter(3, dir("d", {file("a"), file("b")})),
                           test::failingAfter(0, dir("e", {file("x")})), file("c")}));
  fs.mount("/s", test::failingAfter(2, dir("s", {file("y")})));
  Recorder r;
  searchTree(fs, nativePath("/t"), r);
  EXPECT_EQ(r.events, (Events{"pump", "pump",
                              "pump", "enter /t/d", "pump", "pump", "pump", "report /t/d/a 6",
                              "broke off /t/d " + std::to_string(EIO), "close", "report /t/d 4",
                              "pump", "enter /t/e", "broke off /t/e " + std::to_string(EIO),
                              "report /t/e 4",
                              "pump", "report /t/c 4", "close"}));
  Recorder start;
  searchTree(fs, nativePath("/s/"), start);
  EXPECT_EQ(start.events, (Events{"pump", "pump", "broke off /s/ " + std::to_string(EIO), "close"}));
}

TEST(DirectoryWalk, CancelUnwindsWithABeepPerLevelThatHadMoreEntries) {
  // /t holds d1 (which holds d2, which holds f) and then g; d1 holds e
  // after d2. Cancel at the pump of f: d2 beeps and closes; d1 reports d2,
  // pumps e, beeps and closes; /t reports d1, pumps g, beeps and closes.
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {dir("d1", {dir("d2", {file("f")}), file("e")}), file("g")}));
  Recorder r;
  r.cancelAtPump = 9;  // t: . .. d1 | d1: . .. d2 | d2: . .. f
  searchTree(fs, nativePath("/t"), r);
  const Events expected = {
      "pump", "pump", "pump", "enter /t/d1",
      "pump", "pump", "pump", "enter /t/d1/d2",
      "pump", "pump", "pump", "beep", "close",
      "report /t/d1/d2 8",
      "pump", "beep", "close",
      "report /t/d1 5",
      "pump", "beep", "close"};
  EXPECT_EQ(r.events, expected);
}

TEST(DirectoryWalk, CancelAtTheLastEntryOfALevelGivesNoBeepThere) {
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {dir("d", {file("f")})}));
  Recorder r;
  r.cancelAtPump = 6;  // the pump of f
  searchTree(fs, nativePath("/t"), r);
  EXPECT_EQ(r.only("beep").size(), 1u);
  EXPECT_EQ(r.only("close").size(), 2u);
  EXPECT_EQ(r.only("report"), (Events{"report /t/d 4"}));
}

TEST(DirectoryWalk, ThresholdIsReadAtEveryEntry) {
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {file("aa"), file("bb")}));
  Recorder r;
  r.limit = 100;
  r.atPump = [&](int n) {
    if (n == 4) r.limit = 0;
  };
  searchTree(fs, nativePath("/t"), r);
  EXPECT_EQ(r.only("report"), Events{"report /t/bb 5"});
}

TEST(DirectoryWalk, AnErrorPassingThroughClosesEveryLevel) {
  FakeFileSystem fs;
  fs.mount("/t", dir("t", {dir("d", {file("f")})}));
  Recorder r;
  r.atPump = [](int n) {
    if (n == 6) throw std::runtime_error("boom");
  };
  EXPECT_THROW(searchTree(fs, nativePath("/t"), r), std::runtime_error);
  EXPECT_EQ(r.only("close").size(), 2u);
  EXPECT_EQ(fs.openNow(), 0);
}

TEST(DirectoryWalk, RootSlashIsNotDoubled) {
  FakeFileSystem fs;
  fs.mount("/", dir("", {dir("a", {file("b")})}));
  Recorder r;
  searchTree(fs, nativePath("/"), r);
  EXPECT_EQ(r.only("report"), (Events{"report /a/b 4", "report /a 2"}));
  EXPECT_EQ(r.only("enter"), Events{"enter /a"});
}

}  // namespace
}  // namespace spanwick
