// What every control of the Win32 backend shares: the component handle's
// base (TControl), the scale between layout and device pixels, fonts and
// text measuring, and the child window a standard control lives in. A
// control's handle sits in its window's GWLP_USERDATA; the standard controls
// are subclassed for the few messages we take part in. The controls
// themselves: the form and the panel (Form.cpp), the label, button, edit
// box and drop-down (Controls.cpp), the picture box and bitmaps (Image.cpp),
// the timer (Timer.cpp), the string grid (Grid.cpp over StringGrid.cpp).

#include "platform/widgets/Components.h"

#include "platform/widgets/win32/Peers.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "platform/widgets/win32/ControlWindow.h"

namespace spanwick::widgets {

namespace win32 {
namespace {

int g_nextControlId = 100;
int g_dpi = 0;  // 0 until first asked
// Every control alive, forms included, for a change of scale.
std::vector<TControl::Impl*> g_controls;

}  // namespace

HINSTANCE moduleHandle() { return ::GetModuleHandleW(nullptr); }

int deviceDpi() {
  if (g_dpi <= 0) {
    const HDC screen = ::GetDC(nullptr);
    const int value = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    g_dpi = value > 0 ? value : 96;
  }
  return g_dpi;
}

void setDeviceDpi(int dpi) { g_dpi = dpi; }

const std::vector<TControl::Impl*>& allControls() { return g_controls; }

HFONT createFont(const TFont& font) {
  const std::wstring family = font.Name.empty() ? std::wstring(L"Tahoma") : wide(font.Name);
  return ::CreateFontW(-toDevice(font.PixelHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, family.c_str());
}

std::u16string windowText(HWND hwnd) {
  const int length = ::GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return u16(text);
}

namespace {

// The per-monitor functions of Windows 10 1607 and later, looked up so that
// the program still starts on older systems, which scale by the system's
// dpi alone.
template <class Function>
Function user32Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

// The dpi of the monitor the window is on; 0 where the system cannot tell.
int windowDpi(HWND hwnd) {
  static const auto getDpiForWindow = user32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  return getDpiForWindow ? static_cast<int>(getDpiForWindow(hwnd)) : 0;
}

// The window rectangle around a client area of the given size, with the
// frame at the present scale.
SIZE frameSize(HWND hwnd, int clientWidth, int clientHeight) {
  static const auto adjustForDpi =
      user32Function<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, clientWidth, clientHeight};
  const auto style = static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_EXSTYLE));
  if (!adjustForDpi || !adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(deviceDpi())))
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// The font's line height in device pixels and a text's width on one line.
SIZE textExtent(HFONT font, std::wstring_view text) {
  const HDC dc = ::GetDC(nullptr);
  const HGDIOBJ old = ::SelectObject(dc, font);
  SIZE size{0, 0};
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  size.cy = metrics.tmHeight;
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return size;
}

// The font a window holds (WM_GETFONT); null for the system font.
HFONT heldFont(HWND hwnd) { return reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)); }

