#pragma once
// The string grid of the Win32 backend: a custom-drawn child window of its
// own class over the shared grid storage. A list view will not do: an
// owner-data list view cannot give one row its own height, and each call
// into Wine's costs milliseconds.
//
// Contract (the same as the Qt grid's, see platform/widgets/Grid.h):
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
// - A right click on an ordinary cell outside the selected range moves the
//   current cell there as a click would; inside the range it keeps the
//   range; the system then sends WM_CONTEXTMENU, and the grid raises
//   onContextMenu at the mouse. The menu key (through the WM_CONTEXTMENU
//   the system posts on its release) and Shift+F10 raise it once at the
//   current cell's bottom-left corner (the top-left of the client area
//   when that cell is out of view).
// - Ctrl+letter (without Shift or Alt) goes to onShortCut first.
// - Every visible cell is painted by the grid itself (background, text on
//   one line at +2,+2 clipped to the cell), then onDrawCell runs with
//   canvas() ready, then the current cell gets its focus rectangle while
//   the grid has the focus.
// - A double click: its first click acts as a single click, the second
//   raises onDblClick and moves nothing.
//
// Changes never paint at once: a change schedules a frame, and frames (the
// repaint, the scroll position and the scroll bars) come at most every
// kFrameIntervalMs, through a timer the message pump dispatches; after a
// quiet spell the next one comes at the next pump. Painting is double
// buffered and touches only the visible rows; rows are positioned without
// walking them, so appending a row costs the same at any row count.
//
// Assistive technology (WM_GETOBJECT) sees a table: its rows are the rows
// below the heading row, its column headers the heading row's cells, every
// cell readable by name, the current cell its focused child.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/Graphics.h"
#include "platform/widgets/GridStorage.h"

namespace spanwick::widgets::win32 {

class GdiCanvas;
class GridAccessible;

class GridWindow {
 public:
  static constexpr int kFixedCols = 1;
  static constexpr int kFixedRows = 1;
  static constexpr int kDefaultRowHeight = 24;
  static constexpr int kDefaultColWidth = 64;
  static constexpr int kGridLineWidth = 1;
  static constexpr int kFrameIntervalMs = 16;
  // The window class, registered on first use.
  static constexpr const wchar_t* kClassName = L"SpanwickGrid";

