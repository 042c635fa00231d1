// The real main window driven through its seams: start-up state, the search
// command's validation and summary, the walk's rows, cancel, nested
// searches and the walk of all fixed drives.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>
#endif

#include "support/FormHarness.h"
#ifndef _WIN32
#include "support/TempTree.h"
#endif

namespace spanwick {
namespace {

using test::dir;
using test::file;
using test::FormHarness;
using test::utf8;
using widgets::TRect;
using Log = std::vector<std::string>;

// The seam logs a message box as "message: " followed by its text, so expected logs are compared
// with that prefix in place. The threshold 255 is part of the text, which makes this line fit only
// searches run with 255.
const std::string kNoneFound255 = "message: No Full File Names Greater than 255 Were Found";

// Builds the summary as the seam logs it, with "\r" parting its two lines. The wording does not
// change with the count: found(1, 5) gives "Found 1 Full File Names Greater than 5 Characters."
std::string found(int count, int threshold) {
  return "message: Found " + std::to_string(count) + " Full File Names Greater than " +
         std::to_string(threshold) +
         " Characters.\rDouble Click File to Open Directory and Shorten File Name.";
}

// The window is created here but not shown, so no resize has run yet. That is why the grid still
// has 30 rows and a path column of 892 - 130 = 762; the resize test below expects other numbers
// once the window is shown.
TEST(MainWindow, StateRightAfterStart) {
  FormHarness h;
  h.volumes.drives = {{"/", os::DriveKind::Fixed, 255953203200, u""},
                      {"/media/ana/KINGSTON", os::DriveKind::Removable, 7998537728, u"KINGSTON"}};
  TForm1& f = h.create();
  EXPECT_EQ(utf8(f.caption()), "Spanwick BETA v1.1");
  EXPECT_EQ(f.width(), 892);
  EXPECT_EQ(f.height(), 562);
  EXPECT_TRUE(f.LabelPATH->caption().empty());
  EXPECT_TRUE(!f.ImagePROGRESS->visible());
  EXPECT_FALSE(f.TimerPATH_INTERVAL->enabled());
  EXPECT_EQ(utf8(f.EditFILE_NAME_LENGTH_SETTING->text()), "255");
  ASSERT_EQ(f.ComboBoxSELECT_SEARCH_DIR->count(), 3);
  // Sizes are told in units of 10^9 bytes, rounded to one decimal: 255953203200 gives 256.0 and
  // 7998537728 gives 8.0. A drive without a label leaves nothing between ": " and the comma.
  EXPECT_EQ(utf8(f.ComboBoxSELECT_SEARCH_DIR->itemText(0)), "/: ,  Fixed Drive, 256.0 GB");
  EXPECT_EQ(utf8(f.ComboBoxSELECT_SEARCH_DIR->itemText(1)),
            "/media/ana/KINGSTON: KINGSTON,  Removable Drive, 8.0 GB");
  EXPECT_EQ(utf8(f.ComboBoxSELECT_SEARCH_DIR->itemText(2)), "All Fixed Drives");
  EXPECT_EQ(f.ComboBoxSELECT_SEARCH_DIR->itemIndex(), 0);
  EXPECT_EQ(f.ComboBoxSELECT_SEARCH_DIR->text(), f.ComboBoxSELECT_SEARCH_DIR->itemText(0));
  // One path fewer than the drop-down has entries: "All Fixed Drives" comes last and has no path,
  // so a drive's position in the list is also its position in this array.
  EXPECT_EQ(arrSEARCH_DIRS, (std::vector<std::string>{"/", "/media/ana/KINGSTON"}));
  EXPECT_EQ(utf8(f.StringGrid1->cell(0, 0)), "Order");
  EXPECT_EQ(utf8(f.StringGrid1->cell(1, 0)), "File Name Length");
  EXPECT_EQ(utf8(f.StringGrid1->cell(2, 0)), "Full File Name");
  EXPECT_EQ(f.StringGrid1->rowCount(), 30);
  EXPECT_EQ(f.StringGrid1->colWidth(2), 892 - 130);
  EXPECT_EQ(h.volumes.mode, os::ErrorMode::FailCriticalErrors);
}

// The entry for all fixed drives does not depend on any drive being listed, and it is then the one
// preselected.
TEST(MainWindow, WithoutDrivesTheDropDownHoldsAllFixedDrivesAlone) {
  FormHarness h;
  TForm1& f = h.create();
  ASSERT_EQ(f.ComboBoxSELECT_SEARCH_DIR->count(), 1);
  EXPECT_EQ(utf8(f.ComboBoxSELECT_SEARCH_DIR->text()), "All Fixed Drives");
  EXPECT_TRUE(arrSEARCH_DIRS.empty());
}

TEST(MainWindow, ControlsKeepTheirPlacesWhenTheWindowIsResized) {
  FormHarness h;
  TForm1& f = h.create();
  // Showing the window replaces the start values: of the 562 pixels of height, 73 belong to the
  // panel, and 489 / 24 leaves 20 whole rows. The path column narrows from 762 to 735.
  f.show();
  // Being shown is the first resize.
  EXPECT_EQ(f.StringGrid1->rowCount(), (562 - 73) / 24);
  EXPECT_EQ(f.StringGrid1->colWidth(2), 892 - 157);
  // Columns 0 and 1 stay at 37 and 93, so the path column takes all the added width: 1200 - 157 =
  // 1043. The rows follow the height: 627 / 24 gives 26.
  f.setClientSize(1200, 700);
  EXPECT_EQ(f.StringGrid1->colWidth(0), 37);
  EXPECT_EQ(f.StringGrid1->colWidth(1), 93);
  EXPECT_EQ(f.StringGrid1->colWidth(2), 1200 - 157);
  EXPECT_EQ(f.StringGrid1->rowCount(), (700 - 73) / 24);
  // Rectangles are given as left, top, right, bottom. The panel stretches in width only and the
  // grid fills everything from its lower edge down, while the button, edit and drop-down below do
  // not move.
  EXPECT_EQ(f.Panel1->boundsRect(), (TRect{0, 0, 1200, 73}));
  EXPECT_EQ(f.StringGrid1->boundsRect(), (TRect{0, 73, 1200, 700}));
  EXPECT_EQ(f.ButtonCLEAR_ALL->boundsRect(), (TRect{800, 8, 875, 33}));
  EXPECT_EQ(f.EditFILE_NAME_LENGTH_SETTING->boundsRect(), (TRect{213, 41, 274, 62}));
  EXPECT_EQ(f.ComboBoxSELECT_SEARCH_DIR->boundsRect(), (TRect{109, 8, 409, 29}));
}

// One refused threshold and what the window must look like after the click.
struct ThresholdCase {
  std::string typed;
  Log shown;
  // Depends on the kind of refusal: a message replaces the typed text with "Try again", while a
  // conversion error leaves the text as typed, blanks included.
  std::string editAfter;
  std::int32_t thresholdAfter;
};

// Two ways of refusing are told apart. Text that is no plain number or is out of range gets a
// message quoting it without its outer blanks; empty text, or digits too large for 32 bits, gets
// the conversion error. So 2147483647 still reaches the range check and 99999999999 does not, and
// "-5" is refused for its sign before its range is looked at.
TEST(MainWindow, RefusedThresholds) {
  const ThresholdCase cases[] = {
      {"4 2", {"message: \"4 2\" is not a valid number"}, "Try again", 7},
      {" -5 ", {"message: \"-5\" is not a valid number"}, "Try again", 7},
      {"Try again", {"message: \"Try again\" is not a valid number"}, "Try again", 7},
      {"0", {"message: \"0\" is not within 1-255"}, "Try again", 7},
      {"256", {"message: \"256\" is not within 1-255"}, "Try again", 7},
      {"2147483647", {"message: \"2147483647\" is not within 1-255"}, "Try again", 7},
      {"", {"error: '''' is not a valid integer value."}, "", 7},
      {" 99999999999 ", {"error: ''99999999999'' is not a valid integer value."}, " 99999999999 ", 7},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.typed);
    FormHarness h;
    h.mountTyped("/t", dir("t", {file("a")}));
    TForm1& f = h.create();
    // Values the click must visibly keep or reset: the threshold of 7 has to survive a refusal,
    // while the cancel flag and the found count are cleared even though no search follows.
    iFILE_NAME_LENGTH = 7;
    bCANCEL_SEARCH = true;
    iFOUND_COUNT = 3;
    h.search(c.typed, "/t");
    EXPECT_EQ(h.seam.log, c.shown);  // no beep, no walk
    EXPECT_EQ(utf8(f.EditFILE_NAME_LENGTH_SETTING->text()), c.editAfter);
    EXPECT_EQ(iFILE_NAME_LENGTH, c.thresholdAfter);
    EXPECT_FALSE(bCANCEL_SEARCH);
    EXPECT_EQ(iFOUND_COUNT, 0);
    EXPECT_EQ(iRESULT_COUNT, 0);
    EXPECT_EQ(h.seam.pumps, 0u);
  }
}

TEST(MainWindow, SearchOfATypedFolderListsRowsThenBeepsAndSummarises) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {dir("sub", {file("long-name.txt")}), file("short")}));
  TForm1& f = h.create();
  // 7 here: "/t/sub" (6) is not listed, "/t/short" (8) is.
  const int threshold = test::typedThreshold(7);
  // Blanks and tabs around the number are accepted.
  h.search(" " + std::to_string(threshold) + "\t", "/t");
  EXPECT_EQ(h.paths(), (std::vector<std::string>{"/t/sub/long-name.txt", "/t/short"}));
  EXPECT_EQ(utf8(f.StringGrid1->cell(0, 1)), "1");
  EXPECT_EQ(utf8(f.StringGrid1->cell(1, 1)), std::to_string(test::typedLength("/t/sub/long-name.txt")));
  EXPECT_EQ(test::fixturePath(utf8(f.StringGrid1->cell(2, 2))), "/t/short");
  EXPECT_EQ(h.seam.log, (Log{"beep", found(2, threshold)}));
  // The selection is left on the last row added, here row 2, but without counting as a row the
  // user selected: iSELECTED_ROW stays 0.
  EXPECT_EQ(f.StringGrid1->col(), 1);
  EXPECT_EQ(f.StringGrid1->row(), 2);
  EXPECT_EQ(iSELECTED_ROW, 0);
  // The path changes when the walk enters a folder and is not set back on return: "/t/short" was
  // found after /t/sub was finished, yet /t/sub is still the current path.
  EXPECT_EQ(test::fixturePath(sCURRENT_PATH), "/t/sub");
  EXPECT_TRUE(!f.ImagePROGRESS->visible());
  EXPECT_FALSE(bSEARCH_RUNNING);
}

