#pragma once
// The string grid's behaviour, the same for every toolkit: the cells and
// their sizes, the current cell and the selected range, the scroll position,
// hit testing, and what a key, a click or a drag does. A backend's grid
// window only translates its toolkit's input into the calls below, paints
// what forEachVisibleCell lists, and publishes the scroll bars and frames
// when told that something changed.
//
// Lengths are in the units the backend works in (device pixels); the model
// knows the view only through Host::viewWidth/viewHeight.
//
// Events, in the order the window relies on:
// - Every move of the current cell asks Host::selectCell for the target
//   first; the move takes place only if it leaves canSelect true (and the
//   target still exists), and then the view scrolls just enough to show the
//   cell whole. Moves come from setCol/setRow/setSelection, a press on an
//   ordinary cell, the keys, a Shift-press or a drag (which extend a range
//   from the anchor), a right press outside the range, and a row or column
//   count that leaves the current cell out (it then moves to the last row or
//   column whatever the answer).
// - A press on a fixed cell or outside the cells moves nothing; neither does
//   a double click, whose first press came as a press.
// - Setting a value the grid already has raises nothing and asks for no
//   frame; any other change that shows asks Host::changed once.
//
// For example, with the current cell at 1,1, anchor 1,1:
//   press(2,3)      selectCell(2,3)  current 2,3  range 2,3-2,3
//   press(1,5,Shift) selectCell(1,5) current 1,5  range 1,3-2,5
//   drag to 2,6     selectCell(2,6)  current 2,6  range 2,3-2,6
//   release; right press in 2,4 (inside): nothing moves
//   key Down       selectCell(2,7)  current 2,7  range 2,7-2,7

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/Graphics.h"
#include "platform/widgets/GridStorage.h"

namespace spanwick::widgets {

// A range of cells, both corners included.
struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  bool operator==(const TGridRect&) const = default;
};

class GridModel {
 public:
  static constexpr int kFixedCols = 1;
  static constexpr int kFixedRows = 1;
  static constexpr int kDefaultRowHeight = 24;
  static constexpr int kDefaultColWidth = 64;
  static constexpr int kGridLineWidth = 1;
  static constexpr int kStartCols = 5;
  static constexpr int kStartRows = 5;

  // What the model needs of the window that shows it.
  class Host {
   public:
    // The client area the cells are shown in.
    virtual int viewWidth() const = 0;
    virtual int viewHeight() const = 0;
    // The client area's width while the vertical scroll bar shows, as the
    // window system draws that bar (which may be wider than the window's
    // scale would make it), whether it shows now or not.
    virtual int viewWidthBesideVerticalBar() const = 0;
    // The selection event: before every move of the current cell.
    virtual void selectCell(int col, int row, bool& canSelect) = 0;
    // Something visible changed: the backend schedules a frame.
    virtual void changed() = 0;
    virtual void doubleClicked() {}

   protected:
    ~Host() = default;
  };

  enum class Key { Up, Down, Left, Right, PageUp, PageDown, Home, End };
  // How a cell is drawn: a heading, highlighted as part of the selection
  // (every selected cell but the current one of a focused grid), or plain.
  enum class Look { Fixed, Highlighted, Plain };
  struct ScrollBar {
    int maximum;   // the largest position
    int page;      // what one page shows
    int position;  // the first row below the heading row, or pixels
  };

  explicit GridModel(Host& host);
  GridModel(const GridModel&) = delete;
  GridModel& operator=(const GridModel&) = delete;

  // --- Dimensions ---
  int colCount() const { return static_cast<int>(colWidths_.size()); }
  // At least one column; dropped columns lose their cells.
  void setColCount(int count);
  int rowCount() const { return rowCount_; }
  // At least the heading row. New rows are empty and of the default height;
  // removed rows take their cells and heights with them.
  void setRowCount(int count);

  int colWidth(int col) const;
  void setColWidth(int col, int width);
  int rowHeight(int row) const;
  // A negative height is taken as 0.
  void setRowHeight(int row, int height);
  // The height of every row not set apart (kDefaultRowHeight at first).
  int defaultRowHeight() const { return heights_.defaultHeight(); }
  void setDefaultRowHeight(int height);

  // --- Cells ---
  // A cell never written, or outside the grid, reads empty; writes outside
  // the grid are ignored.
  std::u16string cell(int col, int row) const { return cells_.text(col, row); }
  bool cellIsEmpty(int col, int row) const { return cells_.isEmpty(col, row); }
  void setCell(int col, int row, std::u16string_view text);
  // A number shown in decimal, and a path as its directory prefix (stored
  // once for every row that names the same directoryKey) and its name, both
  // exact bytes; a path that is not UTF-8 shows U+FFFD where it is not.
  void setCellNumber(int col, int row, std::int64_t value);
  void setCellPath(int col, int row, std::string_view directoryPrefix, std::uint64_t directoryKey,
                   std::string_view name);
  // The exact bytes of a path cell; UTF-8 of the text otherwise.
  std::string cellBytes(int col, int row) const { return cells_.bytes(col, row); }
  void appendCellBytes(int col, int row, std::string& out) const { cells_.appendBytes(col, row, out); }
  // Empties every cell of the rows from firstRow on and gives them the
  // default height, at the cost of the rows that hold something.
  void clearRows(int firstRow);
  std::size_t storageBytes() const { return cells_.storageBytes(); }
  // The rows whose cells changed since the last call (first > last when
  // none did), for telling assistive technology.
  void takeChangedRows(int& first, int& last);

