// The results grid's context menu as the window's handlers run it: what
// each entry offers, and what it puts on the clipboard or opens.

#include <gtest/gtest.h>

#include "platform/widgets/Menus.h"
#include "support/FormHarness.h"

namespace spanwick {
namespace {

using test::dir;
using test::file;
using test::FormHarness;
using test::typedPath;
using test::u16;
using test::utf8;
namespace w = widgets;

// The clipboard's line break on this desktop.
std::u16string nl() { return u16(w::Clipboard::lineBreak()); }

// The typed form of a fixture path, as the grid shows it.
std::u16string shown(std::string_view fixture) { return u16(typedPath(fixture)); }
std::u16string number(std::size_t n) { return u16(std::to_string(n)); }

struct MenuHarness : FormHarness {
  TForm1* f = nullptr;

  // A folder with three entries: a plain file, a name with a tab and one
  // with a double quote; every path is reported.
  void searchThree() {
    mountTyped("/t", dir("t", {file("plain.txt"), file("a\tb"), file("say \"hi\"")}));
    f = &create();
    search("1", "/t");
    ASSERT_EQ(iRESULT_COUNT, 3);
  }

  std::u16string row(int r) const {
    const std::string path = form->StringGrid1->cellBytes(2, r);
    std::u16string quoted = u16(path);
    if (quoted.find_first_of(u"\t\"") != std::u16string::npos) {
      std::u16string q = u"\"";
      for (char16_t c : quoted) {
        if (c == u'"') q += u'"';
        q += c;
      }
      quoted = q + u"\"";
    }
    return number(static_cast<std::size_t>(r)) + u"\t" + u16(std::to_string(path.size())) + u"\t" +
           quoted + nl();
  }
  std::u16string heading() const { return u"Order\tFile Name Length\tFull File Name" + nl(); }
};

TEST(ResultsMenu, EntriesOfAFreshWindowAreOffAndReadWithoutMnemonics) {
  FormHarness h;
  TForm1& f = h.create();
  f.PopupMenuRESULTS->refresh();
  std::vector<std::pair<std::string, bool>> entries;
  for (int i = 0; i < f.PopupMenuRESULTS->count(); ++i) {
    const w::TMenuItem* item = f.PopupMenuRESULTS->item(i);
    if (!item->isSeparator()) entries.emplace_back(utf8(item->plainCaption()), item->enabled());
  }
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{{"Open Containing Folder", false},
                                                                {"Copy Path", false},
                                                                {"Copy as Table", false},
                                                                {"Copy Renaming Plan", false},
                                                                {"Select All", false},
                                                                {"Copy Folders Not Read", false}}));
  EXPECT_EQ(f.MenuItemCOPY_PATHS->shortCut(), w::TShortCut{u'C'});
  EXPECT_EQ(f.MenuItemSELECT_ALL->shortCut(), w::TShortCut{u'A'});
  // Each entry has its own mnemonic letter.
  std::u16string letters;
  for (int i = 0; i < f.PopupMenuRESULTS->count(); ++i) {
    const std::u16string caption = f.PopupMenuRESULTS->item(i)->caption();
    const auto amp = caption.find(u'&');
    if (amp != std::u16string::npos) letters += static_cast<char16_t>(std::toupper(caption[amp + 1]));
  }
  EXPECT_EQ(letters, u"OCTPAF");
  // A disabled entry does nothing when chosen.
  f.MenuItemCOPY_AS_TABLE->click();
  EXPECT_TRUE(h.seam.clipboard.empty());
}

TEST(ResultsMenu, CopyAsTableWithOneCellSelectedCopiesEveryRow) {
  MenuHarness h;
  h.searchThree();
  h.f->PopupMenuRESULTS->refresh();
  EXPECT_TRUE(h.f->MenuItemCOPY_AS_TABLE->enabled());
  h.f->MenuItemCOPY_AS_TABLE->click();
  ASSERT_EQ(h.seam.clipboard.size(), 1u);
  EXPECT_EQ(h.seam.clipboard[0], h.heading() + h.row(1) + h.row(2) + h.row(3));
  // The quoted fields, spelled out once.
  EXPECT_NE(h.seam.clipboard[0].find(u"\t\"" + shown("/t/say \"\"hi\"\"") + u"\"" + nl()),
            std::u16string::npos);
}