void placeWindow(TControl::Impl& impl) {
  if (!impl.hwnd) return;
  if (impl.handle && !impl.handle->parent()) {
    // A form: its bounds are the window's top-left on the desktop and its
    // client size; the frame comes on top of that.
    const SIZE outer = frameSize(impl.hwnd, toDevice(impl.bounds.Width()), toDevice(impl.bounds.Height()));
    ::SetWindowPos(impl.hwnd, nullptr, toDevice(impl.bounds.Left), toDevice(impl.bounds.Top), outer.cx,
                   outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // Edges, not sizes, are scaled, so that controls that meet in the layout
  // meet on the screen; an aligned control's far edges are its parent's.
  RECT device{toDevice(impl.bounds.Left), toDevice(impl.bounds.Top), toDevice(impl.bounds.Right),
              toDevice(impl.bounds.Bottom)};
  if (TControl* parent = impl.handle ? impl.handle->parent() : nullptr;
      parent && impl.handle->align() != TAlign::None && parent->impl().hwnd) {
    RECT client;
    ::GetClientRect(parent->impl().hwnd, &client);
    if (impl.bounds.Right == parent->width()) device.right = client.right;
    if (impl.bounds.Bottom == parent->height()) device.bottom = client.bottom;
  }
  ::SetWindowPos(impl.hwnd, nullptr, device.left, device.top, std::max(0L, device.right - device.left),
                 std::max(0L, device.bottom - device.top), SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// Messages of the standard controls that the components take part in.
LRESULT CALLBACK controlSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR data) {
  auto* impl = reinterpret_cast<TControl::Impl*>(data);
  if (message != WM_NCDESTROY) return impl->controlMessage(hwnd, message, wParam, lParam);
  ::RemoveWindowSubclass(hwnd, controlSubclass, id);
  impl->hwnd = nullptr;
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

// A standard control (or one of ours) as the child of `parent`.
HWND createChild(TControl::Impl& impl, TControl& parent, const wchar_t* windowClass, DWORD style,
                 DWORD exStyle, const std::wstring& text) {
  const HWND hwnd = ::CreateWindowExW(
      exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
      parent.impl().hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(g_nextControlId++)),
      moduleHandle(), nullptr);
  if (!hwnd) throw std::runtime_error("Error creating window");
  impl.hwnd = hwnd;
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&impl));
  ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(formFontOf(parent)), FALSE);
  ::SetWindowSubclass(hwnd, controlSubclass, kSubclassId, reinterpret_cast<DWORD_PTR>(&impl));
  return hwnd;
}

}  // namespace win32

using win32::toDevice;
using win32::toLayout;

int textWidth(const TFont& font, std::u16string_view text) {
  const HFONT gdiFont = win32::createFont(font);
  const SIZE size = win32::textExtent(gdiFont, win32::wide(text));
  ::DeleteObject(gdiFont);
  return toLayout(size.cx);
}

// --- TControl ---

LRESULT TControl::Impl::controlMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

TControl::Impl::~Impl() {
  std::erase(win32::g_controls, this);
  if (hwnd) {
    const HWND going = hwnd;
    ::SetWindowLongPtrW(going, GWLP_USERDATA, 0);
    ::DestroyWindow(going);
  }
}

TControl::TControl(TControl* parent, std::unique_ptr<Impl> impl)
    : TComponent(parent ? &parent->form() : nullptr), parent_(parent), impl_(std::move(impl)) {
  impl_->handle = this;
  win32::g_controls.push_back(impl_.get());
  if (parent_) parent_->children_.push_back(this);
  // Every control holds its form's font from the start, whoever made its
  // window (a control whose window comes later gets it then).
  if (parent_ && impl_->hwnd)
    ::SendMessageW(impl_->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(win32::formFontOf(*this)), FALSE);
}

TControl::~TControl() = default;

TRect TControl::boundsRect() const { return impl_->bounds; }

void TControl::setBounds(int left, int top, int width, int height) {
  impl_->bounds = TRect{left, top, left + std::max(0, width), top + std::max(0, height)};
  win32::placeWindow(*impl_);
}

void TControl::move(int left, int top) {
  setBounds(left, top, impl_->bounds.Width(), impl_->bounds.Height());
  // Its device edges are new: a label fits its text between them again.
  impl_->moved();
}

int TControl::width() const { return impl_->bounds.Width(); }
int TControl::height() const { return impl_->bounds.Height(); }

bool TControl::visible() const {
  return impl_->hwnd && (::GetWindowLongW(impl_->hwnd, GWL_STYLE) & WS_VISIBLE);
}

void TControl::setVisible(bool visible) {
  if (impl_->hwnd) ::ShowWindow(impl_->hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

void TControl::sendToBack() {
  if (impl_->hwnd)
    ::SetWindowPos(impl_->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace spanwick::widgets
