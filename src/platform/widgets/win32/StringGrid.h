#pragma once
// The string grid of the Win32 backend: a custom-drawn child window of its
// own class that shows a GridModel. A list view will not do: an
// owner-data list view cannot give one row its own height, and each call
// into Wine's costs milliseconds.
//
// The grid's behaviour (the current cell, the range, scrolling, hit testing,
// what a key or a click does) is GridModel's, and so is the contract the
// window relies on (see platform/widgets/Grid.h): this window translates
// window messages into the model's calls, paints what it says is visible
// (every visible cell by the grid itself, then onDrawCell with canvas()
// ready, then the focus rectangle) and keeps what is Win32's own:
// - A right click lets the system send WM_CONTEXTMENU after it, and the
//   grid raises onContextMenu at the mouse. The menu key (through the
//   WM_CONTEXTMENU the system posts on its release) and Shift+F10 raise it
//   once at the current cell's bottom-left corner (the top-left of the
//   client area when that cell is out of view).
// - Ctrl+letter (without Shift or Alt) goes to onShortCut first.
// - The scroll bars, the wheel, the focus and the double-click class style.
//
// Changes never paint at once: a change schedules a frame, and frames (the
// repaint, the scroll position and the scroll bars) come paced as
// FramePacing says (quickly after the user's input, at a pace set by the
// cost of painting for what the program changes), through a timer the
// message pump dispatches; after a quiet spell the next one comes at the
// next pump. Painting is double buffered and touches only the visible rows;
// rows are positioned without walking them, so appending a row costs the
// same at any row count.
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

#include "platform/widgets/FramePacing.h"
#include "platform/widgets/Graphics.h"
#include "platform/widgets/GridModel.h"

namespace spanwick::widgets::win32 {

class GdiCanvas;
class GridAccessible;

class TStringGrid : private GridModel::Host {
 public:
  // The window class, registered on first use.
  static constexpr const wchar_t* kClassName = L"SpanwickGrid";

  // A visible child window of `parent` (which may be null for a top-level
  // window, as tests use), with a sunken border, at 0,0 and sized 0x0 until
  // its owner moves it (MoveWindow/SetWindowPos on hwnd()).
  explicit TStringGrid(HWND parent);
  ~TStringGrid();
  TStringGrid(const TStringGrid&) = delete;
  TStringGrid& operator=(const TStringGrid&) = delete;

  HWND hwnd() const { return hwnd_; }

  // Cells, sizes (in device pixels), the current cell, the range and the
  // scroll position.
  GridModel& model() { return model_; }
  const GridModel& model() const { return model_; }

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

  // Frames published so far and whether a change waits for its frame: for
  // tests and the benchmark.
  std::uint64_t frameCount() const { return frames_; }
  bool framePending() const { return pacing_.pending(); }
  // The waiting change's frame published and painted now.
  void publishNow() {
    if (pacing_.pending()) publishFrame();
  }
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
  // GridModel::Host
  int viewWidth() const override { return clientWidth_; }
  int viewHeight() const override { return clientHeight_; }
  int viewWidthBesideVerticalBar() const override;
  void selectCell(int col, int row, bool& canSelect) override;
  void changed() override { scheduleFrame(); }
  void doubleClicked() override;

  static void registerClass();
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  void scheduleFrame();
  void publishFrame();
  void updateScrollBars();
  void paint(HDC target, const RECT& area);
  void paintCell(HDC dc, int col, int row, const RECT& rect, const RECT& clip);
  // How many leading characters of a one-line text fill `width` pixels and
  // a little more.
  int visibleLength(HDC dc, std::u16string_view text, int width);
  void announceFocus();
  void announceChanges();

  void onMouseDown(int x, int y, bool shift);
  void onRightButtonDown(int x, int y);
  // WM_CONTEXTMENU's screen position, or -1,-1 from the keyboard; false
  // when the position is outside the client area (the scroll bars).
  bool onContextMenuMessage(LPARAM position);
  POINT keyboardMenuPosition() const;
  bool onKey(WPARAM key);
  void onVScroll(int code);
  void onHScroll(int code);
  void onWheel(int delta);

  HWND hwnd_ = nullptr;
  int clientWidth_ = 0;  // as of the last WM_SIZE
  int clientHeight_ = 0;
  HFONT font_ = nullptr;
  int lineHeight_ = 13;
  GridModel model_;
  bool shiftF10Held_ = false;  // its release is kept from DefWindowProc
  bool focused_ = false;
  int wheelRemainder_ = 0;

  GdiCanvas* activeCanvas_ = nullptr;
  std::array<INT, 0x300> advances_{};  // of the characters below U+0300 in font_
  bool advancesValid_ = false;

  bool timerRunning_ = false;
  bool postedFrame_ = false;
  bool publishing_ = false;
  bool resizedWhilePublishing_ = false;
  FramePacing pacing_;
  // What the scroll bars were last told: maximum, page, position.
  std::array<int, 3> publishedVertical_{-1, -1, -1};
  std::array<int, 3> publishedHorizontal_{-1, -1, -1};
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