TEST(ResultsMenu, CopyAsTableWithARangeCopiesItsRowsOnly) {
  MenuHarness h;
  h.searchThree();
  h.f->StringGrid1->setSelection(w::TGridRect{2, 2, 1, 3});
  EXPECT_EQ(h.f->StringGrid1->selection(), (w::TGridRect{1, 2, 2, 3}));
  h.f->MenuItemCOPY_AS_TABLE->click();
  ASSERT_EQ(h.seam.clipboard.size(), 1u);
  EXPECT_EQ(h.seam.clipboard[0], h.heading() + h.row(2) + h.row(3));
}

// A folder of 30 units above two files 6 units over 40 (46 with "/t/"),
// beside a short file.
struct PlanHarness : FormHarness {
  TForm1* f = nullptr;
  const std::string folder = std::string(30, 'a');

  void searchAll() {
    mountTyped("/t", dir("t", {dir(folder, {file("file-one.txt"), file("file-two.txt")}), file("x.txt")}));
    f = &create();
    search("1", "/t");
    ASSERT_EQ(iRESULT_COUNT, 4);
  }
  void threshold(int value) { f->EditFILE_NAME_LENGTH_SETTING->setText(number(test::typedThreshold(value))); }
  std::u16string planHeading() const { return u"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name" + nl(); }
};

TEST(ResultsMenu, CopyRenamingPlanPlansTheListAgainstTheThresholdBox) {
  PlanHarness h;
  h.searchAll();
  h.f->PopupMenuRESULTS->refresh();
  EXPECT_TRUE(h.f->MenuItemCOPY_RENAMING_PLAN->enabled());
  h.threshold(40);
  h.f->MenuItemCOPY_RENAMING_PLAN->click();
  ASSERT_EQ(h.seam.clipboard.size(), 1u);
  EXPECT_EQ(h.seam.clipboard[0], h.planHeading() + u"1\t6\t30\t2\t" + u16(std::string(24, 'a')) + u"\t" + shown("/t/" + h.folder) + nl());
  // A range of rows: only its paths are planned.
  h.f->StringGrid1->setSelection(w::TGridRect{1, 2, 2, 3});
  h.threshold(44);
  h.f->MenuItemCOPY_RENAMING_PLAN->click();
  ASSERT_EQ(h.seam.clipboard.size(), 2u);
  EXPECT_EQ(h.seam.clipboard[1], h.planHeading() + u"1\t2\t30\t1\t" + u16(std::string(28, 'a')) + u"\t" + shown("/t/" + h.folder) + nl());
  // Nothing over the threshold: the heading alone.
  h.threshold(200);
  h.f->MenuItemCOPY_RENAMING_PLAN->click();
  ASSERT_EQ(h.seam.clipboard.size(), 3u);
  EXPECT_EQ(h.seam.clipboard[2], h.planHeading());
}

TEST(ResultsMenu, CopyRenamingPlanNeverRenamesTheFolderSearched) {
  // Only the searched folder's long name could help: the path is left over.
  FormHarness h;
  const std::string folder = "/" + std::string(40, 'b');
  h.mountTyped(folder, dir(std::string(40, 'b'), {file("a.txt")}));
  TForm1& f = h.create();
  h.search("1", folder);
  ASSERT_EQ(iRESULT_COUNT, 1);
  f.EditFILE_NAME_LENGTH_SETTING->setText(number(test::typedThreshold(40)));
  f.MenuItemCOPY_RENAMING_PLAN->click();
  ASSERT_EQ(h.seam.clipboard.size(), 1u);
  EXPECT_EQ(h.seam.clipboard[0], u"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name" + nl() + nl() +
                                     u"Over By\tFull File Name" + nl() + u"7\t" + shown(folder + "/a.txt") + nl());
}

TEST(ResultsMenu, CopyRenamingPlanForgetsTheFoldersSearchedBeforeClearAll) {
  // The subfolder was searched first; after Clear All the whole tree is,
  // and its rows may shorten the subfolder's name.
  PlanHarness h;
  h.mountTyped("/t/" + h.folder, dir(h.folder, {file("file-one.txt"), file("file-two.txt")}));
  h.searchAll();
  h.f->ButtonCLEAR_ALL->click();
  h.search("1", "/t/" + h.folder);
  ASSERT_EQ(iRESULT_COUNT, 2);
  h.f->ButtonCLEAR_ALL->click();
  h.search("1", "/t");
  ASSERT_EQ(iRESULT_COUNT, 4);
  h.threshold(40);
  h.f->MenuItemCOPY_RENAMING_PLAN->click();
  ASSERT_EQ(h.seam.clipboard.size(), 1u);
  EXPECT_EQ(h.seam.clipboard[0], h.planHeading() + u"1\t6\t30\t2\t" + u16(std::string(24, 'a')) + u"\t" + shown("/t/" + h.folder) + nl());
}

