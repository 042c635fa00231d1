// The walk over the real file system: names as the disk holds them, links,
// depth beyond the system's path limit, and a comparison with find(1).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/NarrowText.h"
#include "platform/os/posix/PosixFileSystem.h"
#include "search/Search.h"
#include "search/readahead/ReadAhead.h"
#include "support/Command.h"
#include "support/DeepChain.h"
#include "support/DescriptorLimit.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

namespace spanwick {
namespace {

using test::TempTree;

// The search as the program runs it, entering these mounts.
SearchOptions entering(os::Mounts mounts) {
  SearchOptions options;
  options.mounts = mounts;
  return options;
}

// Collects what the walk reports: full path bytes -> UTF-16 length.
class Collector : public WalkObserver {
 public:
  std::map<std::string, std::int64_t> found;
  std::vector<std::string> entered;
  int duplicates = 0;
  std::int64_t limit = 0;
  void pump() override {}
  bool cancelRequested() override { return false; }
  void cancelSeen() override {}
  std::int64_t threshold() override { return limit; }
  void enteringDirectory(std::string_view path) override { entered.emplace_back(path); }
  void report(std::string_view prefix, std::uint64_t, std::string_view name,
              std::int64_t length) override {
    if (!found.emplace(std::string(prefix) + std::string(name), length).second) ++duplicates;
  }
  void enumerationClosed() override {}
  void directoryNotRead(std::string_view) override {}
  void mountNotEntered(std::string_view path, NotEntered why) override {
    notEntered.emplace_back(std::string(path) + (why == NotEntered::FileSystemLoop ? " loop" : " other"));
  }
  std::vector<std::string> notEntered;
};

std::map<std::string, std::int64_t> walk(const std::string& root, std::int64_t limit = 0) {
  Collector c;
  c.limit = limit;
  searchTree(os::localFileSystem(), root, c);
  EXPECT_EQ(c.duplicates, 0);
  return c.found;
}

std::set<std::string> names(const std::map<std::string, std::int64_t>& found, const std::string& root) {
  std::set<std::string> out;
  for (const auto& [path, length] : found) out.insert(path.substr(root.size() + 1));
  return out;
}

TEST(PosixWalk, HiddenNamesAreSkippedWithWhatIsBelowThem) {
  TempTree t;
  t.makeDir(".git");
  t.makeFile(".git/config");
  t.makeFile(".env");
  t.makeFile("..two-dots");
  t.makeFile("visible");
  t.makeDir("dir.d");
  t.makeFile("dir.d/x");
  EXPECT_EQ(names(walk(t.root()), t.root()),
            (std::set<std::string>{"visible", "dir.d", "dir.d/x"}));
}

TEST(PosixWalk, LinksAreEntriesNeverFollowed) {
  TempTree t;
  t.makeDir("a");
  t.makeFile("a/f");
  t.makeLink("..", "a/loop");        // a link loop back up
  t.makeLink("/usr", "a/outside");   // a link out of the tree
  t.makeLink("missing", "dangling");
  EXPECT_EQ(names(walk(t.root()), t.root()),
            (std::set<std::string>{"a", "a/f", "a/loop", "a/outside", "dangling"}));
}

TEST(PosixWalk, StrangeNamesAreFoundAndCountedInUtf16Units) {
  TempTree t;
  struct Name {
    std::string bytes;
    std::int64_t units;
  };
  const Name cases[] = {
      {"new\nline", 8},
      {"tab\tand\rcr", 10},
      {"a&b", 3},
      {"-leading", 8},
      {" blanks ", 8},
      {"\xF0\x9F\x93\x81 folder", 9},  // outside the BMP: two units
      {"e\xCC\x81", 2},                 // combining accent
      {"bad\xFF\xFEutf8", 9},           // two ill-formed bytes, one U+FFFD each
      {std::string(255, 'n'), 255},
  };
  for (const Name& n : cases) t.makeFile(n.bytes);
  const auto found = walk(t.root());
  const auto prefixUnits = static_cast<std::int64_t>(t.root().size()) + 1;
  for (const Name& n : cases) {
    SCOPED_TRACE(n.bytes);
    const auto it = found.find(t.path(n.bytes));
    ASSERT_NE(it, found.end());
    EXPECT_EQ(it->second, prefixUnits + n.units);
  }
  EXPECT_EQ(found.size(), std::size(cases));
}

TEST(PosixWalk, TreeDeeperThanThePathLimitIsFoundCompletely) {
  TempTree t;
  const std::string level(100, 'd');
  int fd = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int depth = 60;  // 60 x 101 bytes, beyond PATH_MAX
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
    const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(::openat(fd, "leaf", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  ::close(fd);

  const auto found = walk(t.root());
  EXPECT_EQ(found.size(), static_cast<std::size_t>(depth) + 1);
  std::string leaf = t.root();
  for (int i = 0; i < depth; ++i) leaf += "/" + level;
  leaf += "/leaf";
  ASSERT_GT(leaf.size(), 4096u);
  ASSERT_EQ(found.count(leaf), 1u);
  EXPECT_EQ(found.at(leaf), static_cast<std::int64_t>(leaf.size()));
}

TEST(PosixWalk, SpecialFilesAreListedNotOpened) {
  TempTree t;
  ASSERT_EQ(::mkfifo(t.path("fifo").c_str(), 0644), 0);
  // A FIFO opened for reading would block the walk forever.
  EXPECT_EQ(names(walk(t.root()), t.root()), std::set<std::string>{"fifo"});
}

TEST(PosixWalk, TypedStartMayEndWithASlash) {
  TempTree t;
  t.makeFile("f");
  EXPECT_EQ(walk(t.root() + "/").count(t.path("f")), 1u);
}

// The search lists exactly what an independent listing gives.
TEST(PosixWalk, MatchesAnIndependentListing) {
  TempTree t;
  const char* make = SPANWICK_SCRIPTS "/make_tree.py";
  const std::string command = std::string("python3 ") + make + " '" + t.root() + "' 7 > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  for (const std::int64_t limit : {0, 40, 60, 90}) {
    SCOPED_TRACE(limit);
    const std::string reference = std::string("python3 ") + SPANWICK_SCRIPTS +
                                  "/reference_listing.py '" + t.root() + "' " +
                                  std::to_string(limit);
    const test::Listing expected = test::parseListing(test::runCommand(reference));
    ASSERT_FALSE(limit == 0 && expected.size() < 100);
    const auto found = walk(t.root(), limit);
    std::vector<std::string> missing, extra;
    for (const auto& [path, units] : expected)
      if (!found.count(path) || found.at(path) != units) missing.push_back(path);
    for (const auto& [path, units] : found)
      if (!expected.count(path)) extra.push_back(path);
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first: " << missing.front();
    EXPECT_TRUE(extra.empty()) << extra.size() << " extra, first: " << extra.front();
  }
}

}  // namespace
}  // namespace spanwick

namespace spanwick {
namespace {

using test::makeChain;

// Walks with the soft open-file limit lowered to `limit`, as on a system
// whose limit the start-up could not raise.
std::map<std::string, std::int64_t> walkWithDescriptorLimit(const std::string& root, rlim_t limit) {
  struct rlimit saved;
  ::getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit low = saved;
  low.rlim_cur = limit;
  EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto found = walk(root);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  return found;
}

// Descriptors run short in a tree deeper than the open-file limit; the
// walk must still list every level, not pass the rest over as unreadable.
TEST(PosixWalk, TreeDeeperThanTheDescriptorLimitIsFoundCompletely) {
  TempTree t;
  const int depth = 3000;
  ASSERT_TRUE(makeChain(t.root(), depth));
  const auto found = walkWithDescriptorLimit(t.root(), 1024);

  EXPECT_EQ(found.size(), static_cast<std::size_t>(2 * depth));
  std::string deepest = t.root();
  for (int i = 0; i < depth; ++i) deepest += "/d";
  EXPECT_EQ(found.count(deepest), 1u);
  EXPECT_EQ(found.count(deepest.substr(0, deepest.size() - 1) + "f"), 1u);
}

}  // namespace
}  // namespace spanwick

namespace spanwick {
namespace {

// A kernel's virtual file system below the start is never entered, whether
// the walk keeps to its start's file system or not, while a plain
// subdirectory of the same start opens.
void expectMountPointRefused() {
  struct stat rootStat;
  struct stat procStat;
  struct stat etcStat;
  ASSERT_EQ(::stat("/", &rootStat), 0);
  if (::stat("/proc", &procStat) != 0 || procStat.st_dev == rootStat.st_dev)
    GTEST_SKIP() << "/proc is not a mount of its own here";
  if (::stat("/etc", &etcStat) != 0 || etcStat.st_dev != rootStat.st_dev)
    GTEST_SKIP() << "/etc is not on the root file system here";

  os::FileSystem& fs = os::localFileSystem();
  for (const os::Mounts mounts : {os::Mounts::StartsOwn, os::Mounts::All}) {
    int error = 0;
    auto root = fs.openWalkStart("/", mounts, error);
    ASSERT_TRUE(root);
    EXPECT_FALSE(fs.openSubdirectory(*root, "proc", error));
    EXPECT_EQ(error, os::kErrorVirtualFileSystem);
    EXPECT_TRUE(fs.openSubdirectory(*root, "etc", error));
    EXPECT_EQ(error, 0);
  }
}

// Puts back the way subdirectories are opened when a test ends.
class SubdirectoryOpenScope {
 public:
  explicit SubdirectoryOpenScope(os::posix::SubdirectoryOpen how)
      : saved_(os::posix::subdirectoryOpen()) {
    os::posix::setSubdirectoryOpen(how);
  }
  ~SubdirectoryOpenScope() { os::posix::setSubdirectoryOpen(saved_); }

