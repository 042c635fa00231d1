#pragma once
// What the files of the Win32 backend share about a control's window, kept
// from the tests (they reach the windows through Peers.h): making a standard
// control's child window, placing it, the scale's and the fonts' helpers,
// and every control alive. Components.cpp holds them, but formFontOf, which
// Form.cpp keeps with the form's font.

#include "platform/widgets/win32/Peers.h"

#include <string>
#include <string_view>
#include <vector>

namespace spanwick::widgets::win32 {

// The id of our subclass of a standard control's window.
constexpr UINT_PTR kSubclassId = 1;

inline TControl::Impl* implOf(HWND hwnd) {
  return reinterpret_cast<TControl::Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Every control alive, forms included, for a change of scale.
const std::vector<TControl::Impl*>& allControls();

// The scale deviceDpi() gives from now on; applyDpi sets it.
void setDeviceDpi(int dpi);
// The dpi of the monitor the window is on; 0 where the system cannot tell.
int windowDpi(HWND hwnd);
// The window rectangle around a client area of the given size, with the
// frame at the present scale.
SIZE frameSize(HWND hwnd, int clientWidth, int clientHeight);

// The font's line height in device pixels and a text's width on one line.
SIZE textExtent(HFONT font, std::wstring_view text);
// The font a window holds (WM_GETFONT); null for the system font.
HFONT heldFont(HWND hwnd);
// The font every control on `control`'s form holds: the form's own, the
// system's GUI font until the form is given one.
HFONT formFontOf(TControl& control);

// Places the control's window at its layout bounds, at the present scale.
void placeWindow(TControl::Impl& impl);
// A standard control (or one of ours) as the child of `parent`.
HWND createChild(TControl::Impl& impl, TControl& parent, const wchar_t* windowClass, DWORD style,
                 DWORD exStyle, const std::wstring& text);

}  // namespace spanwick::widgets::win32
