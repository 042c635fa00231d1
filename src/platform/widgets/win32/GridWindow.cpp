/*
 * Runs a scrollable table of text in one native window, with a heading that stays put while the
 * rest scrolls. Window messages reach handle(), which turns them into moves of the current cell,
 * scrolling or size changes; these alter the shared state at once but leave the drawing to a
 * pending frame. publishFrame() then clamps the scroll position, settles the scroll bars, paints
 * through an off-screen bitmap and tells assistive technology what moved. Handlers such as
 * onSelectCell may change the grid while it calls them, so indices are checked again afterwards.
 * Nothing here locks: calls belong on the window's own thread.
 */
#include "platform/widgets/win32/GridWindow.h"

#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "platform/widgets/win32/GdiCanvas.h"
#include "platform/widgets/win32/GridAccessible.h"

namespace spanwick::widgets::win32 {

namespace {

// Tells the frame timer from other timers on the window: WM_TIMER with a different id goes on to
// DefWindowProcW.
constexpr UINT_PTR kFrameTimer = 1;
// Posted when a frame is due at once: the next pump publishes it.
constexpr UINT kFrameMessage = WM_APP + 0x51;

HINSTANCE moduleInstance() { return GetModuleHandleW(nullptr); }

}  // namespace

void GridWindow::registerClass() {
  // The initialiser of the static runs once in the process, so the class is registered by the
  // first grid and later ones reuse it. No background brush is set; paint() fills the background
  // itself.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // No CS_HREDRAW/CS_VREDRAW: a resize schedules a frame, which repaints.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &GridWindow::windowProc;
    windowClass.hInstance = moduleInstance();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = GridWindow::kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

namespace {

// The steady clock does not jump when the system time is set, so the wait for the next frame can
// be neither stretched nor skipped by it.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The high bit of GetKeyState means "down" and makes the SHORT negative. The state is that of the
// message being handled, not of the keyboard at this instant, so queued keys still see their own
// modifiers.
bool keyDown(int key) { return GetKeyState(key) < 0; }

// Rectangles that do not overlap give an empty one, which the painting code tests with IsRectEmpty
// or fills without effect.
RECT intersect(const RECT& a, const RECT& b) {
  RECT result{};
  IntersectRect(&result, &a, &b);
  return result;
}

}  // namespace

// --- Window ---

GridWindow::GridWindow(HWND parent)
    : cells_(5),
      heights_(kDefaultRowHeight, kGridLineWidth),
      colWidths_(5, kDefaultColWidth),
      rowCount_(5),
      currentCol_(kFixedCols),
      currentRow_(kFixedRows),
      anchorCol_(kFixedCols),
      anchorRow_(kFixedRows),
      announcedRowCount_(rowCount_) {
  registerClass();
  const DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS |
                      WS_HSCROLL | WS_VSCROLL;
  hwnd_ = CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"", style, 0, 0, 0, 0, parent, nullptr,
                          moduleInstance(), nullptr);
  // Messages of the creation itself go to DefWindowProcW: nothing is set up yet.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Both bars start hidden; the first frame shows those that are needed.
  ShowScrollBar(hwnd_, SB_BOTH, FALSE);
  // Takes the stock GUI font and measures it, which needs the window's device context and so has
  // to follow CreateWindowExW.
  setFont(nullptr);
  // The object starts with one reference, which belongs to the grid and is given back in the
  // destructor.
  accessible_ = new GridAccessible(*this);
}

GridWindow::~GridWindow() {
  // Clients may hold references of their own and keep the object alive after Release(), so it must
  // first lose its pointer to the grid.
  accessible_->detach();
  accessible_->Release();
  if (hwnd_) {
    KillTimer(hwnd_, kFrameTimer);
    // Cleared before DestroyWindow, whose messages would otherwise come back into an object that
    // is being torn down. When the window went first, WM_NCDESTROY has set hwnd_ to null and this
    // block is skipped.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (bufferDc_) {
    // A bitmap cannot be deleted while it is selected into a device context, so the context's
    // first bitmap goes back in before buffer_ is deleted.
    SelectObject(bufferDc_, bufferOld_);
    DeleteObject(buffer_);
    DeleteDC(bufferDc_);
  }
}

LRESULT CALLBACK GridWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* grid = reinterpret_cast<GridWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (grid == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return grid->handle(message, wParam, lParam);
}

LRESULT GridWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Claims the erasing as done: paint() covers the whole dirty area from its buffer, and an
    // erase before it would flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      paint(dc, ps.rcPaint);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT client;
      GetClientRect(hwnd_, &client);
      paint(reinterpret_cast<HDC>(wParam), client);
      return 0;
    }
    case WM_SIZE:
      // Kept here: asking the system costs a round trip to the window
      // server under Wine, and every appended row asks.
      clientWidth_ = LOWORD(lParam);
      clientHeight_ = HIWORD(lParam);
      clampScroll();
      // A resize during updateScrollBars() comes from a bar that it showed or hid. It is only
      // noted, so that the loop there makes another pass, instead of asking for a further frame.
      if (publishing_) {
        resizedWhilePublishing_ = true;
      } else {
        scheduleFrame();
      }
      return 0;
    case WM_TIMER:
      if (wParam != kFrameTimer) break;
      // A Windows timer repeats until it is killed, and a frame needs one tick.
      KillTimer(hwnd_, kFrameTimer);
      timerRunning_ = false;
      if (framePending_) publishFrame();
      return 0;
    case kFrameMessage:
      postedFrame_ = false;
      // The message can outlive its frame: flushFrame() may have published it already, and a later
      // change may have set the timer for the next one. With the timer running, the frame is left
      // to it, so that the interval is kept.
      if (framePending_ && !timerRunning_) publishFrame();
      return 0;
    case WM_SETFOCUS:
      focused_ = true;
      scheduleFrame();
      // Announced even if the current cell is the same as before, since the focus has come from
      // another window; announceChanges() would see no difference and stay silent.
      announceFocus();
      return 0;
    case WM_KILLFOCUS:
      focused_ = false;
      dragging_ = false;
      scheduleFrame();
      return 0;
    // Without this answer a dialog's keyboard handling would take the arrow keys to move between
    // controls, and onKey() would not see them.
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_SETFONT:
      setFont(reinterpret_cast<HFONT>(wParam));
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      scheduleFrame();
      break;
    case WM_LBUTTONDOWN:
      onMouseDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), (wParam & MK_SHIFT) != 0);
      return 0;
    case WM_MOUSEMOVE:
      if (wParam & MK_LBUTTON) onMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      dragging_ = false;
      if (GetCapture() == hwnd_) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      dragging_ = false;
      return 0;
    // With CS_DBLCLKS the second press arrives as this message instead of WM_LBUTTONDOWN. The
    // first press has already gone through onMouseDown(), so the handler normally finds the
    // clicked cell current, and no new drag starts here.
    case WM_LBUTTONDBLCLK:
      if (GetFocus() != hwnd_) SetFocus(hwnd_);
      if (onDblClick) onDblClick();
      return 0;
    case WM_RBUTTONDOWN:
      onRightButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_CONTEXTMENU:
      // DefWindowProc sends it after WM_RBUTTONUP; the system posts it, at
      // -1,-1, when the menu key's release is taken from the input queue
      // (Windows and Wine alike). Outside the client area (the scroll bars)
      // the system's own menu shows.
      if (onContextMenuMessage(lParam)) return 0;
      break;
    case WM_KEYDOWN:
      if (onKey(wParam)) return 0;
      break;
    // Shift+F10 is taken here, never left to DefWindowProc: Wine's would
    // put the form in menu mode on the key's release, after the menu.
    case WM_SYSKEYDOWN:
      // The menu may take the release itself: the next key forgets it.
      shiftF10Held_ = wParam == VK_F10 && keyDown(VK_SHIFT) && !keyDown(VK_CONTROL) && !keyDown(VK_MENU);
      if (!shiftF10Held_) break;
      if (onContextMenu) {
        const POINT at = keyboardMenuPosition();
        onContextMenu(at.x, at.y);
      }
      return 0;
    case WM_SYSKEYUP:
      if (wParam != VK_F10 || !shiftF10Held_) break;
      shiftF10Held_ = false;
      return 0;
    case WM_VSCROLL:
      onVScroll(LOWORD(wParam));
      return 0;
    case WM_HSCROLL:
      onHScroll(LOWORD(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      onWheel(GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    case WM_GETOBJECT:
      // The object id is a negative 32-bit number that may arrive in a 64-bit lParam with or
      // without its sign extended. Comparing the low 32 bits accepts both forms.
      if (static_cast<LONG>(lParam) == static_cast<LONG>(OBJID_CLIENT)) {
        return accessible_->result(wParam);
      }
      break;
    case WM_DESTROY:
      KillTimer(hwnd_, kFrameTimer);
      timerRunning_ = false;
      break;
    case WM_NCDESTROY: {
      // The window went before this object (with its parent): nothing may
      // reach this object through it any more.
      HWND window = hwnd_;
      // Later calls on this object find hwnd_ null, so scheduleFrame() does nothing and the
      // destructor leaves the window alone. The handle is kept in a local for the last call to
      // DefWindowProcW.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      accessible_->detach();
      hwnd_ = nullptr;
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// --- Dimensions ---

void GridWindow::setColCount(int count) {
  // One column is the least, so column 0 exists in every grid; paint() relies on that when it asks
  // for the top of a row.
  count = std::max(count, 1);
  if (count == colCount()) return;
  colWidths_.resize(static_cast<std::size_t>(count), kDefaultColWidth);
  cells_.setColumnCount(count);
  anchorCol_ = std::min(anchorCol_, count - 1);
  if (currentCol_ >= count) {
    const int target = std::max(count - 1, 0);
    bool canSelect = true;
    // The handler is told of the move, but its answer is not used: the old column is gone and the
    // current cell has to leave it. Going from 5 columns to 3 with column 4 current gives target
    // 2. The handler may change the count again, hence the second std::min.
    if (onSelectCell) onSelectCell(target, currentRow_, canSelect);
    currentCol_ = std::min(target, colCount() - 1);
    anchorCol_ = currentCol_;
    anchorRow_ = currentRow_;
  }
  clampScroll();
  scheduleFrame();
}

void GridWindow::setRowCount(int count) {
  count = std::max(count, int{kFixedRows});
  if (count == rowCount_) return;
  const int old = rowCount_;
  // Set before anything below runs, so that onSelectCell and the bounds checks of moveCurrent()
  // see the new count.
  rowCount_ = count;
  if (count < old) {
    cells_.truncateRows(count);
    heights_.truncate(count);
    anchorRow_ = std::min(anchorRow_, count - 1);
    if (currentRow_ >= count) forceCurrentRow(count - 1);
    clampScroll();
  } else if (currentRow_ < kFixedRows && old <= kFixedRows) {
    // The grid had the heading row alone: the current cell comes back to
    // the first ordinary row.
    moveCurrent(currentCol_, kFixedRows, false);
  }
  // Rows appended below the view change nothing on screen but the
  // vertical bar, which the next frame brings up to date all the same.
  scheduleFrame();
}

void GridWindow::forceCurrentRow(int row) {
  bool canSelect = true;
  // A refusal in canSelect is ignored, unlike in moveCurrent(), because the row that was current
  // no longer exists.
  if (onSelectCell) onSelectCell(currentCol_, row, canSelect);
  // The handler may have changed the row count again.
  currentRow_ = std::min(row, rowCount_ - 1);
  anchorCol_ = currentCol_;
  anchorRow_ = currentRow_;
  scrollToCurrent();
}

int GridWindow::colWidth(int col) const {
  if (col < 0 || col >= colCount()) return 0;
  return colWidths_[static_cast<std::size_t>(col)];
}

void GridWindow::setColWidth(int col, int width) {
  if (col < 0 || col >= colCount() || colWidths_[static_cast<std::size_t>(col)] == width) return;
  // A width of 0 or less hides the column: colExtent() then gives it no room and no grid line.
  colWidths_[static_cast<std::size_t>(col)] = width;
  clampScroll();
  scheduleFrame();
}

int GridWindow::rowHeight(int row) const {
  if (row < 0 || row >= rowCount_) return 0;
  return heights_.height(row);
}

void GridWindow::setDefaultRowHeight(int height) {
  if (!heights_.setDefaultHeight(height)) return;
  clampScroll();
  scheduleFrame();
}

void GridWindow::setRowHeight(int row, int height) {
  if (row < 0 || row >= rowCount_) return;
  if (!heights_.set(row, height)) return;
  clampScroll();
  scheduleFrame();
}

// --- Cells ---

std::u16string GridWindow::cell(int col, int row) const { return cells_.text(col, row); }

std::string GridWindow::cellBytes(int col, int row) const { return cells_.bytes(col, row); }

void GridWindow::setCell(int col, int row, const std::u16string& text) {
  // Writing past the last row is ignored and does not grow the grid; setRowCount() has to come
  // first.
  if (row >= rowCount_) return;
  if (cells_.setText(col, row, text)) cellChanged(row);
}

void GridWindow::setCellNumber(int col, int row, std::int64_t value) {
  if (row >= rowCount_) return;
  if (cells_.setNumber(col, row, value)) cellChanged(row);
}

void GridWindow::setCellPath(int col, int row, std::string_view directoryPrefix, std::uint64_t directoryKey,
                             std::string_view name) {
  if (row >= rowCount_) return;
  if (cells_.setPath(col, row, directoryPrefix, directoryKey, name)) cellChanged(row);
}

void GridWindow::clearRows(int firstRow) {
  // Drops texts and heights from firstRow on but keeps the row count, the current cell and the
  // selection. A firstRow of 0 or less clears the heading row too.
  firstRow = std::max(firstRow, 0);
  if (firstRow >= rowCount_) return;
  cells_.truncateRows(firstRow);
  heights_.truncate(firstRow);
  clampScroll();
  scheduleFrame();
}

void GridWindow::cellChanged(int row) {
  if (row >= kFixedRows && row < topRow_) return;  // above the view
  // Heading rows do not scroll, so a change there asks for a frame without a test of position;
  // other rows do so when their top lies above the lower edge of the client area. This spares a
  // frame for rows filled in below the view. With no ordinary column cellRect() returns zeros, and
  // Top 0 still leads to a frame in a window with any height.
  if (row < kFixedRows || cellRect(kFixedCols, row).Top < clientHeight()) scheduleFrame();
}

// --- Current cell and selection ---

bool GridWindow::isOrdinary(int col, int row) const {
  return col >= kFixedCols && row >= kFixedRows && col < colCount() && row < rowCount_;
}

void GridWindow::setCol(int col) {
  // While the current row is a heading row, the column is tested against the first ordinary row
  // instead. A grid with no ordinary row therefore refuses the move.
  if (col == currentCol_ || !isOrdinary(col, std::max(currentRow_, int{kFixedRows}))) return;
  moveCurrent(col, currentRow_, false);
}

void GridWindow::setRow(int row) {
  if (row == currentRow_ || !isOrdinary(std::max(currentCol_, int{kFixedCols}), row)) return;
  moveCurrent(currentCol_, row, false);
}

// Moves the current cell if onSelectCell agrees, and returns true only when it moved. The caller
// clamps or checks the target first. With extend the anchor stays, so the selection stretches:
// anchor (1,1) and a move to (2,3) select columns 1 to 2 and rows 1 to 3.
bool GridWindow::moveCurrent(int col, int row, bool extend) {
  if (col == currentCol_ && row == currentRow_) {
    // The same cell without extend still reduces a wider selection to that one cell. The handler
    // is not asked, as the current cell stays.
    if (!extend && (anchorCol_ != currentCol_ || anchorRow_ != currentRow_)) {
      anchorCol_ = currentCol_;
      anchorRow_ = currentRow_;
      scheduleFrame();
    }
    return false;
  }
  bool canSelect = true;
  if (onSelectCell) onSelectCell(col, row, canSelect);
  // The handler may have changed the grid under the target.
  if (!canSelect || col >= colCount() || row >= rowCount_) return false;
  currentCol_ = col;
  currentRow_ = row;
  if (!extend) {
    anchorCol_ = col;
    anchorRow_ = row;
  }
  scrollToCurrent();
  scheduleFrame();
  return true;
}

TRect GridWindow::selection() const {
  const bool current = isOrdinary(currentCol_, currentRow_);
  // Right and Bottom are inclusive, so -1 against a left and top of 0 stands for no cells at all;
  // 0,0,0,0 would mean one cell.
  if (!current) return TRect{0, 0, -1, -1};
  if (!isOrdinary(anchorCol_, anchorRow_)) return TRect{currentCol_, currentRow_, currentCol_, currentRow_};
  return TRect{std::min(anchorCol_, currentCol_), std::min(anchorRow_, currentRow_),
               std::max(anchorCol_, currentCol_), std::max(anchorRow_, currentRow_)};
}

// Left and top become the current cell, right and bottom the anchor. After setSelection(1, 2, 3,
// 5) the current cell is (1,2), and a later Shift+arrow moves that corner while (3,5) stays.
// Values outside the ordinary cells are clamped, and corners in reverse order are sorted by
// selection().
void GridWindow::setSelection(int left, int top, int right, int bottom) {
  if (colCount() <= kFixedCols || rowCount_ <= kFixedRows) return;
  const auto clampCol = [this](int col) { return std::clamp(col, int{kFixedCols}, colCount() - 1); };
  const auto clampRow = [this](int row) { return std::clamp(row, int{kFixedRows}, rowCount_ - 1); };
  const int col = clampCol(left);
  const int row = clampRow(top);
  moveCurrent(col, row, false);
  // Refused, or the handler changed the grid under the target.
  if (currentCol_ != col || currentRow_ != row || colCount() <= kFixedCols || rowCount_ <= kFixedRows) return;
  // Clamped only now, because both lambdas read the counts when called and onSelectCell may have
  // changed them during moveCurrent().
  const int anchorCol = clampCol(right);
  const int anchorRow = clampRow(bottom);
  if (anchorCol == anchorCol_ && anchorRow == anchorRow_) return;
  anchorCol_ = anchorCol;
  anchorRow_ = anchorRow;
  scheduleFrame();
}

bool GridWindow::isCellSelected(int col, int row) const {
  if (!isOrdinary(col, row)) return false;
  const TRect range = selection();
  return col >= range.Left && col <= range.Right && row >= range.Top && row <= range.Bottom;
}

// --- Geometry ---

int GridWindow::colExtent(int col) const {
  // The room a column takes on screen, its grid line included. There is no range check here: col
  // must be a valid column.
  const int width = colWidths_[static_cast<std::size_t>(col)];
  return width > 0 ? width + kGridLineWidth : 0;
}

int GridWindow::fixedWidth() const {
  int width = 0;
  for (int col = 0; col < std::min(int{kFixedCols}, colCount()); ++col) width += colExtent(col);
  return width;
}

// The position of the first ordinary row equals the height of everything above it.
int GridWindow::fixedHeight() const { return static_cast<int>(heights_.position(kFixedRows)); }

int GridWindow::scrollWidth() const {
  int width = 0;
  for (int col = kFixedCols; col < colCount(); ++col) width += colExtent(col);
  return width;
}

int GridWindow::colOffset(int col) const {
  // Measured from the left edge of the first ordinary column, before scrolling; cellRect() adds
  // the fixed width and takes off leftOffset_.
  int offset = 0;
  for (int c = kFixedCols; c < col; ++c) offset += colExtent(c);
  return offset;
}

int GridWindow::clientWidth() const { return clientWidth_; }

int GridWindow::clientHeight() const { return clientHeight_; }

int GridWindow::availableWidth() const { return clientWidth() - fixedWidth(); }

int GridWindow::availableHeight() const { return clientHeight() - fixedHeight(); }

int GridWindow::maxTopRow() const {
  if (rowCount_ <= kFixedRows) return kFixedRows;
  // The last useful top row: from it down to the final row everything fits, so scrolling further
  // would only show blank space. With rows taking 20 pixels each and 100 available, the last five
  // rows are the final view.
  return heights_.firstRowFitting(kFixedRows, rowCount_ - 1, availableHeight());
}

int GridWindow::maxLeftOffset() const { return std::max(0, scrollWidth() - availableWidth()); }

int GridWindow::visibleRowCount() const {
  if (rowCount_ <= kFixedRows) return 1;
  // The offset at the lower edge of the view falls in the first row that does not fit whole. With
  // top row 10, 20 pixels a row and 110 available, that is row 15, so 5 rows count. The result is
  // at least 1, which lets paging advance even when one row is taller than the view.
  const std::int64_t limit = heights_.position(topRow_) + availableHeight();
  const int last = heights_.rowAtOffset(limit, topRow_, rowCount_ - 1);
  return std::max(1, last - topRow_);
}

// Gives the cell in client coordinates without its grid lines, or zeros for a cell outside the
// grid. A scrolled cell may lie under the fixed cells or off the window, so callers clip it or
// test it. With fixed width 65, column offset 130 and leftOffset_ 100, Left is 95.
TRect GridWindow::cellRect(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount() || row >= rowCount_) return {};
  int left = 0;
  if (col < kFixedCols) {
    for (int c = 0; c < col; ++c) left += colExtent(c);
  } else {
    left = fixedWidth() + colOffset(col) - leftOffset_;
  }
  const std::int64_t top = row < kFixedRows
                               ? heights_.position(row)
                               : fixedHeight() + heights_.position(row) - heights_.position(topRow_);
  // Row positions are 64-bit, as many rows can exceed an int. Half the int range is far off any
  // screen and leaves room to add the row height without overflow.
  const auto clampedTop = static_cast<std::int32_t>(std::clamp<std::int64_t>(top, INT_MIN / 2, INT_MAX / 2));
  return TRect{left, clampedTop, left + std::max(colWidth(col), 0), clampedTop + heights_.height(row)};
}

// Finds the cell under a point; col and row are written only on success. Grid lines count as part
// of the cell to their left or above. A hidden column adds nothing to right, so it cannot be hit.
// Points beyond the lower or right edge of the window are accepted, which lets a captured drag
// reach cells out of view and scroll to them.
bool GridWindow::cellAt(int x, int y, int& col, int& row) const {
  if (x < 0 || y < 0) return false;
  int foundCol = -1;
  if (x < fixedWidth()) {
    int right = 0;
    for (int c = 0; c < kFixedCols && foundCol < 0; ++c) {
      right += colExtent(c);
      if (x < right) foundCol = c;
    }
  } else {
    const int offset = x - fixedWidth() + leftOffset_;
    int right = 0;
    for (int c = kFixedCols; c < colCount() && foundCol < 0; ++c) {
      right += colExtent(c);
      if (offset < right) foundCol = c;
    }
  }
  if (foundCol < 0) return false;
  int foundRow = -1;
  // The fixed area is tested by itself first, so a point on the heading does not find an ordinary
  // row scrolled beneath it.
  if (y < fixedHeight()) {
    foundRow = heights_.rowAtOffset(y, 0, kFixedRows - 1);
  } else {
    const std::int64_t offset = y - fixedHeight() + heights_.position(topRow_);
    foundRow = heights_.rowAtOffset(offset, topRow_, rowCount_ - 1);
  }
  if (foundRow < 0 || foundRow >= rowCount_) return false;
  col = foundCol;
  row = foundRow;
  return true;
}

void GridWindow::scrollToCurrent() {
  const int row = currentRow_;
  if (row >= kFixedRows && row < rowCount_) {
    if (row < topRow_) {
      // Scrolls by the least that shows the row: going up it becomes the top row, going down it
      // comes to rest at the bottom of the view.
      topRow_ = row;
    } else if (heights_.position(row + 1) - heights_.position(topRow_) > availableHeight()) {
      topRow_ = heights_.firstRowFitting(topRow_, row, availableHeight());
    }
  }
  const int col = currentCol_;
  if (col >= kFixedCols && col < colCount()) {
    const int left = colOffset(col);
    const int right = left + std::max(colWidth(col), 0);
    if (left < leftOffset_) {
      leftOffset_ = left;
    } else if (right > leftOffset_ + availableWidth()) {
      // Brings the right edge into view, unless that would push the left edge out. With 200 pixels
      // available, a column from 180 to 244 gives offset 44; one from 180 to 480 is too wide and
      // gives 180, showing its start.
      leftOffset_ = std::max(0, std::min(left, right - availableWidth()));
    }
  }
}

void GridWindow::clampScroll() {
  // Needed after each change of size, count, width or height, since any of them can leave the old
  // position past the new end.
  topRow_ = std::clamp(topRow_, int{kFixedRows}, std::max(int{kFixedRows}, maxTopRow()));
  leftOffset_ = std::clamp(leftOffset_, 0, maxLeftOffset());
}

// May return a row outside the grid; onKey() clamps it.
int GridWindow::pageRow(int row, bool down) const { return down ? row + visibleRowCount() : row - visibleRowCount(); }

// --- Frames ---

void GridWindow::scheduleFrame() {
  // One pending frame covers all the changes made until it is published, so a loop that writes
  // thousands of cells still leads to one repaint.
  if (framePending_ || hwnd_ == nullptr) return;
  framePending_ = true;
  const std::int64_t since = framedOnce_ ? nowMs() - lastFrameMs_ : kFrameIntervalMs;
  if (since >= kFrameIntervalMs) {
    // Due now: at the next pump, after the changes the caller is making.
    if (!postedFrame_) postedFrame_ = PostMessageW(hwnd_, kFrameMessage, 0, 0) != 0;
    if (postedFrame_) return;
  }
  // Waits for the rest of the interval: with an interval of 40 ms and a frame that ended 15 ms
  // ago, the timer is set for 25 ms. If posting failed, the remainder is 0 or less and the
  // shortest timer stands in for the message.
  const auto delay = static_cast<UINT>(std::clamp<std::int64_t>(kFrameIntervalMs - since, USER_TIMER_MINIMUM,
                                                                kFrameIntervalMs));
  timerRunning_ = SetTimer(hwnd_, kFrameTimer, delay, nullptr) != 0;
}

// Publishes a pending frame at once. A message already posted for it stays in the queue and does
// no harm, as its handler looks at framePending_ again.
void GridWindow::flushFrame() {
  if (!framePending_) return;
  if (timerRunning_) {
    KillTimer(hwnd_, kFrameTimer);
    timerRunning_ = false;
  }
  publishFrame();
}

void GridWindow::publishFrame() {
  // Cleared before the work, so that a change made by a handler during this frame asks for a new
  // one; cleared at the end, it would be lost.
  framePending_ = false;
  framedOnce_ = true;
  ++frames_;
  clampScroll();
  updateScrollBars();
  if (IsWindowVisible(hwnd_)) {
    InvalidateRect(hwnd_, nullptr, FALSE);
    // Paints now. WM_PAINT is otherwise delivered only when the queue holds nothing else, and a
    // steady flow of messages could put it off for long.
    UpdateWindow(hwnd_);
  }
  announceChanges();
  // The interval runs from the frame's end: where painting is slow (Wine
  // draws text at some 10 ms a frame on a busy machine), the rows still
  // get most of the time.
  lastFrameMs_ = nowMs();
}

void GridWindow::updateScrollBars() {
  publishing_ = true;
  // Showing or hiding a bar resizes the client area, which changes what
  // the other bar needs: a second pass settles it. A bar is told only what
  // changed (each call repaints it).
  const auto publish = [this](int bar, std::array<int, 3>& last, int max, int page, int position) {
    const std::array<int, 3> wanted{max, page, position};
    if (wanted == last) return;
    last = wanted;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = max;
    info.nPage = static_cast<UINT>(page);
    info.nPos = position;
    SetScrollInfo(hwnd_, bar, &info, TRUE);
  };
  // The limit stops two bars that keep changing each other's need from looping for ever; usually a
  // pass without a resize ends it sooner.
  for (int pass = 0; pass < 3; ++pass) {
    resizedWhilePublishing_ = false;
    clampScroll();
    const int rows = visibleRowCount();
    // Windows lets the thumb go no further than nMax - nPage + 1, so the page less one is added to
    // the largest position. With 95 rows to scroll and 5 in view, nMax is 99 and the thumb stops
    // at 95. With nothing to scroll the page covers the range and the bar hides.
    publish(SB_VERT, publishedVertical_, std::max(0, maxTopRow() - kFixedRows) + rows - 1, rows,
            topRow_ - kFixedRows);
    const int page = std::max(1, availableWidth());
    publish(SB_HORZ, publishedHorizontal_, maxLeftOffset() + page - 1, page, leftOffset_);
    if (!resizedWhilePublishing_) break;
  }
  publishing_ = false;
}

// --- Painting ---

TColour GridWindow::cellBackground(int col, int row) const {
  if (isFixed(col, row)) return toTColour(GetSysColor(COLOR_BTNFACE));
  // The current cell of a focused grid keeps the plain window colours inside a selection, and the
  // focus rectangle marks it. Without the focus it is highlighted like the rest.
  const bool focusedCurrent = col == currentCol_ && row == currentRow_ && focused_;
  if (isCellSelected(col, row) && !focusedCurrent) return toTColour(GetSysColor(COLOR_HIGHLIGHT));
  return toTColour(GetSysColor(COLOR_WINDOW));
}

TColour GridWindow::cellTextColour(int col, int row) const {
  if (isFixed(col, row)) return toTColour(GetSysColor(COLOR_BTNTEXT));
  const bool focusedCurrent = col == currentCol_ && row == currentRow_ && focused_;
  if (isCellSelected(col, row) && !focusedCurrent) return toTColour(GetSysColor(COLOR_HIGHLIGHTTEXT));
  return toTColour(GetSysColor(COLOR_WINDOWTEXT));
}

void GridWindow::setFont(HFONT font) {
  HFONT chosen = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // The grid does not delete the font it is given, so the caller has to keep the handle valid
  // while it is in use.
  if (chosen == font_) return;
  font_ = chosen;
  // The cached character widths belong to the old font; visibleLength() fetches them again when
  // next needed.
  advancesValid_ = false;
  if (HDC dc = GetDC(hwnd_)) {
    HGDIOBJ old = SelectObject(dc, font_);
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc, &metrics)) lineHeight_ = metrics.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
  }
  scheduleFrame();
}

// Points to a canvas on the stack of paintCell(), so a caller may use it during onDrawCell but
// must not keep it.
TCanvas* GridWindow::canvas() { return activeCanvas_; }

void GridWindow::paint(HDC target, const RECT& dirty) {
  RECT client;
  GetClientRect(hwnd_, &client);
  // At least one pixel each way, because a zero size would yield a monochrome bitmap.
  const int width = std::max<LONG>(client.right, 1);
  const int height = std::max<LONG>(client.bottom, 1);
  if (bufferDc_ == nullptr || width != bufferWidth_ || height != bufferHeight_) {
    if (bufferDc_ == nullptr) bufferDc_ = CreateCompatibleDC(target);
    // Made from the target, not from bufferDc_: a new memory context holds a monochrome bitmap,
    // and one compatible with it would have no colours.
    HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
    // The new bitmap goes in before the old one is deleted, as a selected bitmap cannot be. The
    // first one displaced is the context's own, kept for the destructor.
    HGDIOBJ previous = SelectObject(bufferDc_, bitmap);
    if (buffer_) {
      DeleteObject(buffer_);
    } else {
      bufferOld_ = previous;
    }
    buffer_ = bitmap;
    bufferWidth_ = width;
    bufferHeight_ = height;
  }
  HDC dc = bufferDc_;
  const RECT area = intersect(dirty, RECT{0, 0, width, height});
  if (IsRectEmpty(&area)) return;

  const int saved = SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  // ETO_OPAQUE without text fills the rectangle with the background colour, which needs no brush.
  // This also covers the area to the right of the last column and below the last row.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);

  const int fixedRight = fixedWidth();
  const int fixedBottom = fixedHeight();
  const COLORREF lineColour = GetSysColor(COLOR_BTNSHADOW);
  const auto fill = [dc](const RECT& rect, COLORREF colour) {
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  };
  const auto paintRow = [&](int row) {
    for (int col = 0; col < colCount(); ++col) {
      if (colExtent(col) == 0) continue;
      const RECT rect = toRECT(cellRect(col, row));
      // Ordinary cells may draw only to the right of the fixed columns and below the heading, so a
      // partly scrolled cell cannot paint over them.
      const RECT pane{col < kFixedCols ? 0 : fixedRight, row < kFixedRows ? 0 : fixedBottom, width, height};
      const RECT visible = intersect(pane, area);
      const RECT withLines = intersect(
          RECT{rect.left, rect.top, rect.right + kGridLineWidth, rect.bottom + kGridLineWidth}, visible);
      if (IsRectEmpty(&withLines)) continue;
      // The right-hand line includes the corner pixel, and the bottom line below ends at
      // rect.right, so the two meet without overlap.
      fill(intersect(RECT{rect.right, rect.top, rect.right + kGridLineWidth, rect.bottom + kGridLineWidth},
                     visible),
           lineColour);
      fill(intersect(RECT{rect.left, rect.bottom, rect.right, rect.bottom + kGridLineWidth}, visible),
           lineColour);
      const RECT clip = intersect(rect, visible);
      if (!IsRectEmpty(&clip)) paintCell(dc, col, row, rect, clip);
    }
  };
  for (int row = 0; row < std::min(int{kFixedRows}, rowCount_); ++row) paintRow(row);
  for (int row = topRow_; row < rowCount_; ++row) {
    // Rows run downwards, so the first one that starts below the window ends the loop, however
    // many follow.
    if (cellRect(0, row).Top >= height) break;
    paintRow(row);
  }
  RestoreDC(dc, saved);
  BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, dc, area.left, area.top,
         SRCCOPY);
}

