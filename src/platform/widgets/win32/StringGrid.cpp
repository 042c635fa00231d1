#include "platform/widgets/win32/StringGrid.h"

#include <windowsx.h>

#include <algorithm>
#include <chrono>

#include "platform/widgets/win32/GdiCanvas.h"
#include "platform/widgets/win32/GridAccessible.h"

namespace spanwick::widgets::win32 {

namespace {

constexpr UINT_PTR kFrameTimer = 1;
// Posted when a frame is due at once: the next pump publishes it.
constexpr UINT kFrameMessage = WM_APP + 0x51;

HINSTANCE moduleInstance() { return GetModuleHandleW(nullptr); }

// The width of the vertical scroll bar the system draws in `hwnd`: at the
// window's own dpi where the system scales per monitor, which is the
// monitor's even where the window lays itself out at a smaller scale; at
// the system's dpi on systems older than that.
int verticalBarWidth(HWND hwnd) {
  static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  static const auto dpiForWindow =
      user32 ? reinterpret_cast<UINT(WINAPI*)(HWND)>(
                   reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
             : nullptr;
  static const auto metricsForDpi =
      user32 ? reinterpret_cast<int(WINAPI*)(int, UINT)>(
                   reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemMetricsForDpi")))
             : nullptr;
  if (dpiForWindow && metricsForDpi)
    if (const UINT dpi = dpiForWindow(hwnd); dpi > 0) return metricsForDpi(SM_CXVSCROLL, dpi);
  return GetSystemMetrics(SM_CXVSCROLL);
}

}  // namespace

void TStringGrid::registerClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // No CS_HREDRAW/CS_VREDRAW: a resize schedules a frame, which repaints.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &TStringGrid::windowProc;
    windowClass.hInstance = moduleInstance();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = TStringGrid::kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

namespace {

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Messages that carry the user's input to the grid.
bool isUserInput(UINT message) {
  switch (message) {
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

bool keyDown(int key) { return GetKeyState(key) < 0; }

RECT intersect(const RECT& a, const RECT& b) {
  RECT result{};
  IntersectRect(&result, &a, &b);
  return result;
}

}  // namespace

// --- Window ---

TStringGrid::TStringGrid(HWND parent) : model_(*this), announcedRowCount_(model_.rowCount()) {
  registerClass();
  const DWORD style = (parent ? WS_CHILD : WS_POPUP) | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS |
                      WS_HSCROLL | WS_VSCROLL;
  hwnd_ = CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"", style, 0, 0, 0, 0, parent, nullptr,
                          moduleInstance(), nullptr);
  // Messages of the creation itself go to DefWindowProcW: nothing is set up yet.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Both bars start hidden; the first frame shows those that are needed.
  ShowScrollBar(hwnd_, SB_BOTH, FALSE);
  setFont(nullptr);
  accessible_ = new GridAccessible(*this);
}

TStringGrid::~TStringGrid() {
  accessible_->detach();
  accessible_->Release();
  if (hwnd_) {
    KillTimer(hwnd_, kFrameTimer);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  if (bufferDc_) {
    SelectObject(bufferDc_, bufferOld_);
    DeleteObject(buffer_);
    DeleteDC(bufferDc_);
  }
}

LRESULT CALLBACK TStringGrid::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* grid = reinterpret_cast<TStringGrid*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (grid == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return grid->handle(message, wParam, lParam);
}

LRESULT TStringGrid::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const FramePacing::UserInput input(pacing_, isUserInput(message));
  switch (message) {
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
      model_.clampScroll();
      if (publishing_) {
        resizedWhilePublishing_ = true;
      } else {
        scheduleFrame();
      }
      return 0;
    case WM_TIMER:
      if (wParam != kFrameTimer) break;
      KillTimer(hwnd_, kFrameTimer);
      timerRunning_ = false;
      if (pacing_.pending()) publishFrame();
      return 0;
    case kFrameMessage:
      postedFrame_ = false;
      if (pacing_.pending() && !timerRunning_) publishFrame();
      return 0;
    case WM_SETFOCUS:
      focused_ = true;
      scheduleFrame();
      announceFocus();
      return 0;
    case WM_KILLFOCUS:
      focused_ = false;
      model_.release();
      scheduleFrame();
      return 0;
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
      if (wParam & MK_LBUTTON) model_.drag(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      model_.release();
      if (GetCapture() == hwnd_) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      model_.release();
      return 0;
    case WM_LBUTTONDBLCLK:
      if (GetFocus() != hwnd_) SetFocus(hwnd_);
      model_.doubleClick();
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

int TStringGrid::viewWidthBesideVerticalBar() const {
  // While the bar shows, the client area is what it leaves.
  if (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VSCROLL) return clientWidth_;
  return std::max(0, clientWidth_ - verticalBarWidth(hwnd_));
}

void TStringGrid::selectCell(int col, int row, bool& canSelect) {
  if (onSelectCell) onSelectCell(col, row, canSelect);
}

void TStringGrid::doubleClicked() {
  if (onDblClick) onDblClick();
}

// --- Frames ---

void TStringGrid::scheduleFrame() {
  if (hwnd_ == nullptr) return;
  const std::optional<std::int64_t> delay = pacing_.request(nowNs);
  if (!delay) return;
  if (*delay == 0) {
    // Due now: at the next pump, after the changes the caller is making.
    if (timerRunning_) {
      KillTimer(hwnd_, kFrameTimer);
      timerRunning_ = false;
    }
    if (!postedFrame_) postedFrame_ = PostMessageW(hwnd_, kFrameMessage, 0, 0) != 0;
    if (postedFrame_) return;
  }
  constexpr std::int64_t kNsPerMs = 1000000;
  const auto delayMs = static_cast<UINT>(std::clamp<std::int64_t>(
      (*delay + kNsPerMs - 1) / kNsPerMs, USER_TIMER_MINIMUM, FramePacing::kLongestIntervalNs / kNsPerMs));
  // Setting the timer again replaces it.
  timerRunning_ = SetTimer(hwnd_, kFrameTimer, delayMs, nullptr) != 0;
}

void TStringGrid::flushFrame() {
  if (!pacing_.pending()) return;
  if (timerRunning_) {
    KillTimer(hwnd_, kFrameTimer);
    timerRunning_ = false;
  }
  publishFrame();
}

void TStringGrid::publishFrame() {
  const std::int64_t start = nowNs();
  pacing_.published(start);
  ++frames_;
  model_.clampScroll();
  updateScrollBars();
  const bool painting = IsWindowVisible(hwnd_) != FALSE;
  if (painting) {
    InvalidateRect(hwnd_, nullptr, FALSE);
    UpdateWindow(hwnd_);
  }
  announceChanges();
  // The pace is measured on the whole frame (the bars, the paint, what is
  // announced), from its end: where painting is slow (Wine draws text at
  // some 10 ms a frame on a busy machine), the rows still get most of the
  // time.
  const std::int64_t end = nowNs();
  if (painting) {
    pacing_.painted(end, end - start);
  } else {
    pacing_.published(end);
  }
}

void TStringGrid::updateScrollBars() {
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
  for (int pass = 0; pass < 3; ++pass) {
    resizedWhilePublishing_ = false;
    model_.clampScroll();
    // The system's range runs to the last position plus a page less one.
    const GridModel::ScrollBar rows = model_.verticalBar();
    publish(SB_VERT, publishedVertical_, rows.maximum + rows.page - 1, rows.page, rows.position);
    const GridModel::ScrollBar pixels = model_.horizontalBar();
    publish(SB_HORZ, publishedHorizontal_, pixels.maximum + pixels.page - 1, pixels.page, pixels.position);
    if (!resizedWhilePublishing_) break;
  }
  publishing_ = false;
}

// --- Painting ---

TColour TStringGrid::cellBackground(int col, int row) const {
  switch (model_.look(col, row, focused_)) {
    case GridModel::Look::Fixed: return toTColour(GetSysColor(COLOR_BTNFACE));
    case GridModel::Look::Highlighted: return toTColour(GetSysColor(COLOR_HIGHLIGHT));
    case GridModel::Look::Plain: break;
  }
  return toTColour(GetSysColor(COLOR_WINDOW));
}

TColour TStringGrid::cellTextColour(int col, int row) const {
  switch (model_.look(col, row, focused_)) {
    case GridModel::Look::Fixed: return toTColour(GetSysColor(COLOR_BTNTEXT));
    case GridModel::Look::Highlighted: return toTColour(GetSysColor(COLOR_HIGHLIGHTTEXT));
    case GridModel::Look::Plain: break;
  }
  return toTColour(GetSysColor(COLOR_WINDOWTEXT));
}

void TStringGrid::setFont(HFONT font) {
  HFONT chosen = font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (chosen == font_) return;
  font_ = chosen;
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

TCanvas* TStringGrid::canvas() { return activeCanvas_; }

void TStringGrid::paint(HDC target, const RECT& dirty) {
  RECT client;
  GetClientRect(hwnd_, &client);
  const int width = std::max<LONG>(client.right, 1);
  const int height = std::max<LONG>(client.bottom, 1);
  if (bufferDc_ == nullptr || width != bufferWidth_ || height != bufferHeight_) {
    if (bufferDc_ == nullptr) bufferDc_ = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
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
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);

  const COLORREF lineColour = GetSysColor(COLOR_BTNSHADOW);
  const auto fill = [dc](const RECT& rect, COLORREF colour) {
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  };
  constexpr int kLine = GridModel::kGridLineWidth;
  model_.forEachVisibleCell(width, height, [&](int col, int row, const TRect& cell, const TRect& pane) {
    const RECT rect = toRECT(cell);
    const RECT visible = intersect(toRECT(pane), area);
    const RECT withLines = intersect(RECT{rect.left, rect.top, rect.right + kLine, rect.bottom + kLine}, visible);
    if (IsRectEmpty(&withLines)) return;
    fill(intersect(RECT{rect.right, rect.top, rect.right + kLine, rect.bottom + kLine}, visible), lineColour);
    fill(intersect(RECT{rect.left, rect.bottom, rect.right, rect.bottom + kLine}, visible), lineColour);
    const RECT clip = intersect(rect, visible);
    if (!IsRectEmpty(&clip)) paintCell(dc, col, row, rect, clip);
  });
  RestoreDC(dc, saved);
  BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, dc, area.left, area.top,
         SRCCOPY);
}

void TStringGrid::paintCell(HDC dc, int col, int row, const RECT& rect, const RECT& clip) {
  const COLORREF background = toColourRef(cellBackground(col, row));
  const COLORREF text = toColourRef(cellTextColour(col, row));
  SetBkColor(dc, background);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &clip, nullptr, 0, nullptr);
  const std::u16string content = model_.cell(col, row);
  if (!content.empty()) {
    SetTextColor(dc, text);
    const int shown = visibleLength(dc, content, rect.right - rect.left - 2);
    ExtTextOutW(dc, rect.left + 2, rect.top + 2, ETO_CLIPPED, &clip,
                reinterpret_cast<const wchar_t*>(content.data()), static_cast<UINT>(shown), nullptr);
  }

  if (onDrawCell) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetTextColor(dc, text);
    SetBkColor(dc, background);
    GdiCanvas canvas(dc);
    GdiCanvas* outer = activeCanvas_;
    activeCanvas_ = &canvas;
    onDrawCell(col, row, toTRect(rect));
    activeCanvas_ = outer;
    RestoreDC(dc, saved);
    SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
  }

  if (model_.hasFocusRect(col, row, focused_)) {
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &rect);
    RestoreDC(dc, saved);
  }
}

int TStringGrid::visibleLength(HDC dc, std::u16string_view text, int width) {
  // Only for text below U+0300 (no combining marks, no right-to-left
  // letters), whose drawn width is the sum of its characters' advances: a
  // 300-character path drawn whole costs several times the 90 that show.
  const int length = static_cast<int>(text.size());
  if (length < 32) return length;
  if (!advancesValid_) {
    if (!GetCharWidth32W(dc, 0, static_cast<UINT>(advances_.size() - 1), advances_.data())) return length;
    advancesValid_ = true;
  }
  const std::int64_t enough = width + width / 4 + 16;
  std::int64_t sum = 0;
  for (int i = 0; i < length; ++i) {
    const char16_t c = text[static_cast<std::size_t>(i)];
    if (c >= advances_.size()) return length;
    sum += advances_[c];
    if (sum >= enough) return i + 1;
  }
  return length;
}

// --- Input ---

void TStringGrid::onMouseDown(int x, int y, bool shift) {
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  if (model_.press(x, y, shift)) SetCapture(hwnd_);
}

void TStringGrid::onRightButtonDown(int x, int y) {
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  model_.rightPress(x, y);
}

bool TStringGrid::onContextMenuMessage(LPARAM position) {
  POINT at{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
  if (at.x == -1 && at.y == -1) {
    at = keyboardMenuPosition();
  } else {
    ScreenToClient(hwnd_, &at);
    if (at.x < 0 || at.y < 0 || at.x >= clientWidth_ || at.y >= clientHeight_) return false;
  }
  if (onContextMenu) onContextMenu(at.x, at.y);
  return true;
}

POINT TStringGrid::keyboardMenuPosition() const {
  const int col = model_.col();
  const int row = model_.row();
  if (!model_.isOrdinary(col, row) || clientWidth_ <= 0 || clientHeight_ <= 0) return POINT{0, 0};
  const TRect cell = model_.cellRect(col, row);
  const int fixedWidth = model_.fixedWidth();
  // Out of view: scrolled past, or under the fixed cells.
  if (row < model_.topRow() || cell.Top >= clientHeight_ || cell.Right <= fixedWidth || cell.Left >= clientWidth_)
    return POINT{0, 0};
  const int x = std::min(std::max(cell.Left, fixedWidth), clientWidth_ - 1);
  const int y = std::min(cell.Bottom, clientHeight_ - 1);
  return POINT{x, y};
}

bool TStringGrid::onKey(WPARAM key) {
  const bool control = keyDown(VK_CONTROL);
  const bool extend = keyDown(VK_SHIFT);
  if (control && !extend && !keyDown(VK_MENU) && key >= 'A' && key <= 'Z') {
    return onShortCut && onShortCut(static_cast<char16_t>(key));
  }
  using Key = GridModel::Key;
  Key move = Key::Up;
  switch (key) {
    case VK_UP: move = Key::Up; break;
    case VK_DOWN: move = Key::Down; break;
    case VK_LEFT: move = Key::Left; break;
    case VK_RIGHT: move = Key::Right; break;
    case VK_PRIOR: move = Key::PageUp; break;
    case VK_NEXT: move = Key::PageDown; break;
    case VK_HOME: move = Key::Home; break;
    case VK_END: move = Key::End; break;
    default:
      return false;
  }
  model_.key(move, extend, control);
  return true;
}

void TStringGrid::onVScroll(int code) {
  int top = model_.topRow();
  switch (code) {
    case SB_LINEUP: --top; break;
    case SB_LINEDOWN: ++top; break;
    case SB_PAGEUP: top -= model_.visibleRowCount(); break;
    case SB_PAGEDOWN: top += model_.visibleRowCount(); break;
    case SB_TOP: top = GridModel::kFixedRows; break;
    case SB_BOTTOM: top = model_.maxTopRow(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The 32-bit tracking position, not the 16 bits of the message.
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      if (GetScrollInfo(hwnd_, SB_VERT, &info)) top = GridModel::kFixedRows + info.nTrackPos;
      break;
    }
    default:
      return;
  }
  model_.scrollTo(top, model_.leftOffset());
}

void TStringGrid::onHScroll(int code) {
  int left = model_.leftOffset();
  const int step = GridModel::kDefaultColWidth / 4;
  const int page = std::max(1, model_.availableWidth());
  switch (code) {
    case SB_LINELEFT: left -= step; break;
    case SB_LINERIGHT: left += step; break;
    case SB_PAGELEFT: left -= page; break;
    case SB_PAGERIGHT: left += page; break;
    case SB_LEFT: left = 0; break;
    case SB_RIGHT: left = model_.maxLeftOffset(); break;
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
  model_.scrollTo(model_.topRow(), left);
}

void TStringGrid::onWheel(int delta) {
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  if (lines == 0) return;
  wheelRemainder_ += delta;
  const int notches = wheelRemainder_ / WHEEL_DELTA;
  if (notches == 0) return;
  wheelRemainder_ -= notches * WHEEL_DELTA;
  const int rows = lines == WHEEL_PAGESCROLL ? model_.visibleRowCount() : static_cast<int>(lines);
  model_.scrollTo(model_.topRow() - notches * rows, model_.leftOffset());
}

// --- Accessibility ---

void TStringGrid::announceFocus() {
  const int col = model_.col();
  const int row = model_.row();
  if (!focused_ || hwnd_ == nullptr || !model_.isOrdinary(col, row)) return;
  NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd_, OBJID_CLIENT, GridAccessible::childId(*this, col, row));
  announcedCol_ = col;
  announcedRow_ = row;
}

void TStringGrid::announceChanges() {
  if (model_.rowCount() != announcedRowCount_) {
    NotifyWinEvent(EVENT_OBJECT_REORDER, hwnd_, OBJID_CLIENT, CHILDID_SELF);
    announcedRowCount_ = model_.rowCount();
  }
  if (model_.col() != announcedCol_ || model_.row() != announcedRow_) {
    if (focused_) {
      NotifyWinEvent(EVENT_OBJECT_SELECTION, hwnd_, OBJID_CLIENT,
                     GridAccessible::childId(*this, model_.col(), model_.row()));
    }
    announceFocus();
  }
}

}  // namespace spanwick::widgets::win32
