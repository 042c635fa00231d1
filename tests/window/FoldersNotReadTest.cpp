// Folders a search could not open: kept in arrFOLDERS_NOT_READ in the order
// met and told by one more line of the summary, while the rest of the
// search (its rows, pumps, beeps and summary lines) stays as it was.

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os/FileSystem.h"
#include "support/FormHarness.h"

namespace spanwick {
namespace {

using test::dir;
using test::failingToOpen;
using test::FakeNode;
using test::file;
using test::FormHarness;
using Log = std::vector<std::string>;

constexpr int kOther = os::kErrorOtherFileSystem;

std::vector<std::string> foldersNotRead() {
  std::vector<std::string> out;
  for (const std::string& path : arrFOLDERS_NOT_READ) out.push_back(test::fixturePath(path));
  return out;
}

// /t, where every path is longer than 1 (eight rows); the folders b, d and
// f fail to open with the errors given (kOther: on another file system).
FakeNode treeFailing(int b, int d, int f) {
  return dir("t", {dir("a", {failingToOpen(b, dir("b", {file("never")})), file("x")}),
                   dir("c", {dir("c2", {failingToOpen(d, dir("d"))})}),
                   failingToOpen(f, dir("f")), file("y")});
}

TEST(FoldersNotRead, SummaryGetsOneMoreLineOnlyWhenSomeFolderWasNotRead) {
  const std::string foundAll =
      "message: Found 8 Full File Names Greater than 1 Characters.\r"
      "Double Click File to Open Directory and Shorten File Name.";
  const std::string noneFound = "message: No Full File Names Greater than 255 Were Found";
  struct Case {
    const char* name;
    const char* threshold;
    int b, d, f;
    std::string summary;
    std::vector<std::string> notRead;
  };
  const Case cases[] = {
      {"none, something found", "1", kOther, kOther, kOther, foundAll, {}},
      {"none, nothing found", "255", kOther, kOther, kOther, noneFound, {}},
      {"one", "1", kOther, ENOENT, kOther, foundAll + "\r1 folder could not be read.", {"/t/c/c2/d"}},
      {"one, nothing found", "255", EACCES, kOther, kOther,
       noneFound + "\r1 folder could not be read.", {"/t/a/b"}},
      {"three", "1", EACCES, ENAMETOOLONG, EACCES, foundAll + "\r3 folders could not be read.",
       {"/t/a/b", "/t/c/c2/d", "/t/f"}},
  };
  // What the same search does with every folder on another file system:
  // its rows, its pumps and the beep stay the same when folders fail.
  std::uint64_t baselinePumps[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    FormHarness h;
    h.mountTyped("/t", treeFailing(kOther, kOther, kOther));
    h.create();
    h.search(i == 0 ? "1" : "255", "/t");
    baselinePumps[i] = h.seam.pumps;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormHarness h;
    h.mountTyped("/t", treeFailing(c.b, c.d, c.f));
    h.create();
    h.search(c.threshold, "/t");
    EXPECT_EQ(h.seam.log, (Log{"beep", c.summary}));
    EXPECT_EQ(foldersNotRead(), c.notRead);
    EXPECT_EQ(h.seam.pumps, baselinePumps[std::string(c.threshold) == "1" ? 0 : 1]);
  }
}

// The issue as the user meets it: a start that cannot be opened is no
// longer a clean "nothing found".
TEST(FoldersNotRead, AStartThatCannotBeOpenedIsCounted) {
  FormHarness h;
  h.mountTyped("/t", test::unreadable(dir("t", {file("inside")})));
  h.volumes.drives = {{test::nativePath("/z"), os::DriveKind::Fixed, 1000, u""},
                      {test::nativePath("/a"), os::DriveKind::Fixed, 1000, u""}};
  h.fs.mount("/z", test::unreadable(dir("z")));
  h.fs.mount("/a", dir("a", {test::unreadable(dir("locked"))}));
  h.create();
  h.search("255", "/t");
  EXPECT_EQ(foldersNotRead(), std::vector<std::string>{"/t"});
  EXPECT_EQ(h.seam.pumps, 0u);
  EXPECT_EQ(h.seam.log, (Log{"beep",
                             "message: No Full File Names Greater than 255 Were Found\r"
                             "1 folder could not be read."}));

  // Over all fixed drives, each drive's start is given as its root.
  h.seam.log.clear();
  h.search("255", "All Fixed Drives");
  EXPECT_EQ(arrFOLDERS_NOT_READ,
            (std::vector<std::string>{test::nativePath("/z"), test::nativePath("/a/locked")}));
  EXPECT_EQ(h.seam.log, (Log{"beep",
                             "message: No Full File Names Greater than 255 Were Found\r"
                             "2 folders could not be read."}));
}

// Cleared at every "Do Search" click, with the found count: a refused
// threshold and a nested search clear it too; Clear All does not.
TEST(FoldersNotRead, ClearedByEveryDoSearchClickNotByClearAll) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {test::unreadable(dir("t1")), file("a"), file("b"),
                               test::unreadable(dir("t2"))}));
  h.mountTyped("/u", dir("u", {test::unreadable(dir("u1"))}));
  TForm1& f = h.create();

  h.search("255", "/t");
  EXPECT_EQ(foldersNotRead(), (std::vector<std::string>{"/t/t1", "/t/t2"}));
  f.ButtonCLEAR_ALL->click();
  EXPECT_EQ(arrFOLDERS_NOT_READ.size(), 2u);
  h.search("x", "/t");  // refused
  EXPECT_TRUE(arrFOLDERS_NOT_READ.empty());

  // A search nested in the walk of /t, after /t/t1 was met: it clears the
  // list, adds /u/u1, and the outer walk goes on to add /t/t2.
  h.seam.log.clear();
  h.seam.pumps = 0;
  std::vector<std::string> afterNested;
  h.seam.atPump[4] = [&] {  // ".", "..", "t1", then "a"
    f.ComboBoxSELECT_SEARCH_DIR->setText(test::u16(test::typedPath("/u")));
    f.ButtonFIND_FILE_NAME_LENGTH->click();
    afterNested = foldersNotRead();
  };
  h.search("255", "/t");
  EXPECT_EQ(afterNested, std::vector<std::string>{"/u/u1"});
  EXPECT_EQ(foldersNotRead(), (std::vector<std::string>{"/u/u1", "/t/t2"}));
  const std::string none = "message: No Full File Names Greater than 255 Were Found\r";
  EXPECT_EQ(h.seam.log, (Log{"beep", none + "1 folder could not be read.", "beep",
                             none + "2 folders could not be read."}));
}

