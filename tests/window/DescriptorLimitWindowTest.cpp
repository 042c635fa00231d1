// The window's search over the real file system at low open-file limits
// (as many descriptors left as a program holding only its standard streams
// has at each: DescriptorLimit.h): the same rows, in the same order, and
// the same summary as without one, in every read mode, while the window's
// own event loop keeps the descriptors it needs.

#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/posix/PosixFileSystem.h"
#include "search/Search.h"
#include "search/readahead/ReadAhead.h"
#include "support/DeepChain.h"
#include "support/DescriptorLimit.h"
#include "support/FormHarness.h"
#include "support/TempTree.h"

namespace spanwick {
namespace {

using test::makeChain;

// Two chains a hundred deep under one folder, a chain deeper than the
// largest limit tried, and a wide part: past each limit the walk parks
// shallow directories and reopens them, some several times over.
void makeTree(const test::TempTree& t) {
  std::string chain;
  for (int i = 0; i < 100; ++i) chain += "/n";
  t.makeDir("A");
  t.makeDir("B");
  t.makeDir("C");
  t.makeDir("W");
  ASSERT_TRUE(makeChain(t.path("A"), 100));
  ASSERT_TRUE(makeChain(t.path("B"), 100));
  ASSERT_TRUE(makeChain(t.path("C"), 1100));
  for (int i = 0; i < 40; ++i) {
    const std::string folder = "W/w" + std::to_string(i);
    t.makeDir(folder);
    for (const char* sub : {"x", "y", "z"}) t.makeDir(folder + "/" + sub);
    t.makeFile(folder + "/x/file");
  }
}

struct Search {
  std::vector<std::string> rows;  // the grid's paths, in order
  std::vector<std::string> log;   // beeps and messages
  std::vector<std::string> notRead;
  std::uint64_t parked = 0;  // directories the walk closed and reopened later
};

// A walk that meets its rows again (a directory listed twice over) would
// not end: past `mostRows` rows the search is cancelled, as a user would.
Search searchWindow(const std::string& root, SearchOptions::ReadAheadMode mode, rlim_t limit,
                    int mostRows) {
  test::FormHarness h;
  h.create();
  h.form->searchOptions.readAhead = mode;
  TForm1::setServices(&os::localFileSystem(), &h.volumes, u".");
  bool cancelled = false;
  h.seam.everyPump = [&](std::uint64_t) {
    if (iRESULT_COUNT <= mostRows || cancelled) return;
    cancelled = true;
    h.form->ButtonCANCEL->click();
  };
  const std::uint64_t parkedBefore = os::posix::parkingCounts().parked;
  {
    test::DescriptorLimit low(limit);
    h.search("1", root);
  }
  ReadAhead::finishStoppedWorkers();
  Search s;
  for (int row = 1; row <= iRESULT_COUNT; ++row) s.rows.push_back(h.form->StringGrid1->cellBytes(2, row));
  s.log = h.seam.log;
  s.notRead.assign(arrFOLDERS_NOT_READ.begin(), arrFOLDERS_NOT_READ.end());
  s.parked = os::posix::parkingCounts().parked - parkedBefore;
  return s;
}

TEST(DescriptorLimitWindow, LowLimitsGiveTheRowsOfASearchWithoutOneInEveryReadMode) {
  using Mode = SearchOptions::ReadAheadMode;
  test::TempTree t;
  makeTree(t);
  const int entries = 2 * 200 + 2 * 1100 + 4 + 40 * 5;
  const Search unlimited = searchWindow(t.root(), Mode::Never, RLIM_INFINITY, 2 * entries);
  ASSERT_EQ(unlimited.rows.size(), static_cast<std::size_t>(entries));
  ASSERT_EQ(unlimited.notRead, std::vector<std::string>{});
  ASSERT_EQ(unlimited.parked, 0u);
  for (const rlim_t limit : {16, 32, 64, 1024})
    for (const auto& [mode, name] : {std::pair{Mode::Never, "one at a time"}, std::pair{Mode::Measured, "measured"},
                                     std::pair{Mode::Always, "read ahead"}}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", " + name);
      const Search s = searchWindow(t.root(), mode, limit, 2 * entries);
      EXPECT_GT(s.parked, 0u);
      EXPECT_EQ(s.notRead, std::vector<std::string>{});
      EXPECT_EQ(s.log, unlimited.log);
      EXPECT_TRUE(s.rows == unlimited.rows) << s.rows.size() << " rows where " << unlimited.rows.size() << " are";
    }
}

}  // namespace
}  // namespace spanwick
#endif  // !_WIN32