 private:
  os::posix::SubdirectoryOpen saved_;
};

TEST(PosixWalk, VirtualFileSystemBelowTheStartIsNotEntered) {
  expectMountPointRefused();
}

// Where openat2 cannot be had, the device check finds the mount point.
TEST(PosixWalk, VirtualFileSystemIsNotEnteredWithoutOpenat2) {
  SubdirectoryOpenScope scope(os::posix::SubdirectoryOpen::OpenatAndDeviceCheck);
  expectMountPointRefused();
  EXPECT_EQ(os::posix::subdirectoryOpen(), os::posix::SubdirectoryOpen::OpenatAndDeviceCheck);
}

// A device number an unmount frees goes to the next mount, whatever its
// type: a walk after a tmpfs gave way to proc on the same folder, with the
// number handed on, still passes over proc (what the earlier walk learnt
// of that number is not taken for the truth).
TEST(PosixWalk, ADeviceNumberHandedOnToProcIsStillPassedOver) {
  TempTree t;
  t.makeDir("m");
  auto deviceOf = [](const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : dev_t{};
  };
  dev_t tmpfsDevice{};
  {
    test::TestMount tmpfs("none", t.path("m"), "tmpfs");
    if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
    t.makeFile("m/in-tmpfs");
    tmpfsDevice = deviceOf(t.path("m"));
    Collector first;
    searchTree(os::localFileSystem(), t.root(), first, entering(os::Mounts::All));
    ASSERT_EQ(first.found.count(t.path("m/in-tmpfs")), 1u);
  }
  test::TestMount proc("proc", t.path("m"), "proc");
  if (!proc.ok()) GTEST_SKIP() << proc.why();
  if (deviceOf(t.path("m")) != tmpfsDevice) GTEST_SKIP() << "the kernel gave proc another device number";
  Collector after;
  searchTree(os::localFileSystem(), t.root(), after, entering(os::Mounts::All));
  EXPECT_EQ(names(after.found, t.root()), (std::set<std::string>{"m"}));
}

// Real mounts below a folder: a tmpfs (a share's stand-in), a bind mount of
// a folder beside it, proc, and a bind mount of the start itself inside the
// tree (a loop). Entering other file systems, the walk finds what the
// tmpfs and the bind mount hold, passes over proc untold, and tells the
// loop; keeping to the start's own, it tells the mount points it does not
// enter. Both ways of opening give the same.
TEST(PosixWalk, MountsBelowAFolderAreEnteredButVirtualOnesAndLoops) {
  TempTree t;
  for (const char* d : {"share", "elsewhere", "elsewhere/in-elsewhere", "bound", "proc", "x", "x/loop"})
    t.makeDir(d);
  test::TestMount share("none", t.path("share"), "tmpfs");
  if (!share.ok()) GTEST_SKIP() << share.why();
  test::TestMount bound(t.path("elsewhere"), t.path("bound"), "");
  test::TestMount proc("proc", t.path("proc"), "proc");
  test::TestMount loop(t.root(), t.path("x/loop"), "");
  if (!bound.ok() || !proc.ok() || !loop.ok()) GTEST_SKIP() << "a bind or proc mount was refused";
  t.makeFile("share/in-share");

  using How = os::posix::SubdirectoryOpen;
  for (const How how : {How::Openat2, How::OpenatAndDeviceCheck}) {
    SCOPED_TRACE(how == How::Openat2 ? "openat2" : "openat and the device");
    SubdirectoryOpenScope scope(how);
    Collector all;
    searchTree(os::localFileSystem(), t.root(), all, entering(os::Mounts::All));
    EXPECT_EQ(names(all.found, t.root()),
              (std::set<std::string>{"share", "share/in-share", "elsewhere", "elsewhere/in-elsewhere",
                                     "bound", "bound/in-elsewhere", "proc", "x", "x/loop"}));
    EXPECT_EQ(all.notEntered, std::vector<std::string>{t.path("x/loop") + " loop"});

    Collector own;
    searchTree(os::localFileSystem(), t.root(), own, entering(os::Mounts::StartsOwn));
    EXPECT_EQ(own.found.count(t.path("share/in-share")), 0u);
    EXPECT_EQ(own.found.count(t.path("share")), 1u);
    std::vector<std::string> told;
    for (const std::string& line : own.notEntered) told.push_back(line.substr(0, line.rfind(' ')));
    std::sort(told.begin(), told.end());
    // Without openat2 a bind mount on the same file system is not told
    // from a folder (it is entered), unless it loops.
    std::vector<std::string> want = {t.path("share"), t.path("x/loop")};
    if (how == How::Openat2) want.insert(want.begin(), t.path("bound"));
    EXPECT_EQ(told, want);
  }
}

// Parked directories are told again by device and inode when they are
// reopened, which the open without openat2 must also leave possible.
TEST(PosixWalk, DeepTreeIsFoundCompletelyWithoutOpenat2) {
  SubdirectoryOpenScope scope(os::posix::SubdirectoryOpen::OpenatAndDeviceCheck);
  TempTree t;
  const int depth = 1500;
  ASSERT_TRUE(makeChain(t.root(), depth));
  const auto found = walkWithDescriptorLimit(t.root(), 512);

  EXPECT_EQ(found.size(), static_cast<std::size_t>(2 * depth));
}

// What a walk gave, stopping at the first path met twice (a listing read
// again would otherwise never end).
struct Rows {
  std::vector<std::string> paths;
  std::vector<std::string> notRead;
  bool repeated = false;
  std::size_t mostParkedBytes = 0;
};

class RowCollector : public WalkObserver {
 public:
  Rows rows;
  void pump() override {}
  bool cancelRequested() override { return rows.repeated; }
  void cancelSeen() override {}
  std::int64_t threshold() override { return 0; }
  void enteringDirectory(std::string_view) override {}
  void report(std::string_view prefix, std::uint64_t, std::string_view name, std::int64_t) override {
    std::string path = std::string(prefix) + std::string(name);
    if (!seen_.insert(path).second) rows.repeated = true;
    rows.paths.push_back(std::move(path));
    rows.mostParkedBytes = std::max(rows.mostParkedBytes, os::posix::parkingCounts().heldBytes);
  }
  void enumerationClosed() override {}
  void directoryNotRead(std::string_view path) override { rows.notRead.emplace_back(path); }
  void mountNotEntered(std::string_view path, NotEntered) override { rows.notRead.emplace_back(path); }