  // A visible child window of `parent` (which may be null for a top-level
  // window, as tests use), with a sunken border, at 0,0 and sized 0x0 until
  // its owner moves it (MoveWindow/SetWindowPos on hwnd()).
  explicit GridWindow(HWND parent);
  ~GridWindow();
  GridWindow(const GridWindow&) = delete;
  GridWindow& operator=(const GridWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

  int colCount() const { return static_cast<int>(colWidths_.size()); }
  // At least one column; dropped columns lose their cells.
  void setColCount(int count);
  int rowCount() const { return rowCount_; }
  // At least the heading row. New rows are empty and of the default height;
  // removed rows take their cells and heights with them.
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
  void setCellPath(int col, int row, std::string_view directoryPrefix, std::uint64_t directoryKey,
                   std::string_view name);
  // The exact bytes of a path cell; UTF-8 of the text otherwise.
  std::string cellBytes(int col, int row) const;
  void appendCellBytes(int col, int row, std::string& out) const { cells_.appendBytes(col, row, out); }
  // Empties every cell of the rows from firstRow on and gives them the
  // default height, at the cost of the rows that hold something.
  void clearRows(int firstRow);

  // The current cell: always an ordinary cell, except while the grid has
  // the heading row alone, when it stands in that row.
  int col() const { return currentCol_; }
  void setCol(int col);
  int row() const { return currentRow_; }
  void setRow(int row);
  // The selected range, in cells: from the anchor to the current cell,
  // Left/Top inside and Right/Bottom inclusive (cell indices, not pixels).
  TRect selection() const;
  bool isCellSelected(int col, int row) const;
  // Moves the current cell to (left, top) as setCol/setRow do (the event
  // first, a refusal leaves everything as it was), then the anchor to
  // (right, bottom); both corners are first brought inside the ordinary
  // cells. Nothing happens while there are none.
  void setSelection(int left, int top, int right, int bottom);

  int colWidth(int col) const;
  void setColWidth(int col, int width);
  int rowHeight(int row) const;
  // A negative height is taken as 0.
  void setRowHeight(int row, int height);
  // The height of every row not set apart (kDefaultRowHeight at first); a
  // window scaled above 96 dpi gives rows its scaled 24 layout pixels.
  int defaultRowHeight() const { return heights_.defaultHeight(); }
  void setDefaultRowHeight(int height);

  // The first scrolled row shown below the heading row.
  int topRow() const { return topRow_; }
  // Pixels of the scrolled columns hidden at the left.
  int leftOffset() const { return leftOffset_; }
  // Rows shown whole below the heading row (at least 1).
  int visibleRowCount() const;
  // A cell's rectangle in client coordinates, grid lines excluded, wherever
  // the cell lies; may be outside the client area.
  TRect cellRect(int col, int row) const;
  // The cell under a client position (grid lines count with the cell they
  // follow); false outside the cells.
  bool cellAt(int x, int y, int& col, int& row) const;

  // The grid's canvas while onDrawCell runs (its font is the grid's, its
  // text colour the cell's, clipped to the cell's visible part), else null.
  TCanvas* canvas();
  // The background the grid's own drawing gives the cell now: button face
  // for a fixed cell, highlight for a selected cell other than the current
  // one of a focused grid, else the window colour.
  TColour cellBackground(int col, int row) const;
  TColour cellTextColour(int col, int row) const;

  // The font the cells are drawn in; the grid does not own it (null: the
  // default GUI font). WM_SETFONT and WM_GETFONT reach the same.
  void setFont(HFONT font);
  HFONT font() const { return font_; }

  // Frames published so far, whether a change waits for its frame, and the
  // bytes held for the cells: for tests and the benchmark.
  std::uint64_t frameCount() const { return frames_; }
  bool framePending() const { return framePending_; }
  std::size_t storageBytes() const { return cells_.storageBytes(); }
  // Publishes a pending frame now (the timer's work); for tests.
  void flushFrame();

  std::function<void(int col, int row, bool& canSelect)> onSelectCell;
  // rect: the cell in client coordinates, grid lines excluded.
  std::function<void(int col, int row, const TRect& rect)> onDrawCell;
  std::function<void()> onDblClick;
  // Where the context menu belongs, in client coordinates; the handler
  // shows it (modal menus return once it has closed).
  std::function<void(int x, int y)> onContextMenu;
  // Ctrl+letter: `letter` is upper-case ASCII; true when the key was taken,
  // so that it goes no further.
  std::function<bool(char16_t letter)> onShortCut;

 private:
  friend class GridAccessible;

  static void registerClass();
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  bool isFixed(int col, int row) const { return col < kFixedCols || row < kFixedRows; }
  bool isOrdinary(int col, int row) const;
  bool moveCurrent(int col, int row, bool extend);
  void forceCurrentRow(int row);
  void scrollToCurrent();
  void clampScroll();
  void cellChanged(int row);
  void scheduleFrame();
  void publishFrame();
  void updateScrollBars();
  void paint(HDC target, const RECT& area);
  void paintCell(HDC dc, int col, int row, const RECT& rect, const RECT& clip);
  // How many leading characters of a one-line text fill `width` pixels and
  // a little more.
  int visibleLength(HDC dc, std::u16string_view text, int width);
  void scrollTo(int top, int left);
  void announceFocus();
  void announceChanges();

  void onMouseDown(int x, int y, bool shift);
  void onMouseMove(int x, int y);
  void onDoubleClick(int x, int y);
  void onRightButtonDown(int x, int y);
  // WM_CONTEXTMENU's screen position, or -1,-1 from the keyboard; false
  // when the position is outside the client area (the scroll bars).
  bool onContextMenuMessage(LPARAM position);
  POINT keyboardMenuPosition() const;
  bool onKey(WPARAM key);
  void onVScroll(int code);
  void onHScroll(int code);
  void onWheel(int delta);

  int colExtent(int col) const;
  int fixedWidth() const;
  int fixedHeight() const;
  int scrollWidth() const;
  int colOffset(int col) const;
  int clientWidth() const;
  int clientHeight() const;
  int availableWidth() const;
  int availableHeight() const;
  int maxTopRow() const;
  int maxLeftOffset() const;
  // The row a page up/down from `row` lands on.
  int pageRow(int row, bool down) const;

  HWND hwnd_ = nullptr;
  int clientWidth_ = 0;  // as of the last WM_SIZE
  int clientHeight_ = 0;
  HFONT font_ = nullptr;
  int lineHeight_ = 13;
  GridCellStore cells_;
  GridRowHeights heights_;
  std::vector<int> colWidths_;
  int rowCount_;
  int currentCol_;
  int currentRow_;
  int anchorCol_;
  int anchorRow_;
  int topRow_ = kFixedRows;
  int leftOffset_ = 0;
  bool dragging_ = false;
  bool shiftF10Held_ = false;  // its release is kept from DefWindowProc
  bool focused_ = false;
  int wheelRemainder_ = 0;

  GdiCanvas* activeCanvas_ = nullptr;
  std::array<INT, 0x300> advances_{};  // of the characters below U+0300 in font_
  bool advancesValid_ = false;

  bool framePending_ = false;
  bool timerRunning_ = false;
  bool postedFrame_ = false;
  bool publishing_ = false;
  bool resizedWhilePublishing_ = false;
  std::int64_t lastFrameMs_ = 0;
  // What the scroll bars were last told: maximum, page, position.
  std::array<int, 3> publishedVertical_{-1, -1, -1};
  std::array<int, 3> publishedHorizontal_{-1, -1, -1};
  bool framedOnce_ = false;
  std::uint64_t frames_ = 0;

  // The visible area's back buffer, kept between paints.
  HDC bufferDc_ = nullptr;
  HBITMAP buffer_ = nullptr;
  HGDIOBJ bufferOld_ = nullptr;
  int bufferWidth_ = 0;
  int bufferHeight_ = 0;

  // What assistive technology was last told.
  GridAccessible* accessible_ = nullptr;  // one reference, held by this object
  int announcedRowCount_;
  int announcedCol_ = -1;
  int announcedRow_ = -1;
};

}  // namespace spanwick::widgets::win32