void GridWindow::paintCell(HDC dc, int col, int row, const RECT& rect, const RECT& clip) {
  const COLORREF background = toColorRef(cellBackground(col, row));
  const COLORREF text = toColorRef(cellTextColour(col, row));
  SetBkColor(dc, background);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &clip, nullptr, 0, nullptr);
  const std::u16string content = cells_.text(col, row);
  if (!content.empty()) {
    SetTextColor(dc, text);
    // Measured against the full cell width and not against clip: drawing starts at the cell's left
    // edge even when only its right part is dirty.
    const int shown = visibleLength(dc, content, rect.right - rect.left - 2);
    ExtTextOutW(dc, rect.left + 2, rect.top + 2, ETO_CLIPPED, &clip,
                reinterpret_cast<const wchar_t*>(content.data()), static_cast<UINT>(shown), nullptr);
  }

  if (onDrawCell) {
    // The handler may change the font, colours or clipping of the context; the saved state keeps
    // that from leaking into the cells painted after it.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetTextColor(dc, text);
    SetBkColor(dc, background);
    GdiCanvas canvas(dc);
    // Kept and put back, so that if a handler causes another paint inside this one, the outer
    // handler has its canvas again afterwards.
    GdiCanvas* outer = activeCanvas_;
    activeCanvas_ = &canvas;
    onDrawCell(col, row, toTRect(rect));
    activeCanvas_ = outer;
    RestoreDC(dc, saved);
    SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
  }

  // Drawn last so that onDrawCell cannot cover it. DrawFocusRect inverts pixels in a pattern that
  // depends on the context's colours, hence the fixed black and white.
  if (col == currentCol_ && row == currentRow_ && focused_ && !isFixed(col, row)) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &rect);
    RestoreDC(dc, saved);
  }
}

