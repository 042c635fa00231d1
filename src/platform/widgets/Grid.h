#pragma once
// The string grid: a table of text cells with one fixed heading row and one
// fixed column, a current cell the user moves with the mouse and the keys,
// and three events through which the window takes part. Its cells, sizes,
// current cell and rules are GridModel's, the same for every backend; a
// backend paints the model and translates its toolkit's input.
//
// Contract the window relies on:
// - Setting a value the grid already has (a cell's text, the row count, the
//   current column or row, a width or height) does nothing and raises nothing.
// - Every move of the current cell raises onSelectCell for the target cell
//   first; the move takes place only if the handler leaves canSelect true,
//   and then the grid scrolls just enough to show the cell whole. Moves come
//   from setCol/setRow, a click on an ordinary cell, the keys, a Shift-click
//   or a drag (which extend a range from the anchor; only the current cell
//   matters), and a row count that leaves the current row out (the current
//   cell then moves to the last row, whatever the handler answers).
//   A click on a fixed cell or outside the cells moves nothing.
// - Every visible cell is painted by the grid itself (background, text on
//   one line at +2,+2 clipped to the cell), then onDrawCell runs with
//   canvas() ready, then the current cell gets its focus rectangle while
//   the grid has the focus.
// - A double click: its first click acts as a single click, the second raises
//   onDblClick and moves nothing.
// - A right click on an ordinary cell outside the selected range moves the
//   current cell there, as a left click would; inside the range it keeps
//   the range. Then, as on the menu key and Shift+F10 (which show it at the
//   current cell), the grid shows its popupMenu. While the grid has the
//   focus, a key that is the shortcut of one of that menu's entries chooses
//   the entry.
// - Changes never paint at once: they reach the screen at a later pump, at
//   most one frame every few milliseconds, so that appending a row costs the
//   same at any row count.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/widgets/Components.h"
#include "platform/widgets/GridModel.h"  // TGridRect

namespace spanwick::widgets {

class TPopupMenu;

class TStringGrid : public TControl {
 public:
  explicit TStringGrid(TControl& parent);

  // width()/height() are the control's full size, border included.

  int colCount() const;
  // At least one column; dropped columns lose their cells.
  void setColCount(int count);
  int rowCount() const;
  // At least the heading row. New rows are empty and of the default height
  // (24); removed rows take their cells and heights with them.
  void setRowCount(int count);

  // A cell never written, or outside the grid, reads empty; writes outside
  // the grid are ignored.
  std::u16string cell(int col, int row) const;
  void setCell(int col, int row, const std::u16string& text);
  // Compact forms for result rows: a number shown in decimal, and a path as
  // its directory prefix (the same bytes for every row of that directory,
  // named by directoryKey and stored once) and its name, both exact bytes.
  // A path that is not valid UTF-8 shows U+FFFD where it is ill-formed.
  void setCellNumber(int col, int row, std::int64_t value);
  void setCellPath(int col, int row, std::string_view directoryPrefix,
                   std::uint64_t directoryKey, std::string_view name);
  // The exact bytes of a path cell; UTF-8 of the text otherwise.
  std::string cellBytes(int col, int row) const;
  // The same bytes, appended to `out`: reading a million cells allocates
  // nothing per cell.
  void appendCellBytes(int col, int row, std::string& out) const;
  // Empties every cell of the rows from firstRow on and gives them the
  // default height, as writing an empty text to each cell and setting each
  // height would, but at the cost of the rows that hold something.
  void clearRows(int firstRow);

  // The current cell: always an ordinary cell, except while the grid has
  // the heading row alone, when it stands in that row.
  int col() const;
  void setCol(int col);
  int row() const;
  void setRow(int row);

  // The selected range: from the anchor to the current cell, ordered. A
  // single cell when nothing is extended.
  TGridRect selection() const;
  // Moves the current cell to (Left, Top), as setCol and setRow would, and
  // the anchor to (Right, Bottom), so that the range is selected; corners
  // outside the ordinary cells are brought inside them.
  void setSelection(const TGridRect& range);

  // Shown on a right click, the menu key and Shift+F10; its shortcuts act
  // while the grid has the focus. None by default.
  TPopupMenu* popupMenu() const { return popupMenu_; }
  void setPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }

  int colWidth(int col) const;
  void setColWidth(int col, int width);
  // The widest column `col` can be, the other columns as they are, for all
  // of them to fit beside the vertical scroll bar the window system draws,
  // with no horizontal one; zero or less where the others alone do not fit.
  int widestFittingColWidth(int col) const;
  int rowHeight(int row) const;
  // A negative height is taken as 0.
  void setRowHeight(int row, int height);

  // The grid's canvas while onDrawCell runs (its font is the grid's, its
  // text colour the cell's), else null.
  TCanvas* canvas();
  // The background the grid's own drawing gives the cell now: button face
  // for a fixed cell, highlight for a selected cell other than the current
  // one of a focused grid, else the window colour.
  TColour cellBackground(int col, int row) const;

  // A change waiting for its frame, published and painted before this
  // returns: what the user sees behind a modal box, which would stop the
  // frames until it is closed.
  void publishNow();
  // Whether a change waits for its frame: for tests.
  bool framePending() const;
  // Frames published so far, and the bytes held for the cells: for tests
  // and the benchmark.
  std::uint64_t frameCount() const;
  std::size_t storageBytes() const;

  std::function<void(TComponent* Sender, int ACol, int ARow, bool& CanSelect)> onSelectCell;
  // Rect: the cell in the grid's client coordinates, grid lines excluded.
  std::function<void(TComponent* Sender, int ACol, int ARow, const TRect& Rect)> onDrawCell;
  TNotifyEvent onDblClick;

 private:
  // The backend's part (qt/Grid.cpp, win32/Grid.cpp): the model behind this
  // grid, and the model's lengths (device pixels where the window is scaled)
  // to and from the layout pixels this handle speaks. Everything else that
  // reaches the model is written once, in Grid.cpp.
  GridModel& model() const;
  static int toModelLength(int layoutPixels);
  static int toLayoutLength(int modelLength);
  // The events as the backend's grid raises them, passed on to the
  // window's handlers (rect in layout pixels).
  void selectCell(int col, int row, bool& canSelect);
  void drawCell(int col, int row, const TRect& rect);

  TPopupMenu* popupMenu_ = nullptr;
};

}  // namespace spanwick::widgets
