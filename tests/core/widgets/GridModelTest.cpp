// The string grid's behaviour, driven directly on its model: the same
// model stands behind the Qt and the Win32 grid windows, which only
// translate input into these calls.

#include "platform/widgets/GridModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/GridLayout.h"

namespace {

using spanwick::widgets::GridModel;
using spanwick::widgets::TGridRect;
using spanwick::widgets::TRect;
using Key = GridModel::Key;

std::string cellName(int col, int row) { return std::to_string(col) + "," + std::to_string(row); }

// The grid as the main window lays it out: 3 columns, 30 rows, the widths of
// the set-up, a view of 498 x 487 (a 500 x 489 control less its border).
// Every selection event is recorded with the current cell it was raised
// from; every request for a frame is counted.
class Grid final : public GridModel::Host {
 public:
  Grid() {
    spanwick::test::layOutAsTheWindowDoes(model);
    events.clear();
    frames = 0;
  }

  int viewWidth() const override { return width; }
  int viewHeight() const override { return height; }
  int viewWidthBesideVerticalBar() const override { return width - barWidth; }
  void selectCell(int col, int row, bool& canSelect) override {
    events.push_back(cellName(col, row) + " from " + current());
    if (onSelect) onSelect();
    canSelect = allowMoves;
  }
  void changed() override { ++frames; }
  void doubleClicked() override { events.push_back("double click at " + current()); }

  std::string current() const { return cellName(model.col(), model.row()); }
  int centreX(int col, int row) const { return (model.cellRect(col, row).Left + model.cellRect(col, row).Right) / 2; }
  int centreY(int col, int row) const { return (model.cellRect(col, row).Top + model.cellRect(col, row).Bottom) / 2; }