int GridWindow::visibleLength(HDC dc, std::u16string_view text, int width) {
  // Only for text below U+0300 (no combining marks, no right-to-left
  // letters), whose drawn width is the sum of its characters' advances: a
  // 300-character path drawn whole costs several times the 90 that show.
  const int length = static_cast<int>(text.size());
  // Short texts are drawn whole; adding up their widths would save little.
  if (length < 32) return length;
  if (!advancesValid_) {
    if (!GetCharWidth32W(dc, 0, static_cast<UINT>(advances_.size() - 1), advances_.data())) return length;
    advancesValid_ = true;
  }
  // A quarter and 16 pixels more than the cell can show, so the cut stays out of sight. A width of
  // 64 gives 96, reached after 16 characters of 6 pixels. The 16 also keeps the limit above zero
  // in a column one pixel wide.
  const std::int64_t enough = width + width / 4 + 16;
  std::int64_t sum = 0;
  for (int i = 0; i < length; ++i) {
    const char16_t c = text[static_cast<std::size_t>(i)];
    // A character outside the table has no known width, so the whole text is drawn and clipped.
    if (c >= advances_.size()) return length;
    sum += advances_[c];
    if (sum >= enough) return i + 1;
  }
  return length;
}

// --- Input ---

void GridWindow::onMouseDown(int x, int y, bool shift) {
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  int col = 0;
  int row = 0;
  if (!cellAt(x, y, col, row) || isFixed(col, row)) return;
  // Set before moveCurrent(), whose handler may take the focus or the capture away. The messages
  // for that clear dragging_, and setting it afterwards would revive a drag that has ended.
  dragging_ = true;
  SetCapture(hwnd_);
  moveCurrent(col, row, shift);
}

