// The results grid as the window's handlers run it: row-count rule on
// Clear All, selection tracking, and the layout the window is first shown
// with.

#include <gtest/gtest.h>

#include "support/FormHarness.h"

namespace spanwick {
namespace {

using test::dir;
using test::file;
using test::FormHarness;
using test::utf8;

test::FakeNode folderOf(int files) {
  std::vector<test::FakeNode> children;
  for (int i = 0; i < files; ++i) children.push_back(file("file" + std::to_string(1000 + i)));
  return dir("t", children);
}

// The summary box stops the grid's frames until it is closed: by then the
// grid has published, and painted, every row the search appended, also
// the last thousands that came faster than its frames.
TEST(ResultsGridWindow, EveryRowIsOnTheScreenWhenTheSummaryShows) {
  FormHarness h;
  h.mountTyped("/t", folderOf(6000));
  TForm1& f = h.create();
  f.show();
  const std::uint64_t before = f.StringGrid1->frameCount();
  bool pending = true;
  std::uint64_t frames = 0;
  int rows = 0;
  h.seam.atMessage = [&](const std::u16string&) {
    pending = f.StringGrid1->framePending();
    frames = f.StringGrid1->frameCount();
    rows = iRESULT_COUNT;
  };
  h.search("1", "/t");
  ASSERT_EQ(h.seam.messages().size(), 1u);
  EXPECT_EQ(rows, 6000);
  EXPECT_FALSE(pending) << "rows appended after the grid's last frame";
  EXPECT_GT(frames, before);
}

TEST(ResultsGridWindow, ClearAllKeepsTheRowsEmptyUntilTheNextAppend) {
  FormHarness h;
  h.mountTyped("/t", folderOf(100));
  h.mountTyped("/u", dir("u", {file("one")}));
  TForm1& f = h.create();
  h.search("1", "/t");
  ASSERT_EQ(f.StringGrid1->rowCount(), 101);
  f.StringGrid1->setRowHeight(50, 60);
  f.ButtonCLEAR_ALL->click();
  EXPECT_EQ(iRESULT_COUNT, 0);
  EXPECT_EQ(iFOUND_COUNT, 100);
  EXPECT_EQ(f.StringGrid1->rowCount(), 101);
  for (int row = 1; row < 101; ++row) {
    EXPECT_TRUE(f.StringGrid1->cell(2, row).empty());
    EXPECT_EQ(f.StringGrid1->rowHeight(row), 24);
  }
  EXPECT_EQ(utf8(f.StringGrid1->cell(0, 0)), "Order");
  h.search("1", "/u");
  EXPECT_EQ(f.StringGrid1->rowCount(), 20);
  EXPECT_EQ(utf8(f.StringGrid1->cell(0, 1)), "1");
  EXPECT_EQ(test::fixturePath(utf8(f.StringGrid1->cell(2, 1))), "/u/one");
}

TEST(ResultsGridWindow, ClearAllOnTheLayoutsThirtyRowsAppliesTheRule) {
  FormHarness h;
  TForm1& f = h.create();
  ASSERT_EQ(f.StringGrid1->rowCount(), 30);
  f.ButtonCLEAR_ALL->click();
  EXPECT_EQ(f.StringGrid1->rowCount(), 489 / 24);
}

// Being first shown is the window's first resize: the path column is
// "grid width - 157" from the start, so the three columns fit beside the
// vertical scroll bar, and the row-count rule has been applied.
TEST(ResultsGridWindow, TheWindowIsFirstShownWithItsResizedLayout) {
  FormHarness h;
  TForm1& f = h.create();
  EXPECT_EQ(f.StringGrid1->colWidth(2), f.StringGrid1->width() - 130);  // as made
  EXPECT_EQ(f.StringGrid1->rowCount(), 30);
  f.show();
  EXPECT_EQ(f.StringGrid1->colWidth(0), 37);
  EXPECT_EQ(f.StringGrid1->colWidth(1), 93);
  EXPECT_EQ(f.StringGrid1->colWidth(2), f.StringGrid1->width() - 157);
  EXPECT_EQ(f.StringGrid1->rowCount(), f.StringGrid1->height() / 24);
}

TEST(ResultsGridWindow, SelectionTracksThePathColumnOnly) {
  FormHarness h;
  h.mountTyped("/t", folderOf(5));
  TForm1& f = h.create();
  h.search("1", "/t");
  EXPECT_EQ(iSELECTED_ROW, 0);
  f.StringGrid1->setCol(2);
  EXPECT_EQ(iSELECTED_ROW, 5);
  f.StringGrid1->setRow(3);
  EXPECT_EQ(iSELECTED_ROW, 3);
  f.StringGrid1->setCol(1);
  EXPECT_EQ(iSELECTED_ROW, 0);
}

}  // namespace
}  // namespace spanwick