  // --- Current cell and selection ---
  // Always an ordinary cell, except while the grid has the heading row
  // alone, when the current cell stands in that row.
  int col() const { return currentCol_; }
  int row() const { return currentRow_; }
  void setCol(int col);
  void setRow(int row);
  bool isFixed(int col, int row) const { return col < kFixedCols || row < kFixedRows; }
  bool isOrdinary(int col, int row) const {
    return col >= kFixedCols && row >= kFixedRows && col < colCount() && row < rowCount_;
  }
  bool isCurrent(int col, int row) const { return col == currentCol_ && row == currentRow_; }
  // From the anchor to the current cell, ordered; {0, 0, -1, -1} while no
  // ordinary cell is current.
  TGridRect selection() const;
  bool isCellSelected(int col, int row) const;
  // Moves the current cell to (Left, Top) as setCol/setRow do (the event
  // first; a refusal leaves everything as it was), then the anchor to
  // (Right, Bottom); both corners are first brought inside the ordinary
  // cells. Nothing happens while there are none.
  void setSelection(const TGridRect& range);
  // Raises the event, then moves; `extend` keeps the anchor. False when
  // nothing moved.
  bool moveCurrent(int col, int row, bool extend);
  Look look(int col, int row, bool focused) const;
  // The current cell of a focused grid gets the focus rectangle.
  bool hasFocusRect(int col, int row, bool focused) const {
    return focused && isCurrent(col, row) && !isFixed(col, row);
  }

  // --- Input ---
  // A left press at a client position: an ordinary cell becomes current
  // (extending the range with Shift) and a drag begins. True when it began.
  bool press(int x, int y, bool extend);
  // The mouse moved with the left button held.
  void drag(int x, int y);
  void release() { dragging_ = false; }
  bool dragging() const { return dragging_; }
  // A right press: an ordinary cell outside the range becomes current;
  // inside the range, the range stays.
  void rightPress(int x, int y);
  // The second press of a double click: it moves nothing.
  void doubleClick() { host_.doubleClicked(); }
  // A key that moves the current cell; `extend` with Shift, `toCorner` with
  // Ctrl (Home and End then go to the first or last row too).
  void key(Key key, bool extend, bool toCorner);

  // --- Layout and scrolling ---
  // The first scrolled row shown below the heading row.
  int topRow() const { return topRow_; }
  // Pixels of the scrolled columns hidden at the left.
  int leftOffset() const { return leftOffset_; }
  // Rows shown whole below the heading row (at least 1).
  int visibleRowCount() const;
  // A cell's rectangle in client coordinates, grid lines excluded, wherever
  // the cell lies; may be outside the view. Empty outside the grid.
  TRect cellRect(int col, int row) const;
  // The cell under a client position (grid lines count with the cell they
  // follow); false outside the cells.
  bool cellAt(int x, int y, int& col, int& row) const;
  // A column's width with its grid line; 0 for a column not shown.
  int colExtent(int col) const;
  int fixedWidth() const;
  int fixedHeight() const;
  int availableWidth() const { return host_.viewWidth() - fixedWidth(); }
  int availableHeight() const { return host_.viewHeight() - fixedHeight(); }
  int maxTopRow() const;
  int maxLeftOffset() const { return std::max(0, scrollWidth() - availableWidth()); }
  // The widest column `col` can be, the others as they are, for every
  // column to fit beside the vertical scroll bar: no horizontal one is
  // then needed. Zero or less where the others alone do not fit.
  int widestFittingColWidth(int col) const;
  // Brings the scroll position inside its range (after the view's size
  // changed, and before a frame is published).
  void clampScroll();
  // Scrolls the view, not the current cell; asks for a frame when it moved.
  void scrollTo(int top, int left);
  ScrollBar verticalBar() const;
  ScrollBar horizontalBar() const;

  // Calls visit(col, row, cell, pane) for every cell shown in a view of
  // `width` x `height`, row by row, the heading row first: `cell` is
  // cellRect(col, row), `pane` the part of the view the cell may show in
  // (the fixed cells keep theirs, the scrolled ones pass under them).
  template <class Visit>
  void forEachVisibleCell(int width, int height, Visit&& visit) const;

 private:
  void forceCurrentRow(int row);
  void scrollToCurrent();
  void cellChanged(int row);
  int scrollWidth() const;
  int colOffset(int col) const;  // from the first scrolled column

  Host& host_;
  GridCellStore cells_;
  GridRowHeights heights_;
  std::vector<int> colWidths_;
  int rowCount_ = kStartRows;
  int currentCol_ = kFixedCols;
  int currentRow_ = kFixedRows;
  int anchorCol_ = kFixedCols;
  int anchorRow_ = kFixedRows;
  int topRow_ = kFixedRows;
  int leftOffset_ = 0;
  bool dragging_ = false;
  int changedFirstRow_ = -1;
  int changedLastRow_ = -1;
};

template <class Visit>
void GridModel::forEachVisibleCell(int width, int height, Visit&& visit) const {
  const int fixedRight = fixedWidth();
  const int fixedBottom = fixedHeight();
  const auto visitRow = [&](int row) {
    for (int col = 0; col < colCount(); ++col) {
      if (colExtent(col) == 0) continue;
      const TRect pane{col < kFixedCols ? 0 : fixedRight, row < kFixedRows ? 0 : fixedBottom, width, height};
      visit(col, row, cellRect(col, row), pane);
    }
  };
  for (int row = 0; row < std::min(int{kFixedRows}, rowCount_); ++row) visitRow(row);
  for (int row = topRow_; row < rowCount_; ++row) {
    if (cellRect(0, row).Top >= height) break;
    visitRow(row);
  }
}

}  // namespace spanwick::widgets
