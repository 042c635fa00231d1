// The form and the panel: windows of our own classes, one window procedure
// for both. The form also keeps what belongs to the whole window: the main
// window, the font every control on it holds, and the scale, which follows
// the monitor the form is on.

#include "platform/widgets/Components.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/widgets/Application.h"
#include "platform/widgets/WindowFit.h"
#include "platform/widgets/win32/ControlWindow.h"
#include "platform/widgets/win32/Peers.h"

namespace spanwick::widgets {

namespace win32 {
namespace {

constexpr const wchar_t* kFormClass = L"SpanwickForm";
constexpr const wchar_t* kPanelClass = L"SpanwickPanel";

// The font of the form given one last, for a control made without its
// form at hand; null once that form has gone.
HFONT g_controlFont = nullptr;
HWND g_mainWindow = nullptr;

}  // namespace

HFONT controlFont() {
  return g_controlFont ? g_controlFont : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

HWND mainWindow() { return g_mainWindow; }

namespace {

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
  // The client size the program last asked for, which the system may not
  // have given a window larger than the screen; 0 until asked.
  int askedWidth = 0, askedHeight = 0;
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

ContainerImpl& formImpl(TControl& control) { return static_cast<ContainerImpl&>(control.form().impl()); }

}  // namespace

HFONT formFontOf(TControl& control) {
  const ContainerImpl& form = formImpl(control);
  return form.font ? form.font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

namespace {

// The windows of every control on `form`, at any depth (the panel's
// children too), the form's own first.
std::vector<TControl::Impl*> controlsOn(TControl& form) {
  std::vector<TControl::Impl*> out;
  for (TControl::Impl* control : allControls())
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

}  // namespace

void applyDpi(int dpi) {
  if (dpi <= 0) return;
  const int old = deviceDpi();
  if (dpi == old) return;
  setDeviceDpi(dpi);
  // A copy: nothing here makes or destroys a control, but a handler might.
  const std::vector<TControl::Impl*> controls = allControls();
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
  // Last, when every form is whole at the new scale: a handler may set a
  // font anew, which retires the one just made.
  for (TControl::Impl* control : controls)
    if (auto* form = dynamic_cast<ContainerImpl*>(control); form && form->isForm && form->hwnd)
      if (auto* handle = dynamic_cast<TForm*>(form->handle)) handle->raise(handle->onScaleChanged);
}

namespace {

// Before a form is first shown: inside the work area of the monitor it
// would open on, smaller where it must (the aligned controls take what is
// left) and at a smaller scale where even its least size would not fit.
void fitIntoWorkArea(ContainerImpl& form) {
  const HWND hwnd = form.hwnd;
  RECT window{};
  ::GetWindowRect(hwnd, &window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!::GetMonitorInfoW(::MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const int clientWidth = form.askedWidth > 0 ? form.askedWidth : form.bounds.Width();
  const int clientHeight = form.askedHeight > 0 ? form.askedHeight : form.bounds.Height();
  const SIZE outer = frameSize(hwnd, toDevice(clientWidth), toDevice(clientHeight));
  const TRect least = form.handle->leastClientArea();
  WindowFitRequest request;
  request.workArea = TRect{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right, monitor.rcWork.bottom};
  request.window = TRect{window.left, window.top, window.left + outer.cx, window.top + outer.cy};
  request.dpi = deviceDpi();
  request.frameWidth = outer.cx - toDevice(clientWidth);
  request.frameHeight = outer.cy - toDevice(clientHeight);
  request.clientWidth = clientWidth;
  request.clientHeight = clientHeight;
  request.leastClientWidth = std::min(least.Width(), clientWidth);
  request.leastClientHeight = std::min(least.Height(), clientHeight);
  const WindowFit fit = fitWindow(request);
  if (fit.dpi == request.dpi && fit.window == request.window && clientWidth == form.bounds.Width() &&
      clientHeight == form.bounds.Height())
    return;
  if (fit.dpi != request.dpi) applyDpi(fit.dpi);
  // The frame as the system draws it at that scale, which the estimate
  // may miss by a pixel: the client area a pixel smaller, the window moved
  // back inside, if it does.
  int width = fit.clientWidth, height = fit.clientHeight;
  SIZE fitted = frameSize(hwnd, toDevice(width), toDevice(height));
  while (fitted.cx > monitor.rcWork.right - monitor.rcWork.left && width > request.leastClientWidth)
    fitted = frameSize(hwnd, toDevice(--width), toDevice(height));
  while (fitted.cy > monitor.rcWork.bottom - monitor.rcWork.top && height > request.leastClientHeight)
    fitted = frameSize(hwnd, toDevice(width), toDevice(--height));
  const LONG left = std::max(monitor.rcWork.left, std::min<LONG>(fit.window.Left, monitor.rcWork.right - fitted.cx));
  const LONG top = std::max(monitor.rcWork.top, std::min<LONG>(fit.window.Top, monitor.rcWork.bottom - fitted.cy));
  form.bounds = TRect{toLayout(left), toLayout(top), toLayout(left) + width, toLayout(top) + height};
  ::SetWindowPos(hwnd, nullptr, left, top, fitted.cx, fitted.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  form.handle->alignControls();
}

}  // namespace

}  // namespace win32

using win32::toDevice;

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
  auto& form = static_cast<win32::ContainerImpl&>(impl());
  form.askedWidth = width;
  form.askedHeight = height;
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
    control->fontChanged();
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
  if (first) win32::fitIntoWorkArea(impl);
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

TPanel::TPanel(TControl& parent) : TControl(&parent, win32::makePanel(parent)) {}

}  // namespace spanwick::widgets