// However the folder is typed, its rows are the files' full paths, with the
// same lengths.
TEST(MainWindow, AFolderTypedInAnySpellingListsTheSameRows) {
  // The spelling has to be reduced before paths are built and measured. Taken as typed, "/t//x"
  // would give "/t//x/f.txt" with a length of 11 where "/t/x/f.txt" has 10, and the length decides
  // whether a row is listed.
  for (const char* spelling : {"/t/x", "/t//x", "/t/./x/", "/t/x/../x", "/t/x//"}) {
    SCOPED_TRACE(spelling);
    FormHarness h;
    h.mountTyped("/t/x", dir("x", {file("f.txt")}));
    TForm1& f = h.create();
    h.search("1", spelling);
    EXPECT_EQ(h.paths(), (std::vector<std::string>{"/t/x/f.txt"}));
    EXPECT_EQ(utf8(f.StringGrid1->cell(1, 1)), std::to_string(test::typedLength("/t/x/f.txt")));
  }
}

TEST(MainWindow, NothingFoundGivesTheOneLineSummary) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {file("a")}));
  h.create();
  h.search("255", "/t");
  EXPECT_EQ(h.seam.log, (Log{"beep", kNoneFound255}));
}

// The entry's text must match in case, so "all fixed drives" is taken for a folder and refused. No
// beep is logged, since the refusal comes before any walk, and the same form is used for all three
// texts, so each refusal must leave it ready for the next.
TEST(MainWindow, TextThatIsNeitherADriveNorAFolderIsRefused) {
  FormHarness h;
  h.volumes.drives = {{"/", os::DriveKind::Fixed, 1000, u""}};
  TForm1& f = h.create();
  for (const char* typed : {"/no/such/folder", "all fixed drives", ""}) {
    SCOPED_TRACE(typed);
    h.seam.log.clear();
    h.search("10", typed);
    EXPECT_EQ(h.seam.log, Log{"message: Select a drive from the list or type the path of a folder"});
    EXPECT_TRUE(!f.ImagePROGRESS->visible());
    EXPECT_FALSE(bSEARCH_RUNNING);
    EXPECT_FALSE(f.TimerPATH_INTERVAL->enabled());
  }
}