 private:
  std::set<std::string> seen_;
};

using test::DescriptorLimit;

using Mode = SearchOptions::ReadAheadMode;

Rows walkRows(const std::string& root, Mode mode) {
  SearchOptions options;
  options.readAhead = mode;
  RowCollector c;
  searchTree(os::localFileSystem(), root, c, options);
  return c.rows;
}

// Two chains a hundred deep under one folder, beside a wide part: past a
// low limit the walk parks the shallow directories and reopens them, each
// several times over.
void makeChainsAndWidth(const TempTree& t) {
  std::string chain;
  for (int i = 0; i < 100; ++i) chain += "/n";
  std::filesystem::create_directories(t.path("A" + chain));
  std::filesystem::create_directories(t.path("B" + chain));
  for (int i = 0; i < 40; ++i) {
    const std::string folder = "W/w" + std::to_string(i);
    for (const char* sub : {"x", "y", "z"}) std::filesystem::create_directories(t.path(folder + "/" + sub));
    std::ofstream(t.path(folder + "/x/file"));
  }
}

// However few descriptors the process may hold, every read mode (one at a
// time, measured, every directory read ahead by sixteen workers) lists the
// same rows in the same order as without a limit: none twice, none left
// out, no folder given up as unreadable.
TEST(PosixWalk, LowDescriptorLimitsGiveTheSameRowsInEveryReadMode) {
  TempTree t;
  makeChainsAndWidth(t);
  const Rows unlimited = walkRows(t.root(), Mode::Never);
  ASSERT_EQ(unlimited.paths.size(), 2u * 100 + 3 + 40 * 5);
  for (const rlim_t limit : {16, 32, 64, 1024})
    for (const Mode mode : {Mode::Never, Mode::Measured, Mode::Always})
      for (int round = 0; round < (mode == Mode::Always ? 5 : 1); ++round) {
        SCOPED_TRACE("limit " + std::to_string(limit) + ", mode " + std::to_string(static_cast<int>(mode)));
        Rows rows;
        {
          DescriptorLimit low(limit);
          rows = walkRows(t.root(), mode);
        }
        ReadAhead::finishStoppedWorkers();
        EXPECT_FALSE(rows.repeated);
        EXPECT_EQ(rows.notRead, std::vector<std::string>{});
        EXPECT_TRUE(rows.paths == unlimited.paths)
            << rows.paths.size() << " rows where " << unlimited.paths.size() << " are";
      }
}

// Past the limit, what a level costs stays what it costs within it: the
// ancestors looked at to choose which to park are a few for each open,
// however deep, and a parked level keeps its remaining entries, not a
// listing buffer.
TEST(PosixWalk, DeepTreePastTheLimitCostsTheSameAtEveryLevel) {
  TempTree t;
  const int depth = 4000;
  ASSERT_TRUE(makeChain(t.root(), depth));
  const os::posix::ParkingCounts before = os::posix::parkingCounts();
  Rows rows;
  {
    DescriptorLimit low(128);
    rows = walkRows(t.root(), Mode::Never);
  }
  const os::posix::ParkingCounts after = os::posix::parkingCounts();
  EXPECT_EQ(rows.paths.size(), static_cast<std::size_t>(2 * depth));
  EXPECT_GT(after.parked - before.parked, static_cast<std::uint64_t>(depth / 2));
  EXPECT_LT(after.ancestorsLookedAt - before.ancestorsLookedAt, static_cast<std::uint64_t>(8 * depth));
  EXPECT_LT(rows.mostParkedBytes, static_cast<std::size_t>(depth) * 512);
}

// A parked directory renamed while the walk is deep below it is still the
// directory the walk listed: its later subdirectories are entered (it is
// reopened through its child's "..", told again by device and inode, not
// by the name it had), and types the file system leaves unknown were asked
// before it was parked.
TEST(PosixWalk, ParkedDirectoryRenamedMeanwhileStillEntersItsLaterSubdirectories) {
  TempTree t;
  // a/ holds two chains deep enough to park it; whichever is listed first,
  // a/ is renamed at its deepest row, and the other is walked after that.
  const int depth = 300;
  for (const char* chain : {"a/one", "a/two"}) {
    std::filesystem::create_directories(t.path(chain));
    ASSERT_TRUE(makeChain(t.path(chain), depth));
  }
  struct Renaming : RowCollector {
    std::function<void()> atFirstRow;
    void report(std::string_view prefix, std::uint64_t key, std::string_view name, std::int64_t n) override {
      if (atFirstRow) atFirstRow();
      atFirstRow = nullptr;
      RowCollector::report(prefix, key, name, n);
    }
  } r;
  bool renamed = false;
  r.atFirstRow = [&] { renamed = ::rename(t.path("a").c_str(), t.path("renamed").c_str()) == 0; };
  {
    DescriptorLimit low(64);
    SearchOptions options;
    options.readAhead = Mode::Never;
    searchTree(os::localFileSystem(), t.root(), r, options);
  }
  ASSERT_TRUE(renamed);
  EXPECT_EQ(r.rows.notRead, std::vector<std::string>{});
  EXPECT_EQ(r.rows.paths.size(), static_cast<std::size_t>(2 * (2 * depth + 1) + 1));
}

// --- what seeking costs under a path ---------------------------------------

using os::posix::DeviceNumber;
using os::posix::MountEntry;
using os::posix::StorageLookup;

// A sysfs of our own: block devices under devices/, reached from
// dev/block/MAJ:MIN as the kernel links them.
class FakeSysfs {
 public:
  std::string root() const { return tree_.root(); }