void GridWindow::onMouseMove(int x, int y) {
  if (!dragging_) return;
  int col = 0;
  int row = 0;
  if (!cellAt(x, y, col, row) || isFixed(col, row)) return;
  if (col != currentCol_ || row != currentRow_) moveCurrent(col, row, true);
}

void GridWindow::onRightButtonDown(int x, int y) {
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  int col = 0;
  int row = 0;
  // A right click inside the selection leaves it as it is, so the menu that follows can act on all
  // the selected cells.
  if (!cellAt(x, y, col, row) || isFixed(col, row) || isCellSelected(col, row)) return;
  moveCurrent(col, row, false);
}

bool GridWindow::onContextMenuMessage(LPARAM position) {
  POINT at{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  if (at.x == -1 && at.y == -1) {
    at = keyboardMenuPosition();
  } else {
    ScreenToClient(hwnd_, &at);
    if (at.x < 0 || at.y < 0 || at.x >= clientWidth() || at.y >= clientHeight()) return false;
  }
  if (onContextMenu) onContextMenu(at.x, at.y);
  // True even without a handler: the click was in the client area, and DefWindowProcW has no more
  // to do with it.
  return true;
}

POINT GridWindow::keyboardMenuPosition() const {
  if (!isOrdinary(currentCol_, currentRow_) || clientWidth() <= 0 || clientHeight() <= 0) return POINT{0, 0};
  const TRect cell = cellRect(currentCol_, currentRow_);
  // Out of view: scrolled past, or under the fixed cells.
  if (currentRow_ < topRow_ || cell.Top >= clientHeight() || cell.Right <= fixedWidth() ||
      cell.Left >= clientWidth())
    return POINT{0, 0};
  // The lower left corner of the cell, kept inside the visible part. With Left 40, fixed width 65,
  // Bottom 220 and a client height of 210, the menu opens at (65, 209).
  const int x = std::min(std::max(cell.Left, fixedWidth()), clientWidth() - 1);
  const int y = std::min(cell.Bottom, clientHeight() - 1);
  return POINT{x, y};
}

bool GridWindow::onKey(WPARAM key) {
  const bool control = keyDown(VK_CONTROL);
  const bool extend = keyDown(VK_SHIFT);
  // Alt is excluded because AltGr arrives as Ctrl+Alt and types a character on many keyboards. A
  // letter the handler does not take goes on to DefWindowProcW.
  if (control && !extend && !keyDown(VK_MENU) && key >= 'A' && key <= 'Z') {
    return onShortCut && onShortCut(static_cast<char16_t>(key));
  }
  int col = currentCol_;
  int row = currentRow_;
  switch (key) {
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    case VK_LEFT: --col; break;
    case VK_RIGHT: ++col; break;
    case VK_PRIOR: row = pageRow(row, false); break;
    case VK_NEXT: row = pageRow(row, true); break;
    case VK_HOME:
      col = kFixedCols;
      if (control) row = kFixedRows;
      break;
    case VK_END:
      col = colCount() - 1;
      if (control) row = rowCount_ - 1;
      break;
    default:
      return false;
  }
  if (colCount() <= kFixedCols || rowCount_ <= kFixedRows) return true;
  // The steps above may leave the ordinary cells, and are brought back here. Up on the first row
  // thus names the current cell again, and moveCurrent() then just drops a wider selection unless
  // Shift is held.
  col = std::clamp(col, int{kFixedCols}, colCount() - 1);
  row = std::clamp(row, int{kFixedRows}, rowCount_ - 1);
  moveCurrent(col, row, extend);
  return true;
}

void GridWindow::onVScroll(int code) {
  int top = topRow_;
  switch (code) {
    case SB_LINEUP: --top; break;
    case SB_LINEDOWN: ++top; break;
    case SB_PAGEUP: top -= visibleRowCount(); break;
    case SB_PAGEDOWN: top += visibleRowCount(); break;
    case SB_TOP: top = kFixedRows; break;
    case SB_BOTTOM: top = maxTopRow(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The 32-bit tracking position, not the 16 bits of the message.
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      // Bar positions count from 0, rows that scroll from kFixedRows.
      if (GetScrollInfo(hwnd_, SB_VERT, &info)) top = kFixedRows + info.nTrackPos;
      break;
    }
    default:
      return;
  }
  scrollTo(top, leftOffset_);
}

void GridWindow::onHScroll(int code) {
  int left = leftOffset_;
  const int step = kDefaultColWidth / 4;
  switch (code) {
    case SB_LINELEFT: left -= step; break;
    case SB_LINERIGHT: left += step; break;
    case SB_PAGELEFT: left -= std::max(1, availableWidth()); break;
    case SB_PAGERIGHT: left += std::max(1, availableWidth()); break;
    case SB_LEFT: left = 0; break;
    case SB_RIGHT: left = maxLeftOffset(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      if (GetScrollInfo(hwnd_, SB_HORZ, &info)) left = info.nTrackPos;
      break;
    }
    default:
      return;
  }
  scrollTo(topRow_, left);
}

void GridWindow::onWheel(int delta) {
  // Stays at 3 if the system setting cannot be read. A setting of 0 means the wheel does not
  // scroll.
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  if (lines == 0) return;
  // Fine wheels send parts of a notch, which add up here. Three deltas of 50 make 150: one notch
  // of 120 is used and 30 is kept. Division rounds towards zero, so both directions behave alike.
  wheelRemainder_ += delta;
  const int notches = wheelRemainder_ / WHEEL_DELTA;
  if (notches == 0) return;
  wheelRemainder_ -= notches * WHEEL_DELTA;
  // WHEEL_PAGESCROLL is the largest UINT and must be recognised before the cast, which would turn
  // it into -1.
  const int rows = lines == WHEEL_PAGESCROLL ? visibleRowCount() : static_cast<int>(lines);
  scrollTo(topRow_ - notches * rows, leftOffset_);
}

void GridWindow::scrollTo(int top, int left) {
  const int oldTop = topRow_;
  const int oldLeft = leftOffset_;
  topRow_ = top;
  leftOffset_ = left;
  clampScroll();
  // Compared after clamping, so scrolling against either end costs no frame.
  if (topRow_ != oldTop || leftOffset_ != oldLeft) scheduleFrame();
}

// --- Accessibility ---

void GridWindow::announceFocus() {
  if (!focused_ || hwnd_ == nullptr || !isOrdinary(currentCol_, currentRow_)) return;
  NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd_, OBJID_CLIENT, GridAccessible::childId(*this, currentCol_, currentRow_));
  // Remembered so that announceChanges() does not report the same cell again in the next frame.
  announcedCol_ = currentCol_;
  announcedRow_ = currentRow_;
}

// Runs once per frame and compares with what was last announced, so a thousand rows appended
// between two frames give one reorder event. While the grid has no focus a moved cell is not
// announced; WM_SETFOCUS does it later.
void GridWindow::announceChanges() {
  if (rowCount_ != announcedRowCount_) {
    NotifyWinEvent(EVENT_OBJECT_REORDER, hwnd_, OBJID_CLIENT, CHILDID_SELF);
    announcedRowCount_ = rowCount_;
  }
  if (currentCol_ != announcedCol_ || currentRow_ != announcedRow_) {
    if (focused_) {
      NotifyWinEvent(EVENT_OBJECT_SELECTION, hwnd_, OBJID_CLIENT,
                     GridAccessible::childId(*this, currentCol_, currentRow_));
    }
    announceFocus();
  }
}

}  // namespace spanwick::widgets::win32
