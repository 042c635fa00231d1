// The component handles over Win32 windows: the form and the panel are
// windows of our own classes, the label, button, edit box and drop-down are
// the system's STATIC, BUTTON, EDIT and COMBOBOX, the picture box draws its
// own picture. A control's handle sits in its window's GWLP_USERDATA; the
// standard controls are subclassed for the few messages we take part in.

#include "platform/widgets/Components.h"

#include "platform/widgets/win32/Peers.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/widgets/Application.h"
#include "platform/widgets/win32/Peers.h"

namespace spanwick::widgets {

namespace win32 {
namespace {

constexpr const wchar_t* kFormClass = L"SpanwickForm";
constexpr const wchar_t* kPanelClass = L"SpanwickPanel";
constexpr const wchar_t* kImageClass = L"SpanwickImage";
constexpr const wchar_t* kMessageClass = L"SpanwickMessages";
constexpr UINT_PTR kSubclassId = 1;

// The font of the form given one last, for a control made without its
// form at hand; null once that form has gone.
HFONT g_controlFont = nullptr;
HWND g_mainWindow = nullptr;
HWND g_messageWindow = nullptr;
int g_nextControlId = 100;
int g_dpi = 0;  // 0 until first asked
// Every control alive, forms included, for a change of scale.
std::vector<TControl::Impl*> g_controls;
SetTimerFunction g_setTimer = ::SetTimer;

TControl::Impl* implOf(HWND hwnd) {
  return reinterpret_cast<TControl::Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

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

HFONT createFont(const TFont& font) {
  const std::wstring family = font.Name.empty() ? std::wstring(L"Tahoma") : wide(font.Name);
  return ::CreateFontW(-toDevice(font.PixelHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, family.c_str());
}

HFONT controlFont() {
  return g_controlFont ? g_controlFont : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

std::u16string windowText(HWND hwnd) {
  const int length = ::GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return u16(text);
}

HWND mainWindow() { return g_mainWindow; }

void setTimerFunction(SetTimerFunction function) { g_setTimer = function ? function : ::SetTimer; }

namespace {

LRESULT CALLBACK messageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    auto* timer = reinterpret_cast<TTimer::Impl*>(wParam);
    // A tick of a timer stopped since it was queued is dropped.
    if (timer && timer->enabled && timer->id == wParam) timer->owner.raise(timer->owner.onTimer);
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

HWND messageWindow() {
  if (!g_messageWindow) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = messageProc;
    wc.hInstance = moduleHandle();
    wc.lpszClassName = kMessageClass;
    ::RegisterClassExW(&wc);
    g_messageWindow = ::CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        moduleHandle(), nullptr);
  }
  return g_messageWindow;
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

// A text's size as a static control without word wrap draws it in the font
// its window holds: DrawText's width on one line, the font's line height.
SIZE drawnExtent(HWND hwnd, std::wstring_view text) {
  const HDC dc = ::GetDC(hwnd);
  const HFONT font = heldFont(hwnd);
  const HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  RECT rect{0, 0, 0, 0};
  ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  if (old) ::SelectObject(dc, old);
  ::ReleaseDC(hwnd, dc);
  return SIZE{rect.right - rect.left, metrics.tmHeight};
}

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

// The font every control on `control`'s form holds: the form's own, the
// system's GUI font until the form is given one.
HFONT formFontOf(TControl& control);

// Messages of the standard controls that the components take part in.
LRESULT CALLBACK controlSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR data);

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

// --- the form and the panel: one window procedure for both ---

class ContainerImpl : public TControl::Impl {
 public:
  // A form's font: what it was made from, the GDI font at the present
  // scale, and the fonts it made before, each deleted once no control
  // holds it, or with the form.
  std::optional<TFont> fontSpec;
  HFONT font = nullptr;
  std::vector<HFONT> retired;
  HFONT given = nullptr;  // what WM_SETFONT gave the window, form or panel
  bool isForm = false;
  bool shownOnce = false;
  bool showing = false;  // inside the first ShowWindow
  bool resizedWhileShowing = false;
  bool closing = false;  // destroyed by a close, not by the handle going
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  ~ContainerImpl() override {
    // The window first, and with it every control on it: then no control
    // holds the fonts any more.
    if (hwnd) {
      const HWND going = hwnd;
      ::SetWindowLongPtrW(going, GWLP_USERDATA, 0);
      ::DestroyWindow(going);
      hwnd = nullptr;
    }
    if (bigIcon) ::DestroyIcon(bigIcon);
    if (smallIcon) ::DestroyIcon(smallIcon);
    if (font) retired.push_back(font);
    for (const HFONT old : retired) {
      if (old == g_controlFont) g_controlFont = nullptr;
      ::DeleteObject(old);
    }
  }
};

LRESULT CALLBACK containerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* impl = static_cast<ContainerImpl*>(implOf(hwnd));
  switch (message) {
    case WM_COMMAND:
      if (lParam) {
        if (TControl::Impl* child = implOf(reinterpret_cast<HWND>(lParam));
            child && ::GetParent(reinterpret_cast<HWND>(lParam)) == hwnd)
          child->command(HIWORD(wParam));
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      // Labels and read-only fields on the button face.
      ::SetBkColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_BTNFACE));
      ::SetTextColor(reinterpret_cast<HDC>(wParam), ::GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_ERASEBKGND: {
      RECT client;
      ::GetClientRect(hwnd, &client);
      ::FillRect(reinterpret_cast<HDC>(wParam), &client, ::GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = ::BeginPaint(hwnd, &ps);
      if (impl && !impl->isForm) {
        RECT client;
        ::GetClientRect(hwnd, &client);
        ::DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
      }
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE:
      if (impl && impl->isForm && impl->handle && wParam != SIZE_MINIMIZED) {
        // The client size in layout pixels, whoever changed it: the user,
        // a maximise, the program, a new monitor.
        impl->bounds.Right = impl->bounds.Left + toLayout(LOWORD(lParam));
        impl->bounds.Bottom = impl->bounds.Top + toLayout(HIWORD(lParam));
        auto* form = static_cast<TForm*>(impl->handle);
        form->alignControls();
        // While it is first shown, the size it opens at (maximised, or the
        // one it was made with) is its first resize; show() raises that
        // one if the system sends no WM_SIZE meanwhile.
        if (impl->shownOnce || impl->showing) {
          impl->resizedWhileShowing = impl->resizedWhileShowing || impl->showing;
          form->raise(form->onResize);
        }
      }
      return 0;
    case WM_MOVE:
      if (impl && impl->isForm && !::IsIconic(hwnd)) {
        RECT window;
        ::GetWindowRect(hwnd, &window);
        const int width = impl->bounds.Width(), height = impl->bounds.Height();
        impl->bounds = TRect{toLayout(window.left), toLayout(window.top), toLayout(window.left) + width,
                             toLayout(window.top) + height};
      }
      return 0;
    case WM_DPICHANGED:
      // Moved to a monitor of another scale (or the scale changed): the
      // controls and the font first, then the rectangle the system
      // suggests, whose WM_SIZE lays out the aligned controls again.
      if (impl && impl->isForm) {
        applyDpi(HIWORD(wParam));
        if (const auto* suggested = reinterpret_cast<const RECT*>(lParam))
          ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    case WM_SETFONT:
      if (impl) impl->given = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(impl ? impl->given : nullptr);
    case WM_GETMINMAXINFO:
      return 0;
    case WM_CLOSE:
      if (impl && impl->isForm && impl->handle) {
        auto* form = static_cast<TForm*>(impl->handle);
        bool canClose = true;
        if (form->onCloseQuery)
          Application::guarded([&] { form->onCloseQuery(form, canClose); });
        if (!canClose) return 0;
        impl->closing = true;
        ::DestroyWindow(hwnd);
      }
      return 0;
    case WM_NCDESTROY:
      // The main window goes also when its handle is destroyed first (its
      // window data is cleared then): the next form made is the main one.
      if (hwnd == g_mainWindow) {
        if (impl && impl->closing) ::PostQuitMessage(0);
        g_mainWindow = nullptr;
      }
      if (impl) impl->hwnd = nullptr;
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = containerProc;
  wc.hInstance = moduleHandle();
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  wc.hIcon = ::LoadIconW(moduleHandle(), L"MAINICON");
  wc.lpszClassName = kFormClass;
  ::RegisterClassExW(&wc);
  wc.hIcon = nullptr;
  wc.lpszClassName = kPanelClass;
  ::RegisterClassExW(&wc);
}

std::unique_ptr<TControl::Impl> makeForm() {
  registerClasses();
  auto impl = std::make_unique<ContainerImpl>();
  impl->isForm = true;
  impl->hwnd = ::CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, kFormClass, L"",
                                 WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, moduleHandle(), nullptr);
  if (!impl->hwnd) throw std::runtime_error("Error creating window");
  ::SetWindowLongPtrW(impl->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl.get()));
  RECT window;
  ::GetWindowRect(impl->hwnd, &window);
  // The first form made is the main window: it owns the taskbar button and
  // the message boxes, and closing it ends the event loop. Its monitor
  // gives the scale.
  if (!g_mainWindow) {
    g_mainWindow = impl->hwnd;
    if (const int dpi = windowDpi(impl->hwnd); dpi > 0) applyDpi(dpi);
  }
  impl->bounds = TRect{toLayout(window.left), toLayout(window.top), toLayout(window.left),
                       toLayout(window.top)};
  return impl;
}

std::unique_ptr<TControl::Impl> makePanel(TControl& parent) {
  registerClasses();
  auto impl = std::make_unique<ContainerImpl>();
  createChild(*impl, parent, kPanelClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, L"");
  return impl;
}

// --- label ---

class LabelImpl : public TControl::Impl {
 public:
  std::u16string caption;
  // The label sizes itself to its text, on one line, measured in the font
  // its window holds the way the window draws it (DrawText, no prefix, no
  // word wrap), so that the whole caption shows.
  void autoSize() {
    if (!hwnd) return;
    const SIZE size = drawnExtent(hwnd, wide(caption));
    bounds.Right = bounds.Left + toLayout(size.cx);
    bounds.Bottom = bounds.Top + toLayout(size.cy);
    // The window is placed by its scaled edges (placeWindow), and between
    // two scaled edges there can be a device pixel less than the scaled
    // width: grow the layout edges until the device ones hold the text.
    while (toDevice(bounds.Right) - toDevice(bounds.Left) < size.cx) ++bounds.Right;
    while (toDevice(bounds.Bottom) - toDevice(bounds.Top) < size.cy) ++bounds.Bottom;
    placeWindow(*this);
  }
  void dpiChanged(int, int) override { autoSize(); }
};

// --- button ---

class ButtonImpl : public TControl::Impl {
 public:
  void command(WORD code) override {
    if (code == BN_CLICKED) handle->raise(static_cast<TButton*>(handle)->onClick);
  }
};

// --- edit box ---

class EditImpl : public TControl::Impl {
 public:
  bool settingText = false;
  void command(WORD code) override {
    if (code == EN_CHANGE) handle->raise(static_cast<TEdit*>(handle)->onChange);
  }
};

// --- drop-down ---

class ComboImpl : public TControl::Impl {
 public:
  HWND edit = nullptr;  // the edit field inside the drop-down
  int selected = -1;    // the entry the user's last act selected, -1 for none
  bool completing = false;

  int count() const { return static_cast<int>(::SendMessageW(hwnd, CB_GETCOUNT, 0, 0)); }
  std::u16string item(int i) const {
    const LRESULT length = ::SendMessageW(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        ::SendMessageW(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
    return u16(text);
  }

  // The list opens as wide as its longest entry, never narrower than the
  // control.
  void fitDropWidth() {
    int widest = 0;
    const HFONT font = heldFont(hwnd);
    for (int i = 0; i < count(); ++i)
      widest = std::max<int>(widest, textExtent(font ? font : controlFont(), wide(item(i))).cx);
    const int width = widest + ::GetSystemMetrics(SM_CXVSCROLL) + 2 * ::GetSystemMetrics(SM_CXEDGE) + 8;
    ::SendMessageW(hwnd, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(width), 0);
  }
  void dpiChanged(int, int) override { fitDropWidth(); }

  void setEditText(const std::wstring& text) {
    completing = true;
    ::SetWindowTextW(edit, text.c_str());
    completing = false;
  }

  // A typed character: the text it forms, completed to the first entry
  // that begins with it (letter case ignored), the completed rest selected.
  bool complete(wchar_t typed) {
    DWORD start = 0, end = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const std::u16string current = windowText(edit);
    const std::size_t from = std::min<std::size_t>(start, current.size());
    const std::size_t to = std::min<std::size_t>(std::max<DWORD>(start, end), current.size());
    const std::u16string formed = current.substr(0, from) + static_cast<char16_t>(typed) + current.substr(to);
    // Completion only while typing at the end; a character typed inside the
    // text is an ordinary edit.
    if (to != current.size()) return false;
    for (int i = 0; i < count(); ++i) {
      const std::u16string entry = item(i);
      if (entry.size() < formed.size()) continue;
      if (::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(entry.data()),
                                 static_cast<int>(formed.size()),
                                 reinterpret_cast<const wchar_t*>(formed.data()),
                                 static_cast<int>(formed.size()), TRUE) != CSTR_EQUAL)
        continue;
      completing = true;
      ::SendMessageW(hwnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      ::SetWindowTextW(edit, wide(formed + entry.substr(formed.size())).c_str());
      completing = false;
      selected = i;
      ::SendMessageW(edit, EM_SETSEL, formed.size(), -1);
      return true;
    }
    return false;
  }

  void command(WORD code) override {
    switch (code) {
      case CBN_SELCHANGE:
        selected = static_cast<int>(::SendMessageW(hwnd, CB_GETCURSEL, 0, 0));
        break;
      case CBN_EDITCHANGE:
        if (!completing) selected = -1;
        break;
    }
  }
};

LRESULT CALLBACK comboEditSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                   DWORD_PTR data) {
  auto* combo = reinterpret_cast<ComboImpl*>(data);
  if (message == WM_CHAR && wParam >= 0x20 && wParam != 0x7F && !(::GetKeyState(VK_CONTROL) & 0x8000)) {
    if (combo->complete(static_cast<wchar_t>(wParam))) return 0;
  } else if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(hwnd, comboEditSubclass, id);
  }
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

// --- picture box ---

class ImageImpl : public TControl::Impl {
 public:
  ImageState state;
  ~ImageImpl() override {
    if (state.picture) ::DeleteObject(state.picture);
  }
  // The picture stays as drawn; painting stretches it to the new size.
  void dpiChanged(int, int) override {
    if (hwnd) ::InvalidateRect(hwnd, nullptr, FALSE);
  }
};

LRESULT CALLBACK imageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* impl = static_cast<ImageImpl*>(implOf(hwnd));
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = ::BeginPaint(hwnd, &ps);
      RECT client;
      ::GetClientRect(hwnd, &client);
      if (impl) paintImage(impl->state, dc, client.right, client.bottom);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_NCDESTROY:
      if (impl) impl->hwnd = nullptr;
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK controlSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR data) {
  auto* impl = reinterpret_cast<TControl::Impl*>(data);
  switch (message) {
    case WM_LBUTTONUP:
      if (auto* edit = dynamic_cast<EditImpl*>(impl)) {
        const LRESULT result = ::DefSubclassProc(hwnd, message, wParam, lParam);
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        RECT client;
        ::GetClientRect(hwnd, &client);
        if (::PtInRect(&client, at)) edit->handle->raise(static_cast<TEdit*>(edit->handle)->onClick);
        return result;
      }
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(hwnd, controlSubclass, id);
      impl->hwnd = nullptr;
      break;
  }
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace

namespace {

ContainerImpl& formImpl(TControl& control) { return static_cast<ContainerImpl&>(control.form().impl()); }

HFONT formFontOf(TControl& control) {
  const ContainerImpl& form = formImpl(control);
  return form.font ? form.font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

// The windows of every control on `form`, at any depth (the panel's
// children too), the form's own first.
std::vector<TControl::Impl*> controlsOn(TControl& form) {
  std::vector<TControl::Impl*> out;
  for (TControl::Impl* control : g_controls)
    if (control->hwnd && control->handle && &control->handle->form() == &form) out.push_back(control);
  std::stable_partition(out.begin(), out.end(), [](TControl::Impl* c) { return !c->handle->parent(); });
  return out;
}

// Deletes the fonts `form` made before that no window holds any more.
void releaseRetiredFonts(ContainerImpl& form) {
  const std::vector<TControl::Impl*> controls = controlsOn(*form.handle);
  std::erase_if(form.retired, [&](HFONT old) {
    for (TControl::Impl* control : controls)
      if (heldFont(control->hwnd) == old) return false;
    if (old == g_controlFont) g_controlFont = form.font;
    ::DeleteObject(old);
    return true;
  });
}

// What follows a new font on a control: a label measures itself again, a
// drop-down its open list.
void fontChanged(TControl::Impl& control) {
  if (auto* label = dynamic_cast<LabelImpl*>(&control)) label->autoSize();
  if (auto* combo = dynamic_cast<ComboImpl*>(&control)) combo->fitDropWidth();
}

}  // namespace

void applyDpi(int dpi) {
  if (dpi <= 0) return;
  const int old = deviceDpi();
  if (dpi == old) return;
  g_dpi = dpi;
  // A copy: nothing here makes or destroys a control, but a handler might.
  const std::vector<TControl::Impl*> controls = g_controls;
  // Each form's font made anew at the new scale...
  for (TControl::Impl* control : controls) {
    auto* form = dynamic_cast<ContainerImpl*>(control);
    if (!form || !form->isForm || !form->fontSpec) continue;
    const bool wasLast = form->font == g_controlFont;
    if (form->font) form->retired.push_back(form->font);
    form->font = createFont(*form->fontSpec);
    if (wasLast) g_controlFont = form->font;
  }
  // ...held by every control on it, placed at the new scale.
  for (TControl::Impl* control : controls) {
    if (!control->hwnd || !control->handle) continue;
    if (formImpl(*control->handle).fontSpec)
      ::SendMessageW(control->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(formFontOf(*control->handle)), TRUE);
    if (control->handle->parent()) placeWindow(*control);
    control->dpiChanged(old, dpi);
  }
  for (TControl::Impl* control : controls)
    if (auto* form = dynamic_cast<ContainerImpl*>(control); form && form->isForm && form->hwnd)
      releaseRetiredFonts(*form);
}

void paintImage(const ImageState& state, HDC dc, int width, int height) {
  RECT area{0, 0, width, height};
  ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
  if (!state.picture) return;
  const HDC source = ::CreateCompatibleDC(dc);
  const HGDIOBJ old = ::SelectObject(source, state.picture);
  const int w = std::min(width, toDevice(state.width));
  const int h = std::min(height, toDevice(state.height));
  if (state.transparent && state.height > 0) {
    // The picture's bottom-left colour is left out, so the strip shows
    // through wherever the spinner is not.
    const COLORREF key = ::GetPixel(source, 0, state.height - 1);
    ::TransparentBlt(dc, 0, 0, w, h, source, 0, 0, state.width * w / std::max(1, toDevice(state.width)),
                     state.height * h / std::max(1, toDevice(state.height)), key);
  } else {
    ::StretchBlt(dc, 0, 0, w, h, source, 0, 0, state.width * w / std::max(1, toDevice(state.width)),
                 state.height * h / std::max(1, toDevice(state.height)), SRCCOPY);
  }
  ::SelectObject(source, old);
  ::DeleteDC(source);
}

const ImageState& imageState(const TImage& image) {
  return static_cast<const ImageImpl&>(image.impl()).state;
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
  if (auto* label = dynamic_cast<win32::LabelImpl*>(impl_.get())) label->autoSize();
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

// --- TForm ---

TForm::TForm() : TControl(nullptr, win32::makeForm()) {}

TForm::~TForm() = default;

std::u16string TForm::caption() const { return win32::windowText(impl().hwnd); }

void TForm::setCaption(const std::u16string& caption) {
  ::SetWindowTextW(impl().hwnd, win32::wide(caption).c_str());
}

void TForm::setClientSize(int width, int height) {
  // The form's bounds are its client size; its window is larger by the
  // frame, which the system adds.
  const SIZE outer = win32::frameSize(impl().hwnd, toDevice(width), toDevice(height));
  impl().bounds.Right = impl().bounds.Left + width;
  impl().bounds.Bottom = impl().bounds.Top + height;
  ::SetWindowPos(impl().hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A window not yet shown lays out now, as one shown does on WM_SIZE.
  alignControls();
}

void TForm::setFont(const TFont& font) {
  auto& form = static_cast<win32::ContainerImpl&>(impl());
  if (form.font) form.retired.push_back(form.font);
  form.font = win32::createFont(font);
  form.fontSpec = font;
  win32::g_controlFont = form.font;
  // Every control on the form, wherever it sits (the panel's labels too),
  // holds the new font before the old one may go.
  for (TControl::Impl* control : win32::controlsOn(*this)) {
    ::SendMessageW(control->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(form.font), TRUE);
    win32::fontChanged(*control);
  }
  win32::releaseRetiredFonts(form);
}

void TForm::setIcon(const char* resourceName) {
  auto& impl = static_cast<win32::ContainerImpl&>(this->impl());
  const std::wstring name(resourceName, resourceName + std::strlen(resourceName));
  const HICON big = static_cast<HICON>(::LoadImageW(win32::moduleHandle(), name.c_str(), IMAGE_ICON,
                                                    ::GetSystemMetrics(SM_CXICON),
                                                    ::GetSystemMetrics(SM_CYICON), 0));
  const HICON small = static_cast<HICON>(::LoadImageW(win32::moduleHandle(), name.c_str(), IMAGE_ICON,
                                                      ::GetSystemMetrics(SM_CXSMICON),
                                                      ::GetSystemMetrics(SM_CYSMICON), 0));
  if (big) ::SendMessageW(impl.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small) ::SendMessageW(impl.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (impl.bigIcon) ::DestroyIcon(impl.bigIcon);
  if (impl.smallIcon) ::DestroyIcon(impl.smallIcon);
  impl.bigIcon = big;
  impl.smallIcon = small;
}

void TForm::setTabOrder(TControl& first, TControl& second) {
  // The dialog manager's Tab follows the windows' order.
  ::SetWindowPos(second.impl().hwnd, first.impl().hwnd, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm::show() {
  auto& impl = static_cast<win32::ContainerImpl&>(this->impl());
  if (!impl.hwnd) return;
  int command = SW_SHOW;
  if (!impl.shownOnce && impl.hwnd == win32::mainWindow()) {
    // The main window's first showing takes the state the program was
    // started in (normal, maximised or minimised) from the shortcut or the
    // parent process: SW_SHOWDEFAULT, spelt out, as Wine does not read the
    // start-up information for a window made hidden.
    command = SW_SHOWDEFAULT;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    ::GetStartupInfoW(&startup);
    if (startup.dwFlags & STARTF_USESHOWWINDOW) command = startup.wShowWindow;
  }
  const bool first = !impl.shownOnce;
  impl.showing = first;
  ::ShowWindow(impl.hwnd, command);
  impl.showing = false;
  impl.shownOnce = true;
  // The first showing is a resize, sent by the system or not: the handlers
  // see the size the window opens at, as they see every later one.
  if (first && !impl.resizedWhileShowing) raise(onResize);
  ::UpdateWindow(impl.hwnd);
}

void TForm::close() {
  if (impl().hwnd) ::SendMessageW(impl().hwnd, WM_CLOSE, 0, 0);
}

void TForm::closeLater() {
  if (impl().hwnd) ::PostMessageW(impl().hwnd, WM_CLOSE, 0, 0);
}

// --- TLabel, TPanel, TButton ---

TLabel::TLabel(TControl& parent) : TControl(&parent, std::make_unique<win32::LabelImpl>()) {
  win32::createChild(impl(), parent, L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, L"");
  static_cast<win32::LabelImpl&>(impl()).autoSize();
}

std::u16string TLabel::caption() const { return static_cast<win32::LabelImpl&>(impl()).caption; }

void TLabel::setCaption(const std::u16string& caption) {
  auto& label = static_cast<win32::LabelImpl&>(impl());
  label.caption = caption;
  ::SetWindowTextW(label.hwnd, win32::wide(caption).c_str());
  label.autoSize();
}

TPanel::TPanel(TControl& parent) : TControl(&parent, win32::makePanel(parent)) {}

TButton::TButton(TControl& parent, const std::u16string& caption)
    : TControl(&parent, std::make_unique<win32::ButtonImpl>()) {
  win32::createChild(impl(), parent, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, win32::wide(caption));
}

std::u16string TButton::caption() const { return win32::windowText(impl().hwnd); }

void TButton::click() {
  // The notification a press sends, through the same road.
  const HWND hwnd = impl().hwnd;
  ::SendMessageW(::GetParent(hwnd), WM_COMMAND,
                 MAKEWPARAM(::GetDlgCtrlID(hwnd), BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

// --- TEdit ---

TEdit::TEdit(TControl& parent) : TControl(&parent, std::make_unique<win32::EditImpl>()) {
  win32::createChild(impl(), parent, L"EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE,
                     L"");
  // No length cap: 0 lifts the default of 30,000 characters to the most the
  // control can hold.
  ::SendMessageW(impl().hwnd, EM_SETLIMITTEXT, 0, 0);
}

std::u16string TEdit::text() const { return win32::windowText(impl().hwnd); }

void TEdit::setText(const std::u16string& text) {
  if (text == this->text()) return;
  ::SetWindowTextW(impl().hwnd, win32::wide(text).c_str());
}

// --- TComboBox ---

TComboBox::TComboBox(TControl& parent) : TControl(&parent, std::make_unique<win32::ComboImpl>()) {
  auto& combo = static_cast<win32::ComboImpl&>(impl());
  win32::createChild(combo, parent, L"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                     0, L"");
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  if (::GetComboBoxInfo(combo.hwnd, &info)) combo.edit = info.hwndItem;
  ::SendMessageW(combo.hwnd, CB_SETMINVISIBLE, 8, 0);
  if (combo.edit) {
    ::SendMessageW(combo.edit, EM_SETLIMITTEXT, 0, 0);
    ::SetWindowSubclass(combo.edit, win32::comboEditSubclass, win32::kSubclassId,
                        reinterpret_cast<DWORD_PTR>(&combo));
  }
}

std::u16string TComboBox::text() const { return win32::windowText(impl().hwnd); }

void TComboBox::setText(const std::u16string& text) {
  auto& combo = static_cast<win32::ComboImpl&>(impl());
  int exact = -1;
  for (int i = 0; i < combo.count() && exact < 0; ++i)
    if (combo.item(i) == text) exact = i;
  combo.completing = true;
  ::SendMessageW(combo.hwnd, CB_SETCURSEL, static_cast<WPARAM>(exact), 0);
  ::SetWindowTextW(combo.hwnd, win32::wide(text).c_str());
  combo.completing = false;
  combo.selected = exact;
}

int TComboBox::count() const { return static_cast<const win32::ComboImpl&>(impl()).count(); }

std::u16string TComboBox::itemText(int i) const {
  return static_cast<const win32::ComboImpl&>(impl()).item(i);
}

void TComboBox::addItem(const std::u16string& text) {
  auto& combo = static_cast<win32::ComboImpl&>(impl());
  ::SendMessageW(combo.hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win32::wide(text).c_str()));
  combo.fitDropWidth();
}

int TComboBox::itemIndex() const { return static_cast<const win32::ComboImpl&>(impl()).selected; }

void TComboBox::setItemIndex(int i) {
  auto& combo = static_cast<win32::ComboImpl&>(impl());
  if (i < -1 || i >= combo.count()) i = -1;
  combo.completing = true;
  ::SendMessageW(combo.hwnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  combo.completing = false;
  combo.selected = i;
}

// --- TImage ---

namespace {

std::unique_ptr<TControl::Impl> makeImage(TControl& parent) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = win32::imageProc;
    wc.hInstance = win32::moduleHandle();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = win32::kImageClass;
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  auto impl = std::make_unique<win32::ImageImpl>();
  const HWND hwnd = ::CreateWindowExW(
      0, win32::kImageClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent.impl().hwnd,
      nullptr, win32::moduleHandle(), nullptr);
  if (!hwnd) throw std::runtime_error("Error creating window");
  impl->hwnd = hwnd;
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl.get()));
  return impl;
}

}  // namespace

TImage::TImage(TControl& parent) : TControl(&parent, makeImage(parent)) {}

bool TImage::transparent() const { return win32::imageState(*this).transparent; }

void TImage::setTransparent(bool transparent) {
  auto& impl = static_cast<win32::ImageImpl&>(this->impl());
  if (impl.state.transparent == transparent) return;
  impl.state.transparent = transparent;
  if (impl.hwnd) ::InvalidateRect(impl.hwnd, nullptr, FALSE);
}

void TImage::drawBitmap(const TBitmap& bitmap, int x, int y) {
  if (bitmap.empty()) return;
  auto& impl = static_cast<win32::ImageImpl&>(this->impl());
  win32::ImageState& state = impl.state;
  const HDC screen = ::GetDC(nullptr);
  if (!state.picture) {
    // The picture is made at the control's size, white, at the first drawing.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = std::max(1, width());
    info.bmiHeader.biHeight = -std::max(1, height());
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    state.picture = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &state.bits, nullptr, 0);
    if (!state.picture) {
      ::ReleaseDC(nullptr, screen);
      throw std::runtime_error("Out of system resources");
    }
    state.width = std::max(1, width());
    state.height = std::max(1, height());
    std::memset(state.bits, 0xFF, static_cast<std::size_t>(state.width) * state.height * 4);
  }
  const HDC target = ::CreateCompatibleDC(screen);
  const HDC source = ::CreateCompatibleDC(screen);
  const HGDIOBJ oldTarget = ::SelectObject(target, state.picture);
  const HGDIOBJ oldSource = ::SelectObject(source, bitmap.impl()->bitmap);
  BITMAP size{};
  ::GetObjectW(bitmap.impl()->bitmap, sizeof(size), &size);
  ::BitBlt(target, x, y, size.bmWidth, size.bmHeight, source, 0, 0, SRCCOPY);
  ::GdiFlush();
  ::SelectObject(source, oldSource);
  ::SelectObject(target, oldTarget);
  ::DeleteDC(source);
  ::DeleteDC(target);
  ::ReleaseDC(nullptr, screen);
  if (impl.hwnd) ::InvalidateRect(impl.hwnd, nullptr, FALSE);
}

bool TImage::hasPicture() const { return win32::imageState(*this).picture != nullptr; }

// --- TBitmap ---

TBitmap::TBitmap() = default;
TBitmap::TBitmap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TBitmap::TBitmap(TBitmap&&) noexcept = default;
TBitmap& TBitmap::operator=(TBitmap&&) noexcept = default;
TBitmap::~TBitmap() = default;

TBitmap loadBitmapResource(std::string_view name) {
  // Resource names are upper case in the program (PROGRESS1); the system's
  // lookup ignores case, but the name goes as the resource has it.
  std::wstring wideName;
  for (char c : name) wideName.push_back(static_cast<wchar_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  if (wideName.empty()) return TBitmap();
  const HBITMAP bitmap = ::LoadBitmapW(win32::moduleHandle(), wideName.c_str());
  if (!bitmap) return TBitmap();
  return TBitmap(std::make_unique<TBitmap::Impl>(bitmap));
}

// --- TTimer ---

TTimer::Impl::~Impl() {
  if (id) ::KillTimer(win32::messageWindow(), id);
}

void TTimer::Impl::restart() {
  if (id) ::KillTimer(win32::messageWindow(), id);
  id = 0;
  if (!enabled || interval <= 0) return;
  // The timer's own address names it, so a tick finds its timer.
  const UINT_PTR wanted = reinterpret_cast<UINT_PTR>(this);
  if (win32::g_setTimer(win32::messageWindow(), wanted, static_cast<UINT>(interval), nullptr) == 0)
    throw std::runtime_error("Not enough timers available");
  id = wanted;
}

TTimer::TTimer(TComponent& owner) : TComponent(&owner), impl_(std::make_unique<Impl>(*this)) {}

TTimer::~TTimer() = default;

bool TTimer::enabled() const { return impl_->enabled; }

void TTimer::setEnabled(bool enabled) {
  if (enabled == impl_->enabled) return;
  impl_->enabled = enabled;
  impl_->restart();
}

int TTimer::interval() const { return impl_->interval; }

void TTimer::setInterval(int ms) {
  if (ms == impl_->interval) return;
  impl_->interval = ms;
  if (impl_->enabled) impl_->restart();
}

}  // namespace spanwick::widgets