// A drive chosen from the list is searched whatever its kind: this one is a RAM disk, which the
// walk of all fixed drives would pass over. The differing file names show which of the two was
// walked.
TEST(MainWindow, SelectedDriveEntryIsSearchedByItsPosition) {
  FormHarness h;
  h.volumes.drives = {{test::nativePath("/a"), os::DriveKind::Fixed, 1000, u""},
                      {test::nativePath("/b"), os::DriveKind::RamDisk, 1000, u""}};
  h.fs.mount("/a", dir("a", {file("in-a")}));
  h.fs.mount("/b", dir("b", {file("in-b")}));
  TForm1& f = h.create();
  f.ComboBoxSELECT_SEARCH_DIR->setItemIndex(1);
  f.EditFILE_NAME_LENGTH_SETTING->setText(u"1");
  f.ButtonFIND_FILE_NAME_LENGTH->click();
  EXPECT_EQ(h.paths(), std::vector<std::string>{"/b/in-b"});
}

// The skipped drives hold a file too, so walking one by mistake would add a row. /z is listed
// before /a to show that the drives are not sorted. A skipped drive still costs its root pump,
// which gives 4 + 6 + 2 + 1 = 13 pumps.
TEST(MainWindow, AllFixedDrivesWalksOnlyFixedDrivesInListOrder) {
  FormHarness h;
  h.volumes.drives = {{test::nativePath("/z"), os::DriveKind::Fixed, 1000, u""},
                      {test::nativePath("/net"), os::DriveKind::Remote, 1000, u""},
                      {test::nativePath("/a"), os::DriveKind::Fixed, 1000, u""},
                      {test::nativePath("/usb"), os::DriveKind::Removable, 1000, u""}};
  h.fs.mount("/z", dir("z", {file("f")}));
  h.fs.mount("/net", dir("net", {file("f")}));
  h.fs.mount("/a", dir("a", {file("f")}));
  h.fs.mount("/usb", dir("usb", {file("f")}));
  h.create();
  h.search("1", "  All Fixed Drives ");
  EXPECT_EQ(h.paths(), (std::vector<std::string>{"/z/f", "/a/f"}));
  // One pump per root, three per walked drive (".", "..", "f"), one per row,
  // and one at the end.
  EXPECT_EQ(h.seam.pumps, 4u + 2 * 3 + 2 + 1);
  EXPECT_EQ(h.seam.log, (Log{"beep", found(2, 1)}));
}