  int width = 498;
  int height = 487;
  int barWidth = 17;  // the vertical scroll bar's, while it shows
  bool allowMoves = true;
  std::function<void()> onSelect;
  std::vector<std::string> events;
  int frames = 0;
  GridModel model{*this};
};

// --- Sequences of input ---

struct Step {
  enum Kind { Press, Hold, ShiftPress, Drag, Release, RightPress, DoubleClick, PressAt, KeyPress, SetCol, SetRow, Resize };
  Kind kind;
  int a = 0;  // column, x, key, value, width
  int b = 0;  // row, y, modifiers (1 Shift, 2 Ctrl), height
};

Step press(int col, int row) { return {Step::Press, col, row}; }
// A press whose button stays down.
Step hold(int col, int row) { return {Step::Hold, col, row}; }
Step shiftPress(int col, int row) { return {Step::ShiftPress, col, row}; }
Step drag(int col, int row) { return {Step::Drag, col, row}; }
Step release() { return {Step::Release}; }
Step rightPress(int col, int row) { return {Step::RightPress, col, row}; }
// As a toolkit gives a double click: the first press and its release, then
// the second press as the double click.
Step doubleClick(int col, int row) { return {Step::DoubleClick, col, row}; }
Step pressAt(int x, int y) { return {Step::PressAt, x, y}; }
constexpr int kShift = 1;
constexpr int kCtrl = 2;
Step key(Key k, int modifiers = 0) { return {Step::KeyPress, static_cast<int>(k), modifiers}; }
Step setCol(int col) { return {Step::SetCol, col}; }
Step setRow(int row) { return {Step::SetRow, row}; }
Step resize(int width, int height) { return {Step::Resize, width, height}; }

void run(Grid& grid, const Step& step) {
  GridModel& model = grid.model;
  switch (step.kind) {
    case Step::Press:
    case Step::ShiftPress:
      model.press(grid.centreX(step.a, step.b), grid.centreY(step.a, step.b), step.kind == Step::ShiftPress);
      model.release();
      break;
    case Step::Hold:
      model.press(grid.centreX(step.a, step.b), grid.centreY(step.a, step.b), false);
      break;
    case Step::Drag:
      model.drag(grid.centreX(step.a, step.b), grid.centreY(step.a, step.b));
      break;
    case Step::Release:
      model.release();
      break;
    case Step::RightPress:
      model.rightPress(grid.centreX(step.a, step.b), grid.centreY(step.a, step.b));
      break;
    case Step::DoubleClick: {
      const int x = grid.model.cellRect(step.a, step.b).Left + 5;
      const int y = grid.model.cellRect(step.a, step.b).Top + 5;
      model.press(x, y, false);
      model.release();
      model.doubleClick();
      model.release();
      break;
    }
    case Step::PressAt:
      model.press(step.a, step.b, false);
      model.release();
      break;
    case Step::KeyPress:
      model.key(static_cast<Key>(step.a), (step.b & kShift) != 0, (step.b & kCtrl) != 0);
      break;
    case Step::SetCol:
      model.setCol(step.a);
      break;
    case Step::SetRow:
      model.setRow(step.a);
      break;
    case Step::Resize:
      grid.width = step.a;
      grid.height = step.b;
      model.clampScroll();
      break;
  }
}

struct Sequence {
  const char* what;
  std::vector<Step> steps;
  const char* current;
  TGridRect range;
  int topRow;
  int leftOffset;
  std::vector<std::string> events;
};

// 487 px high: the heading row and 18 whole rows of 25 px (row and line)
// below it, and part of a 19th. 200 px high: 7 whole rows.
const Sequence kSequences[] = {
    {"a click on an ordinary cell", {press(2, 3)}, "2,3", {2, 3, 2, 3}, 1, 0, {"2,3 from 1,1"}},
    {"clicks on the fixed column, the heading row, below the cells",
     {press(0, 3), press(2, 0), pressAt(100, 30 * 25 + 10), pressAt(490, 100)},
     "1,1", {1, 1, 1, 1}, 1, 0, {}},
    {"Shift-click extends from the anchor",
     {press(1, 2), shiftPress(2, 4)}, "2,4", {1, 2, 2, 4}, 1, 0, {"1,2 from 1,1", "2,4 from 1,2"}},
    {"a drag extends cell by cell; the same cell twice raises nothing",
     {press(2, 4), hold(1, 6), drag(1, 7), drag(1, 7), drag(2, 8), release(), drag(2, 9)},
     "2,8", {1, 6, 2, 8}, 1, 0, {"2,4 from 1,1", "1,6 from 2,4", "1,7 from 1,6", "2,8 from 1,7"}},
    {"a drag onto a fixed cell moves nothing",
     {hold(2, 3), drag(0, 5), drag(2, 0)}, "2,3", {2, 3, 2, 3}, 1, 0, {"2,3 from 1,1"}},
    {"a right press inside the range keeps it",
     {press(1, 2), shiftPress(2, 4), rightPress(1, 3)}, "2,4", {1, 2, 2, 4}, 1, 0,
     {"1,2 from 1,1", "2,4 from 1,2"}},
    {"a right press outside the range moves there",
     {press(1, 2), shiftPress(2, 4), rightPress(2, 7)}, "2,7", {2, 7, 2, 7}, 1, 0,
     {"1,2 from 1,1", "2,4 from 1,2", "2,7 from 2,4"}},
    {"a right press on the Order column or the heading row moves nothing",
     {setRow(7), rightPress(0, 9), rightPress(2, 0)}, "1,7", {1, 7, 1, 7}, 1, 0, {"1,7 from 1,1"}},
    {"a double click on a path cell: the first press moves, the second raises the event",
     {doubleClick(2, 3)}, "2,3", {2, 3, 2, 3}, 1, 0, {"2,3 from 1,1", "double click at 2,3"}},
    {"a double click on the current cell", {doubleClick(1, 1)}, "1,1", {1, 1, 1, 1}, 1, 0,
     {"double click at 1,1"}},
    {"a double click on the Order column", {doubleClick(0, 3)}, "1,1", {1, 1, 1, 1}, 1, 0,
     {"double click at 1,1"}},
    {"a double click on the heading row", {doubleClick(2, 0)}, "1,1", {1, 1, 1, 1}, 1, 0,
     {"double click at 1,1"}},
    {"arrows", {key(Key::Down), key(Key::Right), key(Key::Up), key(Key::Left)}, "1,1", {1, 1, 1, 1}, 1, 0,
     {"1,2 from 1,1", "2,2 from 1,2", "2,1 from 2,2", "1,1 from 2,1"}},
    {"Up at the first row, Left at the first ordinary column: nothing",
     {key(Key::Up), key(Key::Left), key(Key::Home, kCtrl), key(Key::PageUp)}, "1,1", {1, 1, 1, 1}, 1, 0, {}},
    {"End, then Ctrl+End to the last row", {key(Key::End), key(Key::End, kCtrl)}, "2,29", {2, 29, 2, 29}, 12, 0,
     {"2,1 from 1,1", "2,29 from 2,1"}},
    {"Home keeps the row, Ctrl+Shift+Home extends to the first cell",
     {setRow(17), setCol(2), key(Key::Home), key(Key::Home, kCtrl | kShift)}, "1,1", {1, 1, 1, 17}, 1, 0,
     {"1,17 from 1,1", "2,17 from 1,17", "1,17 from 2,17", "1,1 from 1,17"}},
    {"Shift+Down keeps the anchor", {key(Key::Down, kShift), key(Key::Down, kShift)}, "1,3", {1, 1, 1, 3}, 1, 0,
     {"1,2 from 1,1", "1,3 from 1,2"}},
    {"a plain key after a range drops it", {key(Key::Down, kShift), key(Key::Right)}, "2,2", {2, 2, 2, 2}, 1, 0,
     {"1,2 from 1,1", "2,2 from 1,2"}},
    {"Page Down moves a page of whole rows and scrolls just enough", {key(Key::PageDown)}, "1,19", {1, 19, 1, 19},
     2, 0, {"1,19 from 1,1"}},
    {"Page Down past the end stops at the last row, Page Up comes back a page",
     {key(Key::PageDown), key(Key::PageDown), key(Key::PageUp)}, "1,11", {1, 11, 1, 11}, 11, 0,
     {"1,19 from 1,1", "1,29 from 1,19", "1,11 from 1,29"}},
    {"scrolled only as far as the current cell needs, down then up",
     {resize(498, 200), setRow(7), setRow(8), setRow(29), setRow(3)}, "1,3", {1, 3, 1, 3}, 3, 0,
     {"1,7 from 1,1", "1,8 from 1,7", "1,29 from 1,8", "1,3 from 1,29"}},
    {"a column wider than the view scrolls by pixels to show its left edge",
     {resize(300, 487), key(Key::Right)}, "2,1", {2, 1, 2, 1}, 1, 94, {"2,1 from 1,1"}},
    {"and back to the column before it",
     {resize(300, 487), key(Key::Right), key(Key::Left)}, "1,1", {1, 1, 1, 1}, 1, 0,
     {"2,1 from 1,1", "1,1 from 2,1"}},
    {"a click on a column partly shown scrolls it into view",
     {resize(400, 487), press(2, 5)}, "2,5", {2, 5, 2, 5}, 1, 82, {"2,5 from 1,1"}},
};

TEST(GridModelTest, KeyAndMouseSequences) {
  for (const Sequence& sequence : kSequences) {
    SCOPED_TRACE(sequence.what);
    Grid grid;
    for (const Step& step : sequence.steps) run(grid, step);
    EXPECT_EQ(grid.current(), sequence.current);
    EXPECT_EQ(grid.model.selection(), sequence.range);
    EXPECT_EQ(grid.model.topRow(), sequence.topRow);
    EXPECT_EQ(grid.model.leftOffset(), sequence.leftOffset);
    EXPECT_EQ(grid.events, sequence.events);
  }
}

TEST(GridModelTest, StartsAtColumn1Row1WithDefaultSizes) {
  Grid grid;
  EXPECT_EQ(grid.current(), "1,1");
  EXPECT_EQ(grid.model.rowHeight(0), 24);
  EXPECT_EQ(grid.model.rowHeight(29), 24);
  struct Host final : GridModel::Host {
    int viewWidth() const override { return 0; }
    int viewHeight() const override { return 0; }
    int viewWidthBesideVerticalBar() const override { return 0; }
    void selectCell(int, int, bool&) override {}
    void changed() override {}
  } host;
  GridModel fresh(host);
  EXPECT_EQ(fresh.colCount(), 5);
  EXPECT_EQ(fresh.rowCount(), 5);
  EXPECT_EQ(fresh.colWidth(2), 64);
  EXPECT_TRUE(fresh.cell(1, 1).empty());
}

TEST(GridModelTest, SelectionEventComesBeforeTheMove) {
  Grid grid;
  std::vector<std::string> seenFrom;
  grid.onSelect = [&] { seenFrom.push_back(grid.current()); };
  grid.model.setRow(5);
  grid.model.setCol(2);
  EXPECT_EQ(grid.events, (std::vector<std::string>{"1,5 from 1,1", "2,5 from 1,5"}));
  EXPECT_EQ(seenFrom, (std::vector<std::string>{"1,1", "1,5"}));
  EXPECT_EQ(grid.current(), "2,5");
}

TEST(GridModelTest, RefusedMoveLeavesTheCurrentCell) {
  Grid grid;
  grid.allowMoves = false;
  grid.model.setRow(5);
  run(grid, press(2, 7));
  run(grid, key(Key::Down));
  run(grid, rightPress(2, 9));
  EXPECT_EQ(grid.events, (std::vector<std::string>{"1,5 from 1,1", "2,7 from 1,1", "1,2 from 1,1", "2,9 from 1,1"}));
  EXPECT_EQ(grid.current(), "1,1");
  EXPECT_EQ(grid.model.selection(), (TGridRect{1, 1, 1, 1}));
}

TEST(GridModelTest, SettingPresentValuesRaisesNothing) {
  Grid grid;
  grid.model.setCell(2, 3, u"/a/b");
  grid.model.setCellPath(2, 4, "/a/", 1, "b");
  grid.frames = 0;
  grid.model.setCol(1);
  grid.model.setRow(1);
  grid.model.setRowCount(30);
  grid.model.setColCount(3);
  grid.model.setColWidth(1, 93);
  grid.model.setRowHeight(4, 24);
  grid.model.setDefaultRowHeight(24);
  grid.model.setCell(2, 3, u"/a/b");
  grid.model.setCell(2, 5, u"");
  grid.model.setCellPath(2, 4, "/a/", 1, "b");
  grid.model.scrollTo(1, 0);
  EXPECT_TRUE(grid.events.empty());
  EXPECT_EQ(grid.frames, 0);
  // Each real change asks for a frame.
  grid.model.setColWidth(1, 94);
  EXPECT_EQ(grid.frames, 1);
}

TEST(GridModelTest, CellsOutsideTheViewAskForNoFrame) {
  Grid grid;
  grid.model.setRowCount(1000);
  grid.frames = 0;
  grid.model.setCellPath(2, 900, "/far/", 7, "below");
  EXPECT_EQ(grid.frames, 0);
  grid.model.setRow(600);
  grid.frames = 0;
  grid.model.setCellNumber(0, 100, 100);  // above the view
  EXPECT_EQ(grid.frames, 0);
  grid.model.setCellNumber(0, 600, 600);
  grid.model.setCell(1, 0, u"Length");  // the heading row always shows
  EXPECT_EQ(grid.frames, 2);
  // Every change is kept for assistive technology, seen or not.
  int first = 0;
  int last = 0;
  grid.model.takeChangedRows(first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 900);
  grid.model.takeChangedRows(first, last);
  EXPECT_GT(first, last);
  grid.model.clearRows(700);
  grid.model.takeChangedRows(first, last);
  EXPECT_EQ(first, 700);
  EXPECT_EQ(last, 999);
}

TEST(GridModelTest, RowCountBelowTheCurrentRowMovesToTheLastRowAfterTheEvent) {
  Grid grid;
  grid.model.setRow(20);
  grid.events.clear();
  int rowCountSeen = 0;
  grid.onSelect = [&] { rowCountSeen = grid.model.rowCount(); };
  grid.allowMoves = false;  // the row is gone: the move happens all the same
  grid.model.setRowCount(10);
  EXPECT_EQ(grid.events, (std::vector<std::string>{"1,9 from 1,20"}));
  EXPECT_EQ(rowCountSeen, 10);
  EXPECT_EQ(grid.current(), "1,9");

  grid.events.clear();
  grid.model.setRowCount(9);   // current row 9 no longer exists either
  grid.model.setRowCount(12);  // growing moves nothing
  EXPECT_EQ(grid.events, (std::vector<std::string>{"1,8 from 1,9"}));
  EXPECT_EQ(grid.current(), "1,8");
}

TEST(GridModelTest, ColumnCountBelowTheCurrentColumnMovesToTheLastColumn) {
  Grid grid;
  grid.model.setCol(2);
  grid.model.setRow(4);
  grid.events.clear();
  grid.model.setColCount(2);
  EXPECT_EQ(grid.events, (std::vector<std::string>{"1,4 from 2,4"}));
  EXPECT_EQ(grid.current(), "1,4");
  EXPECT_TRUE(grid.model.cell(2, 0).empty());
}

TEST(GridModelTest, HeadingRowAloneHoldsTheCurrentCellUntilRowsReturn) {
  Grid grid;
  grid.model.setRowCount(1);
  EXPECT_EQ(grid.current(), "1,0");
  EXPECT_FALSE(grid.model.isCellSelected(1, 0));
  EXPECT_EQ(grid.model.selection(), (TGridRect{0, 0, -1, -1}));
  run(grid, key(Key::Down));  // no ordinary row to go to
  grid.model.setSelection(TGridRect{1, 1, 2, 1});
  grid.model.setRowCount(20);
  EXPECT_EQ(grid.events, (std::vector<std::string>{"1,0 from 1,1", "1,1 from 1,0"}));
  EXPECT_EQ(grid.current(), "1,1");
}

TEST(GridModelTest, RemovedRowsTakeTheirCellsAndHeights) {
  Grid grid;
  GridModel& model = grid.model;
  model.setRowHeight(3, 60);
  model.setRowHeight(20, 80);
  model.setRowHeight(5, -7);
  EXPECT_EQ(model.rowHeight(5), 0);
  model.setCell(2, 20, u"/gone");
  model.setRowCount(10);
  EXPECT_EQ(model.rowHeight(3), 60);
  EXPECT_EQ(model.cell(2, 20), u"");
  model.setCell(2, 20, u"/outside");  // no row 20: ignored
  model.setRowCount(30);
  EXPECT_EQ(model.rowHeight(20), 24);
  EXPECT_EQ(model.cell(2, 20), u"");
  EXPECT_EQ(model.rowHeight(3), 60);
  EXPECT_EQ(model.cell(7, 1), u"");  // outside the columns
  EXPECT_EQ(model.rowHeight(30), 0);
}

TEST(GridModelTest, ClearRowsEmptiesCellsAndHeightsFromARowOn) {
  Grid grid;
  GridModel& model = grid.model;
  for (int row = 1; row < 30; ++row) {
    model.setCellNumber(0, row, row);
    model.setCellPath(2, row, "/d/", 1, "n" + std::to_string(row));
    model.setRowHeight(row, 40);
  }
  model.setRow(20);
  model.clearRows(5);
  EXPECT_EQ(model.rowCount(), 30);
  EXPECT_EQ(grid.current(), "1,20");
  EXPECT_EQ(model.cell(0, 4), u"4");
  EXPECT_EQ(model.rowHeight(4), 40);
  for (int row : {5, 20, 29}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(model.cell(0, row), u"");
    EXPECT_EQ(model.cellBytes(2, row), "");
    EXPECT_EQ(model.rowHeight(row), 24);
  }
  model.clearRows(1);
  EXPECT_EQ(model.cell(2, 0), u"Full File Name");
  EXPECT_EQ(model.cell(0, 4), u"");
}

TEST(GridModelTest, PathCellShowsReplacementAndKeepsBytes) {
  Grid grid;
  GridModel& model = grid.model;
  model.setCellPath(2, 1, "/tmp/d\xC3\xA9j\xC3\xA0/", 42, "bad\xFF\xFEname");
  model.setCellNumber(1, 1, 27);
  model.setCell(0, 1, u"\u20AC");
  EXPECT_EQ(model.cell(2, 1), u"/tmp/d\u00E9j\u00E0/bad\uFFFD\uFFFDname");
  EXPECT_EQ(model.cellBytes(2, 1), "/tmp/d\xC3\xA9j\xC3\xA0/bad\xFF\xFEname");
  EXPECT_EQ(model.cell(1, 1), u"27");
  EXPECT_EQ(model.cellBytes(1, 1), "27");
  EXPECT_EQ(model.cellBytes(0, 1), "\xE2\x82\xAC");
  std::string bytes;
  model.appendCellBytes(1, 1, bytes);
  model.appendCellBytes(0, 1, bytes);
  EXPECT_EQ(bytes, "27\xE2\x82\xAC");
  EXPECT_GT(model.storageBytes(), 0u);
}

TEST(GridModelTest, HitTestingAndCellRectangles) {
  Grid grid;
  const GridModel& model = grid.model;
  EXPECT_EQ(model.cellRect(0, 0), (TRect{0, 0, 37, 24}));
  EXPECT_EQ(model.cellRect(1, 0), (TRect{38, 0, 131, 24}));
  EXPECT_EQ(model.cellRect(2, 3), (TRect{132, 75, 482, 99}));
  EXPECT_EQ(model.cellRect(3, 1), TRect{});
  struct Case {
    int x;
    int y;
    const char* cell;  // null: outside the cells
  };
  const Case cases[] = {
      {0, 0, "0,0"},
      {37, 24, "0,0"},  // the grid lines belong to the cell they follow
      {38, 25, "1,1"},
      {482, 99, "2,3"},
      {483, 99, nullptr},  // right of the last column
      {100, 30 * 25, nullptr},  // below the last row
      {-1, 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    int col = -1;
    int row = -1;
    const bool found = model.cellAt(c.x, c.y, col, row);
    EXPECT_EQ(found, c.cell != nullptr);
    if (found && c.cell) {
      EXPECT_EQ(cellName(col, row), c.cell);
    }
  }
}

TEST(GridModelTest, GrownRowsScrollJustEnoughAndHitTestByHeight) {
  Grid grid;
  grid.height = 200;
  grid.model.setRowHeight(5, 100);
  grid.model.setRow(5);
  // Rows 1 to 5 take 4 * 25 + 101 px: more than the 175 below the heading.
  EXPECT_EQ(grid.model.topRow(), 3);
  EXPECT_LE(grid.model.cellRect(1, 5).Bottom, 200);
  int col = 0;
  int row = 0;
  ASSERT_TRUE(grid.model.cellAt(50, grid.model.cellRect(1, 5).Top + 90, col, row));
  EXPECT_EQ(row, 5);
  // A row higher than the view is shown from its top.
  grid.model.setRowHeight(9, 400);
  grid.model.setRow(9);
  EXPECT_EQ(grid.model.topRow(), 9);
  EXPECT_EQ(grid.model.cellRect(1, 9).Top, 25);
}

TEST(GridModelTest, SetSelectionMovesTheCurrentCellThenTheAnchor) {
  struct Case {
    const char* what;
    TGridRect range;  // Left, Top: the current cell; Right, Bottom: the anchor
    bool allow;
    TGridRect selection;
    const char* current;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"a range", {1, 3, 2, 5}, true, {1, 3, 2, 5}, "1,3", {"1,3 from 1,1"}},
      {"reversed corners", {2, 6, 1, 4}, true, {1, 4, 2, 6}, "2,6", {"2,6 from 1,1"}},
      {"the current cell stays: no event", {1, 1, 2, 8}, true, {1, 1, 2, 8}, "1,1", {}},
      {"corners outside are brought in", {-3, -1, 40, 900}, true, {1, 1, 2, 29}, "1,1", {}},
      {"a fixed corner", {0, 0, 1, 2}, true, {1, 1, 1, 2}, "1,1", {}},
      {"refused", {2, 4, 2, 9}, false, {1, 1, 1, 1}, "1,1", {"2,4 from 1,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid grid;
    grid.allowMoves = c.allow;
    grid.model.setSelection(c.range);
    EXPECT_EQ(grid.events, c.events);
    EXPECT_EQ(grid.current(), c.current);
    EXPECT_EQ(grid.model.selection(), c.selection);
  }
  // Far down: the current cell is scrolled into view.
  Grid grid;
  grid.height = 200;
  grid.model.setSelection(TGridRect{2, 25, 1, 20});
  EXPECT_EQ(grid.model.selection(), (TGridRect{1, 20, 2, 25}));
  EXPECT_LE(grid.model.cellRect(2, 25).Bottom, 200);
}

TEST(GridModelTest, LookOfSelectedFixedAndFocusedCells) {
  Grid grid;
  run(grid, press(1, 2));
  run(grid, shiftPress(2, 4));
  using Look = GridModel::Look;
  struct Case {
    int col;
    int row;
    bool focused;
    Look look;
  };
  const Case cases[] = {
      {2, 4, true, Look::Plain},         // the current cell of a focused grid
      {2, 4, false, Look::Highlighted},  // unfocused, it shows the range
      {1, 2, true, Look::Highlighted},   // the anchor
      {1, 3, true, Look::Highlighted},
      {0, 3, true, Look::Fixed},
      {2, 0, true, Look::Fixed},
      {2, 5, true, Look::Plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.col << "," << c.row << (c.focused ? " focused" : ""));
    EXPECT_EQ(grid.model.look(c.col, c.row, c.focused), c.look);
  }
  EXPECT_TRUE(grid.model.hasFocusRect(2, 4, true));
  EXPECT_FALSE(grid.model.hasFocusRect(2, 4, false));
  EXPECT_FALSE(grid.model.hasFocusRect(1, 2, true));
}

TEST(GridModelTest, ScrollBarsFollowTheRowsAndTheColumns) {
  Grid grid;
  grid.height = 200;
  grid.model.clampScroll();
  // 7 whole rows below the heading row; the last top row shows rows 23 to 29.
  auto vertical = grid.model.verticalBar();
  EXPECT_EQ(vertical.page, 7);
  EXPECT_EQ(vertical.maximum, 22);
  EXPECT_EQ(vertical.position, 0);
  grid.model.scrollTo(50, 0);
  EXPECT_EQ(grid.model.topRow(), 23);
  EXPECT_EQ(grid.model.verticalBar().position, 22);
  EXPECT_EQ(grid.current(), "1,1");  // the view moved, not the current cell
  grid.model.scrollTo(-4, 0);
  EXPECT_EQ(grid.model.topRow(), 1);

  // Rows of one height: each new row adds one to the range.
  grid.model.setRowCount(5030);
  EXPECT_EQ(grid.model.verticalBar().maximum, 22 + 5000);
  grid.model.setRowCount(5);
  EXPECT_EQ(grid.model.verticalBar().maximum, 0);

  // Horizontally by pixels, when the columns are wider than the view.
  EXPECT_EQ(grid.model.horizontalBar().maximum, 0);
  grid.model.setColWidth(2, 2000);
  const auto horizontal = grid.model.horizontalBar();
  EXPECT_EQ(horizontal.page, 498 - 38);
  EXPECT_EQ(horizontal.maximum, 94 + 2001 - 460);
  grid.model.scrollTo(1, 100000);
  EXPECT_EQ(grid.model.cellRect(2, 1).Right + 1, 498);
  // A column without width is not shown, and takes no room.
  grid.model.setColWidth(2, -27);
  EXPECT_EQ(grid.model.leftOffset(), 0);
  EXPECT_EQ(grid.model.horizontalBar().maximum, 0);
  int col = -1;
  int row = -1;
  EXPECT_FALSE(grid.model.cellAt(grid.model.cellRect(1, 1).Right + 5, 40, col, row));
}

TEST(GridModelTest, WidestFittingColumnLeavesNoHorizontalBarBesideTheVerticalOne) {
  struct Case {
    const char* what;
    int barWidth;
    int hiddenCol;  // -1: every column shown
    int widest;
  };
  // 498 - bar - (37 + 1) - (93 + 1) - the path column's own line.
  const Case cases[] = {
      {"a bar of 17 px", 17, -1, 348},
      {"a bar of 34 px", 34, -1, 331},
      {"a column not shown takes no room", 17, 1, 442},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid grid;
    grid.barWidth = c.barWidth;
    if (c.hiddenCol >= 0) grid.model.setColWidth(c.hiddenCol, 0);
    const int widest = grid.model.widestFittingColWidth(2);
    EXPECT_EQ(widest, c.widest);
    // The view as it is while the vertical bar shows: the columns fit it
    // exactly, and one pixel more needs a horizontal bar.
    grid.width = 498 - c.barWidth;
    grid.model.setColWidth(2, widest);
    EXPECT_EQ(grid.model.horizontalBar().maximum, 0);
    grid.model.setColWidth(2, widest + 1);
    EXPECT_EQ(grid.model.horizontalBar().maximum, 1);
  }
}

TEST(GridModelTest, VisibleCellsAreTheHeadingRowAndTheRowsInView) {
  Grid grid;
  grid.model.setRowCount(100000);
  grid.model.setRow(50000);
  grid.model.setColWidth(1, -5);  // not shown
  std::vector<int> rows;
  std::vector<int> cols;
  grid.model.forEachVisibleCell(498, 487, [&](int col, int row, const TRect& cell, const TRect& pane) {
    rows.push_back(row);
    cols.push_back(col);
    EXPECT_EQ(cell, grid.model.cellRect(col, row));
    EXPECT_EQ(pane.Left, col == 0 ? 0 : 38);
    EXPECT_EQ(pane.Top, row == 0 ? 0 : 25);
    EXPECT_EQ(pane.Right, 498);
    EXPECT_EQ(pane.Bottom, 487);
  });
  EXPECT_EQ(std::count(cols.begin(), cols.end(), 1), 0);
  EXPECT_EQ(rows.front(), 0);
  EXPECT_EQ(rows.back(), 50001);  // partly shown below the current row
  const int top = grid.model.topRow();
  EXPECT_EQ(top, 50000 - 17);
  for (int row : rows) {
    if (row != 0) {
      EXPECT_GE(row, top);
    }
  }
  EXPECT_EQ(rows.size(), 2u * (1 + 19));
}

}  // namespace