// A folder whose listing broke off part-way is a folder not (wholly) read:
// counted in the summary and kept with the others, the rows before the
// break found.
TEST(FoldersNotRead, AListingThatBreaksOffIsAFolderNotRead) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {test::failingAfter(3, dir("a", {file("x"), file("lost")})), file("y")}));
  h.create();
  h.search("1", "/t");
  EXPECT_EQ(h.seam.log, (Log{"beep",
                             "message: Found 3 Full File Names Greater than 1 Characters.\r"
                             "Double Click File to Open Directory and Shorten File Name.\r"
                             "1 folder could not be read."}));
  EXPECT_EQ(foldersNotRead(), (std::vector<std::string>{"/t/a"}));
}

// A folder typed into the window is searched with every file system mounted
// below it, as a drive entry is not: a drive mounted in a drive is an entry
// of its own. A mount that loops back is not entered, and counted with the
// folders not read.
TEST(FoldersNotRead, ATypedFolderEntersMountsADriveEntryKeepsToItsOwn) {
  const auto tree = [](const char* name) {
    return dir(name, {test::mounted(dir("share", {file("f")})),
                      test::mounted(failingToOpen(os::kErrorFileSystemLoop, dir("loop"))),
                      file("g")});
  };
  {
    FormHarness h;
    h.mountTyped("/t", tree("t"));
    h.create();
    h.search("1", "/t");
    EXPECT_EQ(h.paths(), (std::vector<std::string>{"/t/share/f", "/t/share", "/t/loop", "/t/g"}));
    EXPECT_EQ(h.fs.startsMounts(), std::vector<os::Mounts>{os::Mounts::All});
    EXPECT_EQ(foldersNotRead(), std::vector<std::string>{"/t/loop"});
    EXPECT_EQ(h.seam.log.back().substr(h.seam.log.back().rfind('\r')), "\r1 folder could not be read.");
  }
  {
    FormHarness h;
    h.volumes.drives = {{test::nativePath("/a"), os::DriveKind::Fixed, 1000, u""}};
    h.fs.mount("/a", tree("a"));
    TForm1& f = h.create();
    f.ComboBoxSELECT_SEARCH_DIR->setItemIndex(0);
    f.EditFILE_NAME_LENGTH_SETTING->setText(u"1");
    f.ButtonFIND_FILE_NAME_LENGTH->click();
    EXPECT_EQ(h.paths(), (std::vector<std::string>{"/a/share", "/a/loop", "/a/g"}));
    EXPECT_EQ(h.fs.startsMounts(), std::vector<os::Mounts>{os::Mounts::StartsOwn});
    EXPECT_EQ(foldersNotRead(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace spanwick
