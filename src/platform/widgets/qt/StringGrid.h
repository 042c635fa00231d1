#pragma once
// The string grid: a table of text cells with one fixed heading row and one
// fixed column, a current cell the user moves with the mouse and the keys,
// and three events through which the window takes part.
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
//
// Changes never paint at once: a change schedules a frame, and frames (the
// repaint, the scroll position and the scroll bars) come at most every
// kFrameIntervalMs; after a quiet spell the next one comes as soon as the
// event loop runs. Rows are stored compactly and positioned without walking
// them, so appending a row costs the same at any row count; painting
// touches only the visible rows.
//
// Assistive technology sees a table: its rows are the rows below the
// heading row, its column headers the heading row's cells, and every cell
// is readable; the current cell is its focused child.

#include "platform/widgets/GridStorage.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QFontMetrics;
class QPainter;
class QScrollBar;

namespace spanwick::widgets::qt {

class TStringGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kFixedCols = 1;
  static constexpr int kFixedRows = 1;
  static constexpr int kDefaultRowHeight = 24;
  static constexpr int kDefaultColWidth = 64;
  static constexpr int kGridLineWidth = 1;
  static constexpr int kFrameIntervalMs = 16;

  explicit TStringGrid(QWidget* parent = nullptr);
  ~TStringGrid() override;

  // width()/height() are the control's full size, border included (QWidget's).

  int colCount() const { return static_cast<int>(colWidths_.size()); }
  // At least one column; dropped columns lose their cells.
  void setColCount(int count);
  int rowCount() const { return rowCount_; }
  // At least the heading row. New rows are empty and of the default height;
  // removed rows take their cells and heights with them.
  void setRowCount(int count);

  // A cell never written, or outside the grid, reads empty; writes outside
  // the grid are ignored.
  QString cell(int col, int row) const;
  void setCell(int col, int row, const QString& text);
  // Compact forms for result rows: a number shown in decimal, and a path as
  // its directory prefix (the same bytes for every row of that directory,
  // named by directoryKey and stored once) and its name, both exact bytes.
  // A path that is not valid UTF-8 shows U+FFFD where it is ill-formed.
  void setCellNumber(int col, int row, qint64 value);
  void setCellPath(int col, int row, std::string_view directoryPrefix,
                   std::uint64_t directoryKey, std::string_view name);
  // The exact bytes of a path cell; UTF-8 of the text otherwise.
  std::string cellBytes(int col, int row) const;
  void appendCellBytes(int col, int row, std::string& out) const { cells_.appendBytes(col, row, out); }
  // Empties every cell of the rows from firstRow on and gives them the
  // default height, as writing an empty text to each cell and setting each
  // height would, but at the cost of the rows that hold something.
  void clearRows(int firstRow);

  // The current cell: always an ordinary cell, except while the grid has
  // the heading row alone, when it stands in that row.
  int col() const { return current_.x(); }
  void setCol(int col);
  int row() const { return current_.y(); }
  void setRow(int row);
  // The selected range, in cells: from the anchor to the current cell.
  QRect selection() const;
  bool isCellSelected(int col, int row) const;

  int colWidth(int col) const;
  void setColWidth(int col, int width);
  int rowHeight(int row) const;
  // A negative height is taken as 0.
  void setRowHeight(int row, int height);

  // The first scrolled row shown below the heading row.
  int topRow() const { return topRow_; }
  // Rows shown whole below the heading row (at least 1).
  int visibleRowCount() const;
  // A cell's rectangle in viewport (client) coordinates, grid lines
  // excluded, wherever the cell lies; may be outside the viewport.
  QRect cellRect(int col, int row) const;
  // The cell under a viewport position (grid lines count with the cell they
  // follow); false outside the cells.
  bool cellAt(const QPoint& position, int& col, int& row) const;

  // The grid's painter while onDrawCell runs (its font is the grid's; its pen
  // the cell's text colour), else null.
  QPainter* canvas() const { return painter_; }
  // The background the grid's own drawing gives the cell now: button face
  // for a fixed cell, highlight for a selected cell other than the current
  // one of a focused grid, else the window colour.
  QColor cellBackground(int col, int row) const;
  QColor cellTextColor(int col, int row) const;

  // Selects the range from (left, top), which becomes the current cell as
  // setCol/setRow would make it, to the anchor (right, bottom); corners are
  // brought inside the ordinary cells.
  void setSelection(const QRect& range);

  // Frames published so far, and the bytes held for the cells: for tests
  // and the benchmark.
  std::uint64_t frameCount() const { return frames_; }
  // A change is waiting for its frame.
  bool framePending() const { return framePending_; }
  std::size_t storageBytes() const { return cells_.storageBytes(); }

  std::function<void(int col, int row, bool& canSelect)> onSelectCell;
  std::function<void(int col, int row, const QRect& rect)> onDrawCell;
  std::function<void()> onDblClick;
  // A right click (after it has moved the current cell, see
  // mousePressEvent), the menu key or Shift+F10: the menu belongs at this
  // viewport position.
  std::function<void(const QPoint& position)> onContextMenu;
  // A key pressed with Ctrl: true when it is a shortcut (and has been acted
  // on, for a press).
  std::function<bool(const QKeyEvent& key, bool act)> onShortcut;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  bool isFixed(int col, int row) const { return col < kFixedCols || row < kFixedRows; }
  bool isOrdinary(int col, int row) const;
  // Raises onSelectCell, then moves; `extend` keeps the anchor where it is.
  bool moveCurrent(int col, int row, bool extend);
  // Moves without asking, after the event: the row count left no choice.
  void forceCurrentRow(int row);
  void scrollToCurrent();
  void clampScroll();
  void cellChanged(int row);
  void scheduleFrame();
  void publishFrame();
  void setScrollRange(QScrollBar& bar, int maximum);
  void publishAccessibility();
  void paintCell(QPainter& painter, int col, int row, const QRect& rect, const QRect& clip);
  // The beginning of a one-line text that fills `width` pixels and a little
  // more: shaping a 300-character path to show the 90 that fit costs three
  // times as much as shaping those.
  QString visiblePart(const QString& text, const QFontMetrics& metrics, const QFont& font, int width);

  int colExtent(int col) const;
  int fixedWidth() const;
  int fixedHeight() const;
  int scrollWidth() const;
  int colOffset(int col) const;  // from the first scrolled column
  int availableWidth() const;
  int availableHeight() const;
  int maxTopRow() const;
  int maxLeftOffset() const;

  GridCellStore cells_;
  GridRowHeights heights_;
  std::vector<int> colWidths_;
  int rowCount_;
  QPoint current_;  // x: column, y: row
  QPoint anchor_;
  int topRow_ = kFixedRows;
  int leftOffset_ = 0;  // pixels of the scrolled columns hidden at the left
  bool dragging_ = false;

  QPainter* painter_ = nullptr;
  QFont advanceFont_;
  std::array<int, 128> asciiAdvances_{};
  bool advancesValid_ = false;
  QTimer frameTimer_;
  QElapsedTimer sinceFrame_;
  bool framePending_ = false;
  bool publishing_ = false;
  std::uint64_t frames_ = 0;

  // What assistive technology was last told.
  int announcedRowCount_;
  QPoint announcedCurrent_;
  int changedFirstRow_ = -1;
  int changedLastRow_ = -1;
};

}  // namespace spanwick::widgets::qt