// Without a drive list there is nothing to walk, and even the pump that ends such a walk is
// missing. The beep and the summary come all the same, as for a search that found nothing.
TEST(MainWindow, AllFixedDrivesWithAnUnreadableDriveListFindsNothing) {
  FormHarness h;
  h.volumes.listFails = true;
  h.create();
  h.search("255", "All Fixed Drives");
  EXPECT_EQ(h.seam.pumps, 0u);
  EXPECT_EQ(h.seam.log, (Log{"beep", kNoneFound255}));
}

TEST(MainWindow, RowCountFollowsTheRuleAtEveryAppend) {
  FormHarness h;
  std::vector<test::FakeNode> files;
  for (int i = 0; i < 25; ++i) files.push_back(file("f" + std::to_string(100 + i)));
  h.mountTyped("/t", dir("t", files));
  TForm1& f = h.create();
  // The grid's height sets the least number of rows: 489 / 24 gives 20. The window was never
  // shown, so the grid starts at 30 rows and the first append brings it down to 20.
  ASSERT_EQ(f.StringGrid1->height(), 489);
  std::vector<int> rowCounts;
  h.seam.everyPump = [&](std::uint64_t) { rowCounts.push_back(f.StringGrid1->rowCount()); };
  h.search("1", "/t");
  // Pumps: ".", "..", then for each file its entry pump and its row pump.
  ASSERT_EQ(rowCounts.size(), 2u + 2 * 25);
  // Row r is pumped at index 2r + 1, so r = 1 reads index 3 and r = 25 reads index 51, the last
  // one. The grid needs r rows and the heading: it stays at 20 up to r = 19 and grows by one from
  // r = 20 on.
  for (int r = 1; r <= 25; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rowCounts[2 + 2 * (r - 1) + 1], std::max(20, r + 1));
  }
}