TEST(ResultsMenu, CopyRenamingPlanCountsRowsListedTwiceOnce) {
  // Two searches without Clear All, the folder inside first or last: its
  // files are listed twice, planned once, as one tree with the outer one.
  for (const bool innerFirst : {true, false}) {
    SCOPED_TRACE(innerFirst);
    PlanHarness h;
    h.mountTyped("/t/" + h.folder, dir(h.folder, {file("file-one.txt"), file("file-two.txt")}));
    h.mountTyped("/t", dir("t", {dir(h.folder, {file("file-one.txt"), file("file-two.txt")}), file("x.txt")}));
    h.f = &h.create();
    h.search("1", innerFirst ? "/t/" + h.folder : "/t");
    h.search("1", innerFirst ? "/t" : "/t/" + h.folder);
    ASSERT_EQ(iRESULT_COUNT, 6);
    h.threshold(40);
    h.f->MenuItemCOPY_RENAMING_PLAN->click();
    ASSERT_EQ(h.seam.clipboard.size(), 1u);
    EXPECT_EQ(h.seam.clipboard[0], h.planHeading() + u"1\t6\t30\t2\t" + u16(std::string(24, 'a')) + u"\t" +
                                       shown("/t/" + h.folder) + nl());
  }
}

TEST(ResultsMenu, CopyRenamingPlanGivesNewNamesFreeOfTheFolder) {
  // The plain cut is the name of a short folder beside it, no row.
  PlanHarness h;
  h.mountTyped("/t", dir("t", {dir(h.folder, {file("file-one.txt")}), dir(std::string(24, 'a'), {})}));
  h.f = &h.create();
  h.search("1", "/t");
  h.threshold(40);
  h.f->MenuItemCOPY_RENAMING_PLAN->click();
  ASSERT_EQ(h.seam.clipboard.size(), 1u);
  EXPECT_EQ(h.seam.clipboard[0], h.planHeading() + u"1\t6\t30\t1\t" + u16(std::string(22, 'a') + "~2") + u"\t" +
                                     shown("/t/" + h.folder) + nl());
}

TEST(ResultsMenu, CopyRenamingPlanWithAThresholdTheBoxRefusesSaysWhatTheSearchSays) {
  struct Case {
    std::u16string typed;
    std::vector<std::string> messages;
    std::u16string boxAfter;
  };
  const Case cases[] = {
      {u"abc", {"message: \"abc\" is not a valid number"}, u"Try again"},
      {u" 256 ", {"message: \"256\" is not within 1-255"}, u"Try again"},
      {u"0", {"message: \"0\" is not within 1-255"}, u"Try again"},
      {u"", {"error: '''' is not a valid integer value."}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.typed));
    PlanHarness h;
    h.searchAll();
    h.seam.log.clear();
    h.f->EditFILE_NAME_LENGTH_SETTING->setText(c.typed);
    h.f->MenuItemCOPY_RENAMING_PLAN->click();
    EXPECT_EQ(h.seam.messages(), c.messages);
    EXPECT_EQ(h.f->EditFILE_NAME_LENGTH_SETTING->text(), c.boxAfter);
    EXPECT_TRUE(h.seam.clipboard.empty());
  }
}

TEST(ResultsMenu, CopyPathsFollowsTheSelectionAndCtrlC) {
  MenuHarness h;
  h.searchThree();
  // After the search the last row's length cell is current: one path.
  h.f->PopupMenuRESULTS->refresh();
  EXPECT_EQ(utf8(h.f->MenuItemCOPY_PATHS->plainCaption()), "Copy Path");
  ASSERT_TRUE(h.f->PopupMenuRESULTS->dispatchShortCut(w::TShortCut{u'C'}));
  ASSERT_EQ(h.seam.clipboard.size(), 1u);
  EXPECT_EQ(h.seam.clipboard[0], shown("/t/say \"hi\""));

  h.f->StringGrid1->setSelection(w::TGridRect{1, 1, 2, 2});
  h.f->PopupMenuRESULTS->refresh();
  EXPECT_EQ(utf8(h.f->MenuItemCOPY_PATHS->plainCaption()), "Copy Paths");
  h.f->MenuItemCOPY_PATHS->click();
  ASSERT_EQ(h.seam.clipboard.size(), 2u);
  EXPECT_EQ(h.seam.clipboard[1], shown("/t/plain.txt") + nl() + shown("/t/a\tb"));
  // A key that is no entry's shortcut goes on to the grid.
  EXPECT_FALSE(h.f->PopupMenuRESULTS->dispatchShortCut(w::TShortCut{u'X'}));
}