  // A disk or mapped device with a request queue; rotational empty for a
  // queue whose flag cannot be read.
  void disk(const std::string& name, DeviceNumber device, const std::string& rotational) {
    const std::string dir = "devices/" + name;
    write(dir + "/queue/rotational", rotational);
    link(device, dir);
  }
  // A partition of `disk`: no queue of its own.
  void partition(const std::string& disk, const std::string& name, DeviceNumber device) {
    const std::string dir = "devices/" + disk + "/" + name;
    write(dir + "/partition", "1\n");
    link(device, dir);
  }

 private:
  void write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(tree_.path(relative)).parent_path());
    std::ofstream(tree_.path(relative)) << text;
  }
  void link(DeviceNumber device, const std::string& dir) {
    std::filesystem::create_directories(tree_.path("dev/block"));
    tree_.makeLink("../../" + dir, "dev/block/" + std::to_string(device.major) + ":" +
                                       std::to_string(device.minor));
  }
  test::TempTree tree_;
};

DeviceNumber deviceOf(const struct stat& st) { return {::major(st.st_dev), ::minor(st.st_dev)}; }

TEST(SeekCost, ComesFromTheDevicesQueueOrItsDisksForAPartition) {
  FakeSysfs sysfs;
  sysfs.disk("sda", {8, 0}, "1\n");
  sysfs.partition("sda", "sda1", {8, 1});
  sysfs.disk("nvme0n1", {259, 0}, "0\n");
  sysfs.partition("nvme0n1", "nvme0n1p2", {259, 2});
  sysfs.disk("dm-0", {253, 0}, "1\n");  // LUKS on a hard disk
  sysfs.disk("loop0", {7, 0}, "0\n");   // backed by a file on an SSD
  sysfs.disk("sdb", {8, 16}, "");        // flag unreadable
  const struct {
    DeviceNumber device;
    bool rotational;
  } cases[] = {
      {{8, 0}, true},  {{8, 1}, true},   {{259, 0}, false}, {{259, 2}, false},
      {{253, 0}, true}, {{7, 0}, false}, {{8, 16}, false},  {{1, 1}, false},  // no such device
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.device.major) + ":" + std::to_string(c.device.minor));
    EXPECT_EQ(os::posix::isRotational(c.device, sysfs.root()), c.rotational);
  }
}