TEST(MainWindow, CancelStopsTheWalkAndTheSummaryCountsWhatWasFound) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {dir("d1", {dir("d2", {file("f"), file("g")}), file("e")}), file("h")}));
  TForm1& f = h.create();
  // Pumps: t(. .. d1) d1(. .. d2) d2(. .. f) row(f): cancel after f's row.
  h.seam.atPump[10] = [&] { f.ButtonCANCEL->click(); };
  h.search("1", "/t");
  // A folder's own row is added after its contents, so d2 and d1 still get theirs while the walk
  // unwinds. The files g, e and h are met after the cancel and get none.
  EXPECT_EQ(h.paths(), (std::vector<std::string>{"/t/d1/d2/f", "/t/d1/d2", "/t/d1"}));
  // d2 beeps at g, d1 at e, t at h; then the command's own beep.
  EXPECT_EQ(h.seam.log, (Log{"beep", "beep", "beep", "beep", found(3, 1)}));
}

// The click on "Do Search" clears the cancel flag before the walk starts; a flag left over from an
// idle press would otherwise stop the walk at once.
TEST(MainWindow, CancelPressedWhileIdleDoesNotReachTheNextSearch) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {file("a")}));
  TForm1& f = h.create();
  f.ButtonCANCEL->click();
  h.search("1", "/t");
  EXPECT_EQ(h.paths(), std::vector<std::string>{"/t/a"});
}

// Two counters with different lives: iRESULT_COUNT numbers the grid's rows and runs on to 4, while
// the found count starts again at each click, so both summaries say 2.
TEST(MainWindow, SecondSearchNumbersOnAndCountsItsOwnRows) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {file("a"), file("b")}));
  TForm1& f = h.create();
  h.search("1", "/t");
  h.search("1", "/t");
  EXPECT_EQ(iRESULT_COUNT, 4);
  EXPECT_EQ(utf8(f.StringGrid1->cell(0, 3)), "3");
  EXPECT_EQ(h.seam.messages(), (Log{found(2, 1), found(2, 1)}));
}

TEST(MainWindow, ClearAllDuringASearchRestartsNumberingButNotTheCount) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {file("a"), file("b"), file("c")}));
  TForm1& f = h.create();
  // The fifth pump is b's entry pump, before b gets its row. Clearing there drops a's row and
  // restarts the numbering, so b becomes row 1. The found count keeps a, which makes the summary
  // say 3 with two rows in the grid.
  h.seam.atPump[5] = [&] { f.ButtonCLEAR_ALL->click(); };  // after a's row
  h.search("1", "/t");
  EXPECT_EQ(iRESULT_COUNT, 2);
  EXPECT_EQ(h.paths(), (std::vector<std::string>{"/t/b", "/t/c"}));
  EXPECT_EQ(utf8(f.StringGrid1->cell(0, 1)), "1");
  EXPECT_EQ(h.seam.messages(), Log{found(3, 1)});
}