TEST(ResultsMenu, SelectAllSelectsTheResultRowsAndLeavesNoPathCellSelected) {
  MenuHarness h;
  h.searchThree();
  h.f->StringGrid1->setCol(2);
  ASSERT_EQ(iSELECTED_ROW, 3);
  ASSERT_TRUE(h.f->PopupMenuRESULTS->dispatchShortCut(w::TShortCut{u'A'}));
  EXPECT_EQ(h.f->StringGrid1->selection(), (w::TGridRect{1, 1, 2, 3}));
  EXPECT_EQ(iSELECTED_ROW, 0);
  h.f->MenuItemCOPY_PATHS->click();
  ASSERT_EQ(h.seam.clipboard.size(), 1u);
  EXPECT_EQ(h.seam.clipboard[0],
            shown("/t/plain.txt") + nl() + shown("/t/a\tb") + nl() + shown("/t/say \"hi\""));
}

TEST(ResultsMenu, ClearedRowsOfferNothingToCopy) {
  MenuHarness h;
  h.searchThree();
  h.f->ButtonCLEAR_ALL->click();
  h.f->PopupMenuRESULTS->refresh();
  EXPECT_FALSE(h.f->MenuItemOPEN_FOLDER->enabled());
  EXPECT_FALSE(h.f->MenuItemCOPY_PATHS->enabled());
  EXPECT_FALSE(h.f->MenuItemCOPY_AS_TABLE->enabled());
  EXPECT_FALSE(h.f->MenuItemCOPY_RENAMING_PLAN->enabled());
  EXPECT_FALSE(h.f->MenuItemSELECT_ALL->enabled());
  EXPECT_TRUE(h.f->PopupMenuRESULTS->dispatchShortCut(w::TShortCut{u'C'}));
  EXPECT_TRUE(h.seam.clipboard.empty());
}

TEST(ResultsMenu, OpenContainingFolderOpensTheCurrentRowsFolderFromAnyColumn) {
  MenuHarness h;
  h.searchThree();
  h.f->StringGrid1->setRow(1);
  ASSERT_EQ(h.f->StringGrid1->col(), 1);
  h.f->PopupMenuRESULTS->refresh();
  ASSERT_TRUE(h.f->MenuItemOPEN_FOLDER->enabled());
  h.f->MenuItemOPEN_FOLDER->click();
  EXPECT_EQ(h.seam.log.back(), "open: " + typedPath("/t") + " | " + typedPath("/t/plain.txt"));
}

TEST(ResultsMenu, CopyFoldersNotReadListsThemInTheOrderMet) {
  FormHarness h;
  TForm1& f = h.create();
  arrFOLDERS_NOT_READ = {typedPath("/t/locked"), typedPath("/t/a/b\xc3\xa9")};
  f.PopupMenuRESULTS->refresh();
  ASSERT_TRUE(f.MenuItemCOPY_FOLDERS_NOT_READ->enabled());
  f.MenuItemCOPY_FOLDERS_NOT_READ->click();
  ASSERT_EQ(h.seam.clipboard.size(), 1u);
  EXPECT_EQ(h.seam.clipboard[0], shown("/t/locked") + nl() + shown("/t/a/b\xc3\xa9"));
}

TEST(ResultsMenu, ABusyClipboardIsSaidSo) {
  MenuHarness h;
  h.searchThree();
  h.seam.clipboardBusy = true;
  h.f->MenuItemCOPY_AS_TABLE->click();
  EXPECT_EQ(h.seam.messages(), (std::vector<std::string>{
                                   "message: Found 3 Full File Names Greater than 1 Characters.\r"
                                   "Double Click File to Open Directory and Shorten File Name.",
                                   "message: The clipboard is in use by another program. Try again."}));
}

}  // namespace
}  // namespace spanwick
