// The Win32 grid window through real window messages: posted input
// dispatched by a message pump, frames published by the pump, and its
// drawing read back from pixels (WM_PRINTCLIENT into a DIB section). What
// the window alone does is tested here; the grid's behaviour itself is
// tested on its model (tests/core/widgets/GridModelTest.cpp).

#include "platform/widgets/win32/StringGrid.h"

#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/widgets/win32/GdiCanvas.h"
#include "platform/widgets/win32/GridAccessible.h"
#include "support/GridLayout.h"
#include "support/Win32Input.h"

namespace {

using spanwick::test::sendKeys;

using spanwick::widgets::TCanvas;
using spanwick::widgets::TColour;
using spanwick::widgets::TGridRect;
using spanwick::widgets::TRect;
using spanwick::widgets::win32::TStringGrid;

using Clock = std::chrono::steady_clock;

void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Pumps until `done`, giving up after a generous while.
template <class Done>
bool pumpUntil(Done done) {
  const auto giveUp = Clock::now() + std::chrono::seconds(30);
  while (!done() && Clock::now() < giveUp) {
    pump();
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return done();
}

// Pumps until the grid has published no frame for a while and none is
// waiting: showing and focusing a window brings frames of its own.
void settle(const TStringGrid& grid) {
  auto frames = grid.frameCount();
  for (int round = 0; round < 100; ++round) {
    pumpUntil([&] { return !grid.framePending(); });
    const auto quietUntil = Clock::now() + std::chrono::milliseconds(60);
    while (Clock::now() < quietUntil) {
      pump();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    if (grid.frameCount() == frames && !grid.framePending()) return;
    frames = grid.frameCount();
  }
}

LRESULT CALLBACK hostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND makeHost() {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &hostProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SpanwickGridTestHost";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    return RegisterClassW(&windowClass) != 0;
  }();
  (void)registered;
  return CreateWindowExW(0, L"SpanwickGridTestHost", L"Grid test", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                         0, 640, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The client area as the grid paints it, in 32-bit pixels.
class Capture {
 public:
  explicit Capture(const TStringGrid& grid) {
    RECT client;
    GetClientRect(grid.hwnd(), &client);
    width_ = client.right;
    height_ = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    SendMessageW(grid.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    pixels_.assign(pixels, pixels + static_cast<std::size_t>(width_) * height_);
  }
  ~Capture() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }

  TColour at(int x, int y) const {
    const std::uint32_t pixel = pixels_.at(static_cast<std::size_t>(y) * width_ + x);
    return TColour{static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                   static_cast<std::uint8_t>(pixel)};
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;
};

// A point `dx`, `dy` inside the cell's top-left corner.
POINT inCell(const TStringGrid& grid, int col, int row, int dx, int dy) {
  const TRect rect = grid.model().cellRect(col, row);
  return POINT{rect.Left + dx, rect.Top + dy};
}

bool dark(TColour colour) { return colour.Red + colour.Green + colour.Blue < 3 * 128; }

TColour sysColour(int index) { return spanwick::widgets::win32::toTColour(GetSysColor(index)); }

// The grid as the main window lays it out: 3 columns, 30 rows, the widths of
// the set-up, 500 x 489 px. Every selection event is recorded with the
// current cell it was raised from.
class StringGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spanwick::test::layOutAsTheWindowDoes(grid.model());
    MoveWindow(grid.hwnd(), 0, 0, 500, 489, FALSE);
    grid.onSelectCell = [this](int col, int row, bool& canSelect) {
      selections.push_back(cellName(col, row) + " from " + cellName(grid.model().col(), grid.model().row()));
      canSelect = allowMoves;
    };
  }

  void TearDown() override {
    BYTE keys[256]{};
    SetKeyboardState(keys);
  }

  void showFocused() {
    ShowWindow(host, SW_SHOW);
    SetForegroundWindow(host);
    SetFocus(grid.hwnd());
    pump();
    ASSERT_EQ(GetFocus(), grid.hwnd());
    settle(grid);
  }

  POINT centreOf(int col, int row) const {
    const TRect rect = grid.model().cellRect(col, row);
    return POINT{(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2};
  }
  void post(UINT message, POINT at, WPARAM flags = 0) {
    PostMessageW(grid.hwnd(), message, flags, MAKELPARAM(at.x, at.y));
  }
  void click(int col, int row, bool shift = false) {
    const WPARAM modifiers = shift ? MK_SHIFT : 0;
    post(WM_LBUTTONDOWN, centreOf(col, row), MK_LBUTTON | modifiers);
    post(WM_LBUTTONUP, centreOf(col, row), modifiers);
    pump();
  }
  // A key as the keyboard gives it, with Shift and Ctrl held as asked.
  void key(WPARAM code, bool shift = false, bool control = false) {
    BYTE keys[256]{};
    if (shift) keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
    if (control) keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
    SetKeyboardState(keys);
    PostMessageW(grid.hwnd(), WM_KEYDOWN, code, 1);
    PostMessageW(grid.hwnd(), WM_KEYUP, code, 0xC0000001);
    pump();
    BYTE released[256]{};
    SetKeyboardState(released);
  }
  static std::string cellName(int col, int row) { return std::to_string(col) + "," + std::to_string(row); }
  std::string current() const { return cellName(grid.model().col(), grid.model().row()); }

  HWND host = makeHost();
  TStringGrid grid{host};
  std::vector<std::string> selections;
  bool allowMoves = true;

 public:
  // The host goes first, taking the grid's window with it as a parent
  // does; the grid object then finds its window gone.
  ~StringGridTest() override { DestroyWindow(host); }
};

TEST_F(StringGridTest, IsAChildWindowOfItsClassWithTheStandardFontMessages) {
  TStringGrid fresh(host);
  wchar_t className[64]{};
  GetClassNameW(fresh.hwnd(), className, 64);
  EXPECT_EQ(std::wstring(className), TStringGrid::kClassName);
  EXPECT_EQ(GetParent(fresh.hwnd()), host);
  // The standard font messages, as a dialog sends them to its children.
  HFONT font = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
  SendMessageW(fresh.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  EXPECT_EQ(fresh.font(), font);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(fresh.hwnd(), WM_GETFONT, 0, 0)), font);
}

TEST_F(StringGridTest, DestroyingTheGridDestroysItsWindow) {
  HWND window = nullptr;
  {
    TStringGrid other(host);
    window = other.hwnd();
    ASSERT_TRUE(IsWindow(window));
    other.model().setRow(3);  // leaves a frame waiting
  }
  EXPECT_FALSE(IsWindow(window));
  pump();  // the waiting frame's message finds no window
}

TEST_F(StringGridTest, SettingPresentValuesRaisesNothing) {
  grid.model().setCell(2, 3, u"/a/b");
  ShowWindow(host, SW_SHOW);
  settle(grid);
  const auto frames = grid.frameCount();
  // The model asks for no frame here (see GridModelTest), and the window
  // schedules none of its own.
  grid.model().setCol(1);
  grid.model().setRowCount(30);
  grid.model().setCellPath(2, 3, "/a/", 2, "b");
  EXPECT_TRUE(selections.empty());
  EXPECT_FALSE(grid.framePending());  // a change would have asked for a frame at once
  pump();
  EXPECT_EQ(grid.frameCount(), frames);
}

TEST_F(StringGridTest, ClicksMoveOnlyToOrdinaryCells) {
  grid.model().setRowCount(5);
  click(0, 3);  // the fixed column
  click(2, 0);  // the heading row
  post(WM_LBUTTONDOWN, POINT{100, grid.model().cellRect(1, 4).Bottom + 30}, MK_LBUTTON);  // below the cells
  post(WM_LBUTTONUP, POINT{100, grid.model().cellRect(1, 4).Bottom + 30});
  pump();
  EXPECT_TRUE(selections.empty());
  click(2, 3);
  EXPECT_EQ(selections, (std::vector<std::string>{"2,3 from 1,1"}));
  EXPECT_EQ(current(), "2,3");
  EXPECT_EQ(grid.model().selection(), (TGridRect{2, 3, 2, 3}));
}

TEST_F(StringGridTest, ShiftClickAndDragExtendARangeMovingTheCurrentCell) {
  click(1, 2);
  click(2, 4, true);
  EXPECT_EQ(grid.model().selection(), (TGridRect{1, 2, 2, 4}));
  EXPECT_EQ(current(), "2,4");

  selections.clear();
  post(WM_LBUTTONDOWN, centreOf(1, 6), MK_LBUTTON);
  post(WM_MOUSEMOVE, centreOf(1, 7), MK_LBUTTON);
  post(WM_MOUSEMOVE, POINT{centreOf(1, 7).x + 2, centreOf(1, 7).y + 2}, MK_LBUTTON);  // same cell
  post(WM_MOUSEMOVE, centreOf(2, 8), MK_LBUTTON);
  post(WM_LBUTTONUP, centreOf(2, 8));
  post(WM_MOUSEMOVE, centreOf(2, 9), 0);  // released: no longer a drag
  pump();
  EXPECT_EQ(selections, (std::vector<std::string>{"1,6 from 2,4", "1,7 from 1,6", "2,8 from 1,7"}));
  EXPECT_EQ(grid.model().selection(), (TGridRect{1, 6, 2, 8}));
  EXPECT_TRUE(grid.model().isCellSelected(1, 8));
  EXPECT_FALSE(grid.model().isCellSelected(0, 7));
}

TEST_F(StringGridTest, KeysMoveTheCurrentCell) {
  struct Case {
    WPARAM key;
    bool shift;
    bool control;
    const char* expected;
    bool raisesEvent;
  };
  const Case cases[] = {
      {VK_DOWN, false, false, "1,2", true},
      {VK_RIGHT, false, false, "2,1", true},
      {VK_UP, false, false, "1,1", false},    // already at the first ordinary row
      {VK_LEFT, false, false, "1,1", false},  // column 0 is fixed
      {VK_END, false, false, "2,1", true},
      {VK_END, false, true, "2,29", true},
      {VK_HOME, false, true, "1,1", false},
      {VK_PRIOR, false, false, "1,1", false},
      {VK_DOWN, true, false, "1,2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << (c.shift ? " shift" : "") << (c.control ? " ctrl" : ""));
    grid.model().setCol(1);
    grid.model().setRow(1);
    selections.clear();
    key(c.key, c.shift, c.control);
    EXPECT_EQ(current(), c.expected);
    EXPECT_EQ(selections.size(), c.raisesEvent ? 1u : 0u);
  }
  EXPECT_EQ(grid.model().selection(), (TGridRect{1, 1, 1, 2}));  // Shift kept the anchor

  grid.model().setRow(1);
  key(VK_NEXT);
  EXPECT_EQ(grid.model().row(), 1 + grid.model().visibleRowCount());
  key(VK_PRIOR);
  EXPECT_EQ(grid.model().row(), 1);
  grid.model().setRow(17);
  grid.model().setCol(2);
  key(VK_HOME);
  EXPECT_EQ(current(), "1,17");
  key(VK_HOME, true, true);
  EXPECT_EQ(current(), "1,1");
  EXPECT_EQ(grid.model().selection(), (TGridRect{1, 1, 1, 17}));
  EXPECT_EQ(SendMessageW(grid.hwnd(), WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
}

// The system's double click (the class asks for it) reaches the model as
// one: the first press moves, the second raises the event and moves nothing
// (where each lands: GridModelTest).
TEST_F(StringGridTest, DoubleClickActsAsAClickThenRaisesTheEvent) {
  grid.onDblClick = [&] { selections.push_back("double click at " + current()); };
  for (const POINT& at : {inCell(grid, 2, 3, 5, 5), inCell(grid, 2, 0, 5, 5)}) {
    post(WM_LBUTTONDOWN, at, MK_LBUTTON);
    post(WM_LBUTTONUP, at);
    post(WM_LBUTTONDBLCLK, at, MK_LBUTTON);
    post(WM_LBUTTONUP, at);
    pump();
  }
  EXPECT_EQ(selections, (std::vector<std::string>{"2,3 from 1,1", "double click at 2,3", "double click at 2,3"}));
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), TStringGrid::kClassName, &windowClass));
  EXPECT_TRUE(windowClass.style & CS_DBLCLKS);  // the system makes the second click a double click
}

// The model scrolls within the client area as WM_SIZE leaves it (the rule
// itself: GridModelTest).
TEST_F(StringGridTest, ScrollsWithinTheClientAreaAfterAResize) {
  MoveWindow(grid.hwnd(), 0, 0, 500, 200, FALSE);
  RECT client;
  GetClientRect(grid.hwnd(), &client);
  grid.model().setRow(29);
  EXPECT_LE(grid.model().cellRect(1, 29).Bottom, client.bottom);
  EXPECT_GT(grid.model().cellRect(1, 29).Bottom + 25, client.bottom);
  EXPECT_EQ(grid.model().cellRect(1, grid.model().topRow()).Top, 25);
  // A column wider than the view scrolls by pixels to show its left edge.
  grid.model().setColWidth(2, 2000);
  grid.model().setCol(2);
  EXPECT_EQ(grid.model().cellRect(2, 29).Left, grid.model().cellRect(0, 29).Right + 1);
}

TEST_F(StringGridTest, ScrollBarsAndWheelScrollTheViewNotTheCurrentCell) {
  MoveWindow(grid.hwnd(), 0, 0, 500, 200, FALSE);
  ShowWindow(host, SW_SHOW);
  settle(grid);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(grid.hwnd(), SB_VERT, &info));
  EXPECT_EQ(static_cast<int>(info.nPage), grid.model().visibleRowCount());
  EXPECT_EQ(info.nMax - static_cast<int>(info.nPage) + 1, 29 - grid.model().visibleRowCount());  // last top row - 1

  struct Case {
    UINT message;
    WPARAM wParam;
    int expectedTop;
  };
  const int page = grid.model().visibleRowCount();
  const Case cases[] = {
      {WM_VSCROLL, SB_LINEDOWN, 2},
      {WM_VSCROLL, SB_PAGEDOWN, 1 + page},
      {WM_VSCROLL, SB_BOTTOM, 30 - page},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 4},  // three rows per notch
      {WM_VSCROLL, SB_LINEUP, 1},  // never above the first row
      {WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "message " << c.message << " " << c.wParam);
    grid.flushFrame();
    SendMessageW(grid.hwnd(), WM_VSCROLL, SB_TOP, 0);
    SendMessageW(grid.hwnd(), c.message, c.wParam, 0);
    EXPECT_EQ(grid.model().topRow(), c.expectedTop);
    EXPECT_EQ(current(), "1,1");
  }
  // The position reaches the bar with the frame.
  SendMessageW(grid.hwnd(), WM_VSCROLL, SB_PAGEDOWN, 0);
  grid.flushFrame();
  info.fMask = SIF_POS;
  ASSERT_TRUE(GetScrollInfo(grid.hwnd(), SB_VERT, &info));
  EXPECT_EQ(info.nPos, grid.model().topRow() - 1);

  // Horizontally by pixels, when the columns are wider than the view.
  grid.model().setColWidth(2, 250);
  grid.flushFrame();
  ASSERT_FALSE(GetWindowLongW(grid.hwnd(), GWL_STYLE) & WS_HSCROLL);  // not needed
  grid.model().setColWidth(2, 2000);
  grid.flushFrame();
  EXPECT_TRUE(GetWindowLongW(grid.hwnd(), GWL_STYLE) & WS_HSCROLL);
  SendMessageW(grid.hwnd(), WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_EQ(grid.model().leftOffset(), 16);
  SendMessageW(grid.hwnd(), WM_HSCROLL, SB_RIGHT, 0);
  RECT client;
  GetClientRect(grid.hwnd(), &client);
  EXPECT_EQ(grid.model().cellRect(2, 1).Right + 1, client.right);
}

TEST_F(StringGridTest, ChangesArePaintedInOneCoalescedFrame) {
  ShowWindow(host, SW_SHOW);
  settle(grid);
  const auto frames = grid.frameCount();
  for (int row = 1; row < 30; ++row) {
    grid.model().setCellNumber(0, row, row);
    grid.model().setRow(row);
  }
  EXPECT_EQ(grid.frameCount(), frames);  // nothing painted before the pump runs
  EXPECT_TRUE(grid.framePending());
  EXPECT_EQ(grid.model().topRow(), grid.model().rowCount() - grid.model().visibleRowCount());
  ASSERT_TRUE(pumpUntil([&] { return grid.frameCount() > frames; }));
  // One frame took every change: none is left waiting for another.
  EXPECT_EQ(grid.frameCount(), frames + 1);
  EXPECT_FALSE(grid.framePending());
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  ASSERT_TRUE(GetScrollInfo(grid.hwnd(), SB_VERT, &info));
  EXPECT_EQ(info.nPos, grid.model().topRow() - 1);

  // Changes made right after a frame wait for the pacing timer, and again
  // come as one frame.
  for (int row = 1; row < 30; ++row) grid.model().setCellNumber(1, row, row);
  grid.model().setRow(2);
  EXPECT_TRUE(grid.framePending());
  ASSERT_TRUE(pumpUntil([&] { return !grid.framePending(); }));
  EXPECT_EQ(grid.frameCount(), frames + 2);
}

TEST_F(StringGridTest, RowsAppendedBelowTheViewAreNotPainted) {
  ShowWindow(host, SW_SHOW);
  grid.model().setRowCount(1000);
  settle(grid);
  int drawn = 0;
  grid.onDrawCell = [&](int, int, const TRect&) { ++drawn; };
  const auto frames = grid.frameCount();
  grid.model().setCellPath(2, 900, "C:\\far\\", 7, "below");
  EXPECT_FALSE(grid.framePending());
  pump();
  EXPECT_EQ(grid.frameCount(), frames);
  EXPECT_EQ(drawn, 0);
}

TEST_F(StringGridTest, PaintsOnlyVisibleRows) {
  grid.model().setRowCount(100000);
  std::vector<int> rows;
  grid.onDrawCell = [&](int, int row, const TRect&) { rows.push_back(row); };
  grid.model().setRow(50000);
  ShowWindow(host, SW_SHOW);
  settle(grid);
  rows.clear();
  Capture capture(grid);
  ASSERT_FALSE(rows.empty());
  for (int row : rows) {
    if (row != 0) {
      EXPECT_GE(row, grid.model().topRow());
    }
    EXPECT_LE(row, 50001);  // the row partly shown below the current one
  }
  EXPECT_LE(rows.size(), 3u * (grid.model().visibleRowCount() + 2));
  EXPECT_GE(rows.size(), 3u * (grid.model().visibleRowCount() + 1));
}

// A long text is drawn only as far as it can show; what shows must still
// reach the cell's right edge, and nothing passes it.
TEST_F(StringGridTest, LongTextIsDrawnUpToTheRightEdgeAndClipped) {
  std::string name;
  for (int i = 0; i < 60; ++i) name += "il\\WM_";
  grid.model().setCellPath(2, 1, "C:\\", 1, name);
  grid.model().setColWidth(2, 200);
  Capture capture(grid);
  const TRect rect = grid.model().cellRect(2, 1);
  int inkRight = -1;
  int inkTop = rect.Bottom;
  for (int x = rect.Left; x < rect.Right; ++x) {
    for (int y = rect.Top; y < rect.Bottom; ++y) {
      if (dark(capture.at(x, y))) {
        inkRight = std::max(inkRight, x);
        inkTop = std::min(inkTop, y);
      }
    }
  }
  EXPECT_GE(inkRight, rect.Right - 4);
  EXPECT_GE(inkTop, rect.Top + 2);  // the text starts 2 px below the top
  for (int y = rect.Top; y < rect.Bottom; ++y) {
    for (int x = rect.Right + 1; x < std::min(capture.width(), rect.Right + 30); ++x) {
      ASSERT_FALSE(dark(capture.at(x, y))) << x << "," << y;
    }
  }
}

TEST_F(StringGridTest, AColumnWithoutWidthIsNotShown) {
  grid.model().setColWidth(2, -27);
  std::vector<int> columns;
  grid.onDrawCell = [&](int col, int, const TRect&) { columns.push_back(col); };
  Capture capture(grid);
  ASSERT_FALSE(columns.empty());
  EXPECT_EQ(std::count(columns.begin(), columns.end(), 2), 0);
}

TEST_F(StringGridTest, DrawsDefaultThenHandlerThenFocusRectangle) {
  grid.model().setCell(1, 1, u"XXXXXXXX");
  grid.model().setCell(2, 1, u"XXXXXXXX");
  bool canvasInHandler = true;
  const TColour red{255, 0, 0};
  grid.onDrawCell = [&](int col, int row, const TRect& rect) {
    canvasInHandler = canvasInHandler && grid.canvas() != nullptr;
    if (row == 1 && col >= 1) grid.canvas()->fillRect(rect, red);
  };
  showFocused();
  EXPECT_EQ(grid.canvas(), nullptr);
  Capture capture(grid);
  EXPECT_TRUE(canvasInHandler);

  const auto isRed = [&](int x, int y) { return capture.at(x, y) == red; };
  // Not current: the handler covers the default text to the cell's edges.
  const TRect other = grid.model().cellRect(2, 1);
  ASSERT_LT(other.Left + 100, capture.width());
  for (int x = other.Left; x < std::min<int>(other.Right, capture.width()); ++x) {
    for (int y = other.Top; y < other.Bottom; ++y) ASSERT_TRUE(isRed(x, y)) << x << "," << y;
  }
  // Its grid lines stay.
  EXPECT_FALSE(isRed(other.Left + 5, other.Bottom));
  // Current and focused: red inside, the focus rectangle drawn over its edge.
  const TRect focused = grid.model().cellRect(1, 1);
  EXPECT_TRUE(isRed((focused.Left + focused.Right) / 2, (focused.Top + focused.Bottom) / 2));
  int edgeNotRed = 0;
  for (int x = focused.Left; x < focused.Right; ++x) edgeNotRed += !isRed(x, focused.Top);
  EXPECT_GT(edgeNotRed, focused.Width() / 4);
  EXPECT_LT(edgeNotRed, focused.Width());  // dotted
}

TEST_F(StringGridTest, SelectedCellsOtherThanTheFocusedCurrentOneAreHighlighted) {
  showFocused();
  click(1, 2);
  click(2, 4, true);
  EXPECT_EQ(grid.cellBackground(2, 4), sysColour(COLOR_WINDOW));
  EXPECT_EQ(grid.cellBackground(1, 2), sysColour(COLOR_HIGHLIGHT));
  EXPECT_EQ(grid.cellTextColour(1, 3), sysColour(COLOR_HIGHLIGHTTEXT));
  EXPECT_EQ(grid.cellBackground(0, 3), sysColour(COLOR_BTNFACE));
  EXPECT_EQ(grid.cellBackground(2, 0), sysColour(COLOR_BTNFACE));
  EXPECT_EQ(grid.cellBackground(2, 5), sysColour(COLOR_WINDOW));
  settle(grid);
  {
    Capture capture(grid);
    const TRect highlighted = grid.model().cellRect(1, 3);
    EXPECT_EQ(capture.at(highlighted.Right - 2, highlighted.Bottom - 2), sysColour(COLOR_HIGHLIGHT));
    const TRect current = grid.model().cellRect(2, 4);
    EXPECT_EQ(capture.at(current.Left + 40, current.Top + 12), sysColour(COLOR_WINDOW));
  }
  SetFocus(host);
  pump();
  EXPECT_EQ(grid.cellBackground(2, 4), sysColour(COLOR_HIGHLIGHT));
}

// Ctrl+letter goes to the shortcut handler, which decides whether the key
// goes further; other combinations stay the grid's own.
TEST_F(StringGridTest, CtrlLettersGoToTheShortCutHandler) {
  std::vector<std::string> letters;
  grid.onShortCut = [&](char16_t letter) {
    letters.push_back(std::string(1, static_cast<char>(letter)));
    return true;
  };
  struct Case {
    const char* what;
    WPARAM key;
    bool shift;
    bool control;
    bool alt;
    std::vector<std::string> letters;
  };
  const Case cases[] = {
      {"Ctrl+C", 'C', false, true, false, {"C"}},
      {"Ctrl+A", 'A', false, true, false, {"A"}},
      {"Ctrl+Z", 'Z', false, true, false, {"Z"}},
      {"C alone", 'C', false, false, false, {}},
      {"Ctrl+Shift+C", 'C', true, true, false, {}},
      {"Ctrl+Alt+C (AltGr)", 'C', false, true, true, {}},
      {"Ctrl+1", '1', false, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    letters.clear();
    BYTE keys[256]{};
    if (c.shift) keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
    if (c.control) keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
    if (c.alt) keys[VK_MENU] = keys[VK_RMENU] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(grid.hwnd(), WM_KEYDOWN, c.key, 1);
    BYTE released[256]{};
    SetKeyboardState(released);
    EXPECT_EQ(letters, c.letters);
  }
  // Ctrl with the arrows and Home/End still moves the current cell.
  letters.clear();
  key(VK_END, false, true);
  EXPECT_EQ(current(), "2,29");
  EXPECT_TRUE(letters.empty());
  // Without a handler the key is the system's, and moves nothing.
  grid.onShortCut = nullptr;
  key('C', false, true);
  EXPECT_EQ(current(), "2,29");
}

// A right click moves as a left click only outside the selected range, and
// the system's WM_CONTEXTMENU after it brings the menu at the mouse.
TEST_F(StringGridTest, RightClickMovesOutsideTheRangeThenAsksForTheMenuAtTheMouse) {
  std::vector<std::string> menus;
  grid.onContextMenu = [&](int x, int y) {
    menus.push_back("menu at " + std::to_string(x) + "," + std::to_string(y) + " on " + current());
  };
  showFocused();
  click(1, 2);
  click(2, 4, true);
  ASSERT_EQ(grid.model().selection(), (TGridRect{1, 2, 2, 4}));
  struct Case {
    const char* what;
    POINT (*where)(const TStringGrid&);
    const char* current;
    TGridRect selection;
    std::vector<std::string> selections;
  };
  const auto inside = [](const TStringGrid& g) { return inCell(g, 1, 3, 5, 5); };
  const auto outside = [](const TStringGrid& g) { return inCell(g, 2, 7, 9, 3); };
  const auto fixed = [](const TStringGrid& g) { return inCell(g, 0, 9, 5, 5); };
  const auto heading = [](const TStringGrid& g) { return inCell(g, 2, 0, 5, 5); };
  const Case cases[] = {
      {"inside the range: kept", inside, "2,4", {1, 2, 2, 4}, {}},
      {"outside the range: moved", outside, "2,7", {2, 7, 2, 7}, {"2,7 from 2,4"}},
      {"the Order column: nothing moves", fixed, "2,7", {2, 7, 2, 7}, {}},
      {"the heading row: nothing moves", heading, "2,7", {2, 7, 2, 7}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    selections.clear();
    menus.clear();
    const POINT at = c.where(grid);
    SetFocus(host);
    post(WM_RBUTTONDOWN, at, MK_RBUTTON);
    post(WM_RBUTTONUP, at);
    ASSERT_TRUE(pumpUntil([&] { return !menus.empty(); }));
    pump();
    EXPECT_EQ(selections, c.selections);
    EXPECT_EQ(grid.model().selection(), c.selection);
    EXPECT_EQ(GetFocus(), grid.hwnd());
    EXPECT_EQ(menus, (std::vector<std::string>{"menu at " + std::to_string(at.x) + "," + std::to_string(at.y) + " on " +
                                               c.current}));
  }
  // Over the scroll bar (outside the client area) the menu is the system's.
  menus.clear();
  POINT screen{-1, 5};
  ClientToScreen(grid.hwnd(), &screen);
  SendMessageW(grid.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(grid.hwnd()), MAKELPARAM(screen.x, screen.y));
  EXPECT_TRUE(menus.empty());
}

// The menu key and Shift+F10 ask for the menu once, at the current cell's
// bottom-left corner, or at the top-left when that cell is out of view.
TEST_F(StringGridTest, MenuKeyAndShiftF10AskForTheMenuAtTheCurrentCell) {
  std::vector<POINT> menus;
  grid.onContextMenu = [&](int x, int y) { menus.push_back(POINT{x, y}); };
  MoveWindow(grid.hwnd(), 0, 0, 500, 200, FALSE);
  showFocused();
  struct Press {
    const char* what;
    void (*press)(HWND grid);
  };
  // Through the system's input queue, as the keyboard gives them: the menu
  // key's WM_CONTEXTMENU comes from there, not from a window procedure.
  const Press presses[] = {
      {"menu key", [](HWND) { sendKeys({{VK_APPS, true}, {VK_APPS, false}}); }},
      {"Shift+F10",
       [](HWND) { sendKeys({{VK_LSHIFT, true}, {VK_F10, true}, {VK_F10, false}, {VK_LSHIFT, false}}); }},
  };
  struct Place {
    const char* what;
    int col;
    int row;
    bool scrollAway;
  };
  const Place places[] = {{"row 3", 2, 3, false}, {"row 1, scrolled out of view", 1, 1, true}};
  for (const Press& press : presses) {
    for (const Place& place : places) {
      SCOPED_TRACE(std::string(press.what) + " at " + place.what);
      grid.model().setCol(place.col);
      grid.model().setRow(place.row);
      if (place.scrollAway) SendMessageW(grid.hwnd(), WM_VSCROLL, SB_BOTTOM, 0);
      settle(grid);
      menus.clear();
      press.press(grid.hwnd());
      ASSERT_TRUE(pumpUntil([&] { return !menus.empty(); }));
      // Whatever else the keys bring arrives with them.
      settle(grid);
      const TRect cell = grid.model().cellRect(place.col, place.row);
      const POINT expected = place.scrollAway ? POINT{0, 0} : POINT{cell.Left, cell.Bottom};
      ASSERT_EQ(menus.size(), 1u);
      EXPECT_EQ(menus[0].x, expected.x);
      EXPECT_EQ(menus[0].y, expected.y);
      SendMessageW(grid.hwnd(), WM_VSCROLL, SB_TOP, 0);
    }
  }
}

// The selected path drawn as the window draws it: measured and wrapped with
// the canvas, growing its row at one paint and drawn at the next.
TEST_F(StringGridTest, WrappedTextThroughTheCanvasGrowsItsRowThenDraws) {
  // Three words, each of which fits the cell alone and no two together.
  const std::u16string word(30, u'w');
  const std::u16string path = word + u" " + word + u" " + word;
  grid.model().setCell(2, 2, path);
  {
    HDC dc = GetDC(grid.hwnd());
    HGDIOBJ old = SelectObject(dc, grid.font());
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(word.c_str()), 30, &size);
    SelectObject(dc, old);
    ReleaseDC(grid.hwnd(), dc);
    grid.model().setColWidth(2, size.cx + 10);
  }
  int measured = 0;
  int calls = 0;
  grid.onDrawCell = [&](int col, int row, const TRect& rect) {
    if (col != 2 || row != 2) return;
    ++calls;
    TCanvas* canvas = grid.canvas();
    TRect layout = rect;
    const unsigned flags = TCanvas::WordBreak | TCanvas::AlignRight | TCanvas::NoPrefix;
    measured = canvas->drawText(path, layout, flags | TCanvas::CalcRect);
    EXPECT_EQ(layout.Bottom - layout.Top, measured);
    if (grid.model().rowHeight(row) < measured) {
      grid.model().setRowHeight(row, measured);
      return;
    }
    TRect text{rect.Left, rect.Top, rect.Right, rect.Top + measured};
    canvas->fillRect(text, grid.cellBackground(col, row));
    canvas->drawText(path, text, flags);
  };
  ShowWindow(host, SW_SHOW);
  settle(grid);
  ASSERT_GE(calls, 2);
  HDC dc = GetDC(grid.hwnd());
  HGDIOBJ old = SelectObject(dc, grid.font());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(grid.hwnd(), dc);
  EXPECT_EQ(measured, 3 * metrics.tmHeight);
  EXPECT_EQ(grid.model().rowHeight(2), measured);

  Capture capture(grid);
  const TRect rect = grid.model().cellRect(2, 2);
  // Right-aligned lines: ink near the right edge on each of the three lines,
  // and the left part of the cell clear on the first.
  for (int line = 0; line < 3; ++line) {
    SCOPED_TRACE(line);
    bool inkAtRight = false;
    for (int y = rect.Top + line * metrics.tmHeight; y < rect.Top + (line + 1) * metrics.tmHeight; ++y) {
      for (int x = rect.Right - 12; x < rect.Right; ++x) inkAtRight = inkAtRight || dark(capture.at(x, y));
    }
    EXPECT_TRUE(inkAtRight);
  }
}

TEST(GdiCanvasTest, MeasuresWrappedTextAsLinesTimesLineHeight) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  spanwick::widgets::win32::GdiCanvas canvas(dc);
  const SIZE wide = [&] {
    SIZE size{};
    GetTextExtentPoint32W(dc, L"Wide&Word", 9, &size);
    return size;
  }();
  struct Case {
    std::u16string text;
    int width;
    int lines;
  };
  const Case cases[] = {
      {u"Wide&Word", wide.cx + 4, 1},                  // an ampersand is an ordinary character
      {u"Wide&Word Wide&Word", wide.cx + 4, 2},        // broken between words
      {u"Wide&Word\r\nx", 400, 2},                     // and at line breaks
      {u"Wide&WordWide&WordWide&Word", wide.cx, 1},    // a word wider than the cell stays whole
      {u"", 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines");
    TRect rect{10, 20, 10 + c.width, 44};
    const unsigned flags = TCanvas::CalcRect | TCanvas::WordBreak | TCanvas::AlignRight | TCanvas::NoPrefix;
    const int height = canvas.drawText(c.text, rect, flags);
    EXPECT_EQ(height, c.lines * metrics.tmHeight);
    if (c.lines > 0) {
      EXPECT_EQ(rect.Top, 20);
      EXPECT_EQ(rect.Bottom, 20 + height);
    }
  }
  DeleteDC(dc);
}

// The grid's answers to assistive technology. On Windows they are reached
// through WM_GETOBJECT; Wine (8.0) cannot marshal IAccessible there
// (E_NOINTERFACE), so under Wine the same object is asked directly.
TEST_F(StringGridTest, AssistiveTechnologyReadsATableOfCells) {
  grid.model().setCellNumber(0, 1, 1);
  grid.model().setCellNumber(1, 1, 26);
  grid.model().setCellPath(2, 1, "C:\\Users\\", 3, "report.txt");
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IAccessible* table = nullptr;
  const HRESULT status = AccessibleObjectFromWindow(grid.hwnd(), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                    reinterpret_cast<void**>(&table));
  if (FAILED(status) || table == nullptr) {
    table = new spanwick::widgets::win32::GridAccessible(grid);
    RecordProperty("msaa_through_window", "unavailable");
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role{};
  ASSERT_EQ(table->get_accRole(self, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_TABLE);
  long count = 0;
  ASSERT_EQ(table->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, 30 * 3);

  const auto name = [&](int col, int row) {
    VARIANT child{};
    child.vt = VT_I4;
    child.lVal = row * 3 + col + 1;
    BSTR text = nullptr;
    std::u16string result;
    if (SUCCEEDED(table->get_accName(child, &text)) && text) {
      result.assign(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
      SysFreeString(text);
    }
    return result;
  };
  EXPECT_EQ(name(2, 1), u"C:\\Users\\report.txt");
  EXPECT_EQ(name(1, 1), u"26");
  EXPECT_EQ(name(2, 0), u"Full File Name");

  VARIANT heading{};
  heading.vt = VT_I4;
  heading.lVal = 2 + 1;
  ASSERT_EQ(table->get_accRole(heading, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_COLUMNHEADER);
  VARIANT path{};
  path.vt = VT_I4;
  path.lVal = 3 + 2 + 1;
  ASSERT_EQ(table->get_accRole(path, &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CELL);
  BSTR description = nullptr;
  ASSERT_EQ(table->get_accDescription(path, &description), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(description), SysStringLen(description)),
            u"Full File Name, row 1");
  SysFreeString(description);

  grid.model().setCol(2);
  VARIANT state{};
  ASSERT_EQ(table->get_accState(path, &state), S_OK);
  EXPECT_TRUE(state.lVal & STATE_SYSTEM_SELECTED);
  grid.model().setRowCount(5);
  ASSERT_EQ(table->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, 5 * 3);
  VARIANT gone{};
  gone.vt = VT_I4;
  gone.lVal = 29 * 3 + 1;
  BSTR text = nullptr;
  EXPECT_EQ(table->get_accName(gone, &text), E_INVALIDARG);
  table->Release();
  CoUninitialize();
}

}  // namespace