TEST(SeekCost, FollowsAPathToTheDeviceItsFileSystemLivesOn) {
  const std::string path = SPANWICK_TEST_DATA;
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const DeviceNumber device = deviceOf(st);
  if (device.major == 0) GTEST_SKIP() << "the test data lies on a file system without a device";

  int tablesRead = 0;
  const auto lookupIn = [&](const FakeSysfs& sysfs) {
    return StorageLookup{sysfs.root(), [&] {
                           ++tablesRead;
                           return std::optional<std::vector<MountEntry>>();
                         }};
  };
  FakeSysfs spinning;
  spinning.disk("hdd", device, "1\n");
  FakeSysfs solid;
  solid.disk("ssd", device, "0\n");
  FakeSysfs empty;
  EXPECT_TRUE(os::posix::seeksAreSlowAt(path, lookupIn(spinning)));
  EXPECT_FALSE(os::posix::seeksAreSlowAt(path, lookupIn(solid)));
  EXPECT_FALSE(os::posix::seeksAreSlowAt(path, lookupIn(empty)));
  EXPECT_FALSE(os::posix::seeksAreSlowAt(path + "/no/such/entry", lookupIn(spinning)));
  EXPECT_EQ(tablesRead, 0);  // a real device number needs no mount table
}

TEST(SeekCost, AFileSystemWithoutADeviceNumberIsFollowedThroughItsMountsSource) {
  // /proc stands in for btrfs: an anonymous device number, which sysfs does
  // not know. The mount table's source names the device node.
  struct stat proc;
  if (::stat("/proc", &proc) != 0 || ::major(proc.st_dev) != 0)
    GTEST_SKIP() << "/proc has no anonymous device number here";
  std::string node;
  struct stat nodeStat;
  for (const auto& entry : std::filesystem::directory_iterator(
           "/dev", std::filesystem::directory_options::skip_permission_denied)) {
    if (::stat(entry.path().c_str(), &nodeStat) == 0 && S_ISBLK(nodeStat.st_mode)) {
      node = entry.path();
      break;
    }
  }
  if (node.empty()) GTEST_SKIP() << "no block device in /dev";
  const DeviceNumber anonymous = deviceOf(proc);
  const DeviceNumber behind{::major(nodeStat.st_rdev), ::minor(nodeStat.st_rdev)};

  FakeSysfs sysfs;
  sysfs.disk("hdd", behind, "1\n");
  sysfs.disk("anonymous", anonymous, "1\n");  // never asked: no real device has major 0
  const auto withTable = [&](std::optional<std::vector<MountEntry>> mounts) {
    return StorageLookup{sysfs.root(), [mounts] { return mounts; }};
  };
  const std::vector<MountEntry> mountedFromNode = {
      {1, 0, {8, 1}, "/", "/", "ext4", "/dev/elsewhere"},
      {2, 1, anonymous, "/", "/proc", "btrfs", node},
  };
  const std::vector<MountEntry> mountedFromNothing = {
      {2, 1, anonymous, "/", "/proc", "tmpfs", "tmpfs"},
  };
  EXPECT_TRUE(os::posix::seeksAreSlowAt("/proc", withTable(mountedFromNode)));
  EXPECT_FALSE(os::posix::seeksAreSlowAt("/proc", withTable(mountedFromNothing)));
  EXPECT_FALSE(os::posix::seeksAreSlowAt("/proc", withTable(std::nullopt)));
}

}  // namespace
}  // namespace spanwick
