#pragma once
// The Win32 side of each component handle: the window (or timer, or bitmap)
// that stands behind it. Tests of the Win32 backend and the benchmarks reach
// the windows through here; the window itself never does.
//
// Geometry: the component API speaks layout pixels (96 per inch); a control
// stores its bounds in them and the backend places its window at the
// monitor's scale (dpi / 96): the main window's monitor when it is made, then
// whichever monitor WM_DPICHANGED names as the window moves.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/widgets/Components.h"
#include "platform/widgets/Graphics.h"

namespace spanwick::widgets {

class TControl::Impl {
 public:
  Impl() = default;
  // Destroys the window unless it went with its parent already.
  virtual ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // A WM_COMMAND notification the control sent to its parent.
  virtual void command(WORD code) { (void)code; }
  // The scale changed from oldDpi to newDpi; the window has its new font
  // and place already. What the control keeps in device pixels follows.
  virtual void dpiChanged(int oldDpi, int newDpi) {
    (void)oldDpi;
    (void)newDpi;
  }
  // The window holds a new font of its form's: what the control measures
  // in it follows (a label its size, a drop-down its open list).
  virtual void fontChanged() {}
  // The control moved: what it keeps between its device edges follows.
  virtual void moved() {}
  // A message to a standard control's window, but WM_NCDESTROY, which the
  // backend's subclass keeps: passed on unchanged unless the control takes
  // part in it.
  virtual LRESULT controlMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND hwnd = nullptr;
  TControl* handle = nullptr;
  TRect bounds;  // in layout pixels, within the parent's client area
};

class TTimer::Impl {
 public:
  explicit Impl(TTimer& owner) : owner(owner) {}
  ~Impl();
  void restart();
  TTimer& owner;
  bool enabled = false;
  int interval = 1000;
  UINT_PTR id = 0;
};

class TBitmap::Impl {
 public:
  explicit Impl(HBITMAP bitmap) : bitmap(bitmap) {}
  ~Impl() { ::DeleteObject(bitmap); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  HBITMAP bitmap;
};

}  // namespace spanwick::widgets

namespace spanwick::widgets::win32 {

// The module whose resources and window classes the backend uses.
HINSTANCE moduleHandle();

// Device pixels per layout pixel, as dpi / 96.
int deviceDpi();
// Takes the scale of a new monitor, as WM_DPICHANGED does before the window
// takes its new rectangle: the form's font is made anew at it, and every
// control gets that font and is placed again from its layout bounds.
void applyDpi(int dpi);
inline int toDevice(int layout) { return ::MulDiv(layout, deviceDpi(), 96); }
inline int toLayout(int device) { return ::MulDiv(device, 96, deviceDpi()); }

// The font every control of the form uses, at the device's scale; the
// system's GUI font until the form sets one.
HFONT controlFont();
// A GDI font for `font` at the device's scale: the family asked for, else
// Tahoma, the layout's own. The caller deletes it.
HFONT createFont(const TFont& font);

inline std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
inline std::u16string u16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }
std::u16string windowText(HWND hwnd);

// The hidden message window that carries the timers.
HWND messageWindow();
// What the timers call to start: SetTimer, unless a test puts a function in
// its place that refuses as the system does when it has no timer left
// (null puts SetTimer back).
using SetTimerFunction = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
void setTimerFunction(SetTimerFunction function);
// The main window: the first form made, while it lives.
HWND mainWindow();

// The picture box's window, for tests: its picture (a 32-bit top-down DIB
// section, null before the first drawing) and its painting into `dc`.
struct ImageState {
  HBITMAP picture = nullptr;
  void* bits = nullptr;
  int width = 0;
  int height = 0;
  bool transparent = false;
};
const ImageState& imageState(const TImage& image);
// Paints the control as WM_PAINT does: the parent's button face, then the
// picture, its bottom-left colour left out while transparent.
void paintImage(const ImageState& state, HDC dc, int width, int height);

}  // namespace spanwick::widgets::win32