TEST(MainWindow, NestedSearchOutcomes) {
  // The outer search walks /t with threshold 1; at its third pump a second
  // "Do Search" runs with the typed threshold.
  struct Case {
    std::u16string nestedThreshold;
    Log expected;
    // The threshold left in force once both searches are done; an accepted nested one stays.
    std::int32_t thresholdAfter;
  };
  // 5 here: "/t/a" (4) is not listed, "/t/bbbbbb" and "/u/long-one" are.
  const int five = test::typedThreshold(5);
  const Case cases[] = {
      // Refused: the outer walk goes on with its own threshold.
      {u"x", {"message: \"x\" is not a valid number", "beep", found(2, 1)}, 1},
      {u"", {"error: '''' is not a valid integer value.", "beep", found(2, 1)}, 1},
      {u"300", {"message: \"300\" is not within 1-255", "beep", found(2, 1)}, 1},
      // Accepted: it walks /u with 5 and reports; the outer walk then goes
      // on with 5 and counts on from the nested total.
      {test::u16(std::to_string(five)), {"beep", found(1, five), "beep", found(2, five)}, five},
  };
  // The third pump is the one for "a", and its length is checked only after it. With an accepted
  // 5, the nested search counts 1, then "/t/a" is judged by 5 and left out, and "/t/bbbbbb" brings
  // the total to 2. A refused click also clears the found count, but nothing was counted by then,
  // so the outer total is still 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.nestedThreshold));
    FormHarness h;
    h.mountTyped("/t", dir("t", {file("a"), file("bbbbbb")}));
    h.mountTyped("/u", dir("u", {file("long-one")}));
    TForm1& f = h.create();
    h.seam.atPump[3] = [&] {
      f.EditFILE_NAME_LENGTH_SETTING->setText(c.nestedThreshold);
      f.ComboBoxSELECT_SEARCH_DIR->setText(test::u16(test::typedPath("/u")));
      f.ButtonFIND_FILE_NAME_LENGTH->click();
    };
    h.search("1", "/t");
    EXPECT_EQ(h.seam.log, c.expected);
    EXPECT_EQ(iFILE_NAME_LENGTH, c.thresholdAfter);
    EXPECT_TRUE(!f.ImagePROGRESS->visible());
  }
}

}  // namespace
}  // namespace spanwick

#ifndef _WIN32
// A relative folder against the working directory and "~": the POSIX rule.
namespace spanwick {
namespace {

// The working directory and HOME of this test process, put back afterwards.
class InFolder {
 public:
  // Both settings belong to the whole process, so an object has to live for as long as the test
  // relies on them. The caller must check ok() before going on.
  InFolder(const std::string& workingDirectory, const std::string& home) {
    // An empty string marks that the previous directory could not be learned, and the destructor
    // then leaves the directory alone.
    if (!::getcwd(previous_, sizeof previous_)) previous_[0] = 0;
    // Copied at once, because the setenv call below may invalidate the pointer that getenv
    // returned.
    if (const char* h = ::getenv("HOME")) savedHome_ = h;
    // Keeps an unset HOME apart from an empty one, so that the destructor can unset it again
    // instead of leaving it empty.
    hadHome_ = ::getenv("HOME") != nullptr;
    ok_ = ::chdir(workingDirectory.c_str()) == 0;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~InFolder() {
    if (previous_[0]) (void)::chdir(previous_);
    if (hadHome_) ::setenv("HOME", savedHome_.c_str(), 1);
    else ::unsetenv("HOME");
  }
  bool ok() const { return ok_; }

 private:
  char previous_[4096];
  std::string savedHome_;
  bool hadHome_ = false;
  bool ok_ = false;
};

// A relative folder is walked by its full path: the same rows, lengths and
// folder to open as the full path typed out.
TEST(MainWindow, ARelativeFolderIsSearchedByItsFullPath) {
  test::TempTree place;  // a real working directory; its contents are the fake's
  place.makeDir("work");
  const std::string work = place.path("work");
  // Declared after the tree and so destroyed before it: the process has left the folder by the
  // time the tree goes.
  InFolder in(work, place.root());
  ASSERT_TRUE(in.ok());
  const std::string docs = work + "/Documents";

  test::FormHarness h;
  // The fake tree is mounted at the full path alone and the real "work" folder is empty, so a
  // relative text finds rows only if it was turned into exactly this path.
  h.fs.mount(docs, test::dir("Documents", {test::dir("Letters", {test::file("to-the-bank.txt")}),
                                           test::file("notes.txt")}));
  TForm1& f = h.create();

  using test::utf8;
  using Row = std::pair<std::string, std::string>;  // path, length
  // Runs one search from an empty grid and log, collects its rows, then double-clicks the first
  // path so that the folder to open lands in the log as well. Clearing first makes row numbers
  // start at 1 and lets the log be counted per search.
  auto searchFor = [&](const std::string& typed) {
    f.ButtonCLEAR_ALLClick(nullptr);
    h.seam.log.clear();
    h.search("1", typed);
    std::vector<Row> rows;
    for (int row = 1; row <= iRESULT_COUNT; ++row)
      rows.push_back({f.StringGrid1->cellBytes(2, row), utf8(f.StringGrid1->cell(1, row))});
    // The search leaves the selection on its last row, and the double click acts on the selected
    // cell, so the first row's path is selected by hand.
    f.StringGrid1->setCol(2);
    f.StringGrid1->setRow(1);
    f.StringGrid1DblClick(f.StringGrid1);
    return rows;
  };

  const std::vector<Row> full = searchFor(docs);
  // Lengths are the folder's own plus what follows it: "/Letters" is 8 and "/to-the-bank.txt" 16,
  // together 24; "/notes.txt" is 10. Letters comes after its file because a folder follows its
  // contents.
  const std::vector<Row> expected = {
      {docs + "/Letters/to-the-bank.txt", std::to_string(docs.size() + 24)},
      {docs + "/Letters", std::to_string(docs.size() + 8)},
      {docs + "/notes.txt", std::to_string(docs.size() + 10)},
  };
  ASSERT_EQ(full, expected);
  const std::string opened = "open: " + docs + "/Letters | " + docs + "/Letters/to-the-bank.txt";
  ASSERT_EQ(h.seam.log.back(), opened);

  const std::string workName = work.substr(work.rfind('/') + 1);
  for (const std::string& typed : std::vector<std::string>{"Documents", "Documents/", "./Documents", " Documents\t",
                                   "../" + workName + "/Documents", "~/work/Documents",
                                   "~/work/../work/Documents/."}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(searchFor(typed), expected);
    EXPECT_EQ(h.seam.log.size(), 3u);  // beep, summary, the folder opened
    EXPECT_EQ(h.seam.log.back(), opened);
  }
}

}  // namespace
}  // namespace spanwick
#endif  // !_WIN32

#ifdef _WIN32
// A relative folder against the process's current directory: the system's
// own rule (GetFullPathNameW), "." and ".." by name, "\" for the current
// drive's root, "/" as "\".
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/os/UserFolders.h"

namespace spanwick {
namespace {

// A real folder "work" in a fresh folder under the user's temporary folder,
// made the current directory; the previous one is put back and both folders
// removed afterwards.
class InWorkFolder {
 public:
  // Sets ok_ only if both folders were made and entered; the caller has to check it.
  InWorkFolder() {
    std::wstring temp(MAX_PATH + 1, L'\0');
    // The call returns the length without the terminator, so resizing cuts the buffer to the path
    // itself. That path ends in a backslash, which is why the folder name is appended without one.
    temp.resize(::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
    // The process id keeps test processes running side by side out of each other's folder.
    root_ = temp + L"spanwick-cwd-" + std::to_wstring(::GetCurrentProcessId());
    work_ = root_ + L"\\work";
    std::wstring previous(32768, L'\0');
    previous.resize(::GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data()));
    previous_ = previous;
    // The order matters: the outer folder must exist before the inner one can be made, and the
    // chain stops at the first failure. A folder left from an earlier run makes the first call
    // fail.
    ok_ = ::CreateDirectoryW(root_.c_str(), nullptr) && ::CreateDirectoryW(work_.c_str(), nullptr) &&
          ::SetCurrentDirectoryW(work_.c_str());
  }
  // The directory is switched back first, since Windows does not remove a folder that is some
  // process's current one. Then the inner folder goes before the outer, because only empty folders
  // can be removed.
  ~InWorkFolder() {
    ::SetCurrentDirectoryW(previous_.c_str());
    ::RemoveDirectoryW(work_.c_str());
    ::RemoveDirectoryW(root_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::wstring root_, work_, previous_;
  bool ok_ = false;
};

// A relative folder is walked by its full path: the same rows, lengths and
// folder to open as the full path typed out.
TEST(MainWindow, ARelativeFolderIsSearchedByItsFullPath) {
  InWorkFolder in;
  ASSERT_TRUE(in.ok());
  // The working directory as the system spells it.
  const std::string work = os::workingDirectory();
  // The spellings below cut the path after its drive letter and colon, so it must have the form
  // "C:\...". The length is checked first to keep substr within the string.
  ASSERT_GE(work.size(), 3u);
  ASSERT_EQ(work.substr(1, 2), ":\\");
  const std::string docs = work + "\\Documents";

  test::FormHarness h;
  h.fs.mount(docs, test::dir("Documents", {test::dir("Letters", {test::file("to-the-bank.txt")}),
                                           test::file("notes.txt")}));
  TForm1& f = h.create();

  using Row = std::pair<std::string, std::string>;  // path, length
  // Works like its POSIX counterpart above, but hands the typed text to the window as UTF-16.
  auto rowsFor = [&](const std::string& typed) {
    f.ButtonCLEAR_ALLClick(nullptr);
    h.seam.log.clear();
    h.search(u"1", test::u16(typed));
    std::vector<Row> rows;
    for (int row = 1; row <= iRESULT_COUNT; ++row)
      rows.push_back({f.StringGrid1->cellBytes(2, row), utf8(f.StringGrid1->cell(1, row))});
    f.StringGrid1->setCol(2);
    f.StringGrid1->setRow(1);
    f.StringGrid1DblClick(f.StringGrid1);
    return rows;
  };

  // Window lengths count UTF-16 units, while the string holds UTF-8 bytes. The two differ as soon
  // as the temporary folder's path has a letter outside ASCII, so size() would not do here.
  const std::size_t length = os::utf16Length(docs);
  const std::vector<Row> expected = {
      {docs + "\\Letters\\to-the-bank.txt", std::to_string(length + 24)},
      {docs + "\\Letters", std::to_string(length + 8)},
      {docs + "\\notes.txt", std::to_string(length + 10)},
  };
  ASSERT_EQ(rowsFor(docs), expected);
  const std::string opened = "open: " + docs + "\\Letters | " + docs + "\\Letters\\to-the-bank.txt";
  ASSERT_EQ(h.seam.log.back(), opened);

  const std::string workName = work.substr(work.rfind('\\') + 1);
  const std::string withoutDrive = work.substr(2);  // "\Users\...\work"
  // The last two spellings lean on the current drive: one starts at its root with no drive letter,
  // the other has the form "C:Documents", which Windows resolves against that drive's current
  // directory, not its root.
  for (const std::string& typed : std::vector<std::string>{
           "Documents", "Documents\\", ".\\Documents", "./Documents", " Documents\t",
           "..\\" + workName + "\\Documents", "..\\" + workName + "\\..\\" + workName + "\\Documents\\.",
           withoutDrive + "\\Documents", work.substr(0, 2) + "Documents"}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(rowsFor(typed), expected);
    EXPECT_EQ(h.seam.log.size(), 3u);  // beep, summary, the folder opened
    EXPECT_EQ(h.seam.log.back(), opened);
  }
}

}  // namespace
}  // namespace spanwick
#endif  // _WIN32
