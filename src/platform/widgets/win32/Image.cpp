// The picture box, a window of our own class that draws its own picture,
// and the bitmaps the program carries as resources.

#include "platform/widgets/Components.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/widgets/win32/ControlWindow.h"
#include "platform/widgets/win32/Peers.h"

namespace spanwick::widgets {

namespace win32 {
namespace {

constexpr const wchar_t* kImageClass = L"SpanwickImage";

// --- picture box ---

class ImageImpl : public TControl::Impl {
 public:
  // Each image's picture lives here: drawBitmap creates it and draws into it, paintImage reads it,
  // and the bitmap belongs to this object. It stays null until the first non-empty bitmap is
  // drawn.
  ImageState state;
  ~ImageImpl() override {
    if (state.picture) ::DeleteObject(state.picture);
  }
  // The picture stays as drawn; painting stretches it to the new size.
  void dpiChanged(int, int) override {
    // No erase is asked for, since paintImage fills the whole client area itself.
    if (hwnd) ::InvalidateRect(hwnd, nullptr, FALSE);
  }
};

LRESULT CALLBACK imageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive while CreateWindowExW is still running, because makeImage stores
  // the pointer only after it returns.
  auto* impl = static_cast<ImageImpl*>(implOf(hwnd));
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even without an impl: they validate the update region, and
      // without them WM_PAINT would keep coming.
      const HDC dc = ::BeginPaint(hwnd, &ps);
      RECT client;
      ::GetClientRect(hwnd, &client);
      if (impl) paintImage(impl->state, dc, client.right, client.bottom);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_NCHITTEST:
      // Mouse input passes through to the window beneath, such as the parent, so the picture takes
      // no clicks itself.
      return HTTRANSPARENT;
    case WM_NCDESTROY:
      // The window can go before its impl does, for instance along with its parent. Clearing the
      // handle makes later repaint requests skip it.
      if (impl) impl->hwnd = nullptr;
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// Draws at the picture's scaled size, cut off at the client area rather than squeezed into it. If
// toDevice turns a width of 100 into 150 and the client is 120 wide, w is 120 and the source width
// is 100 * 120 / 150 = 80, so the scale stays 1.5.
void paintImage(const ImageState& state, HDC dc, int width, int height) {
  RECT area{0, 0, width, height};
  ::FillRect(dc, &area, ::GetSysColorBrush(COLOR_BTNFACE));
  if (!state.picture) return;
  const HDC source = ::CreateCompatibleDC(dc);
  // A bitmap can be selected into only one memory DC at a time, so the old object must go back
  // before this returns, or drawBitmap could not select the picture.
  const HGDIOBJ old = ::SelectObject(source, state.picture);
  const int w = std::min(width, toDevice(state.width));
  const int h = std::min(height, toDevice(state.height));
  // The key colour is read again at each paint, so drawing over the bottom-left pixel changes what
  // is left out. The height test keeps that pixel's row from being negative.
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
  // The cast holds because TImage's constructor passes in an impl from makeImage, which creates an
  // ImageImpl.
  return static_cast<const ImageImpl&>(image.impl()).state;
}

}  // namespace win32

// --- TImage ---

namespace {

std::unique_ptr<TControl::Impl> makeImage(TControl& parent) {
  // The static initialiser registers the class once, at the first image. Its result is not used:
  // if registration fails, window creation fails too and throws below.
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
  // Only the flag changes, not the pixels, so transparency can be switched back and forth without
  // loss.
  auto& impl = static_cast<win32::ImageImpl&>(this->impl());
  if (impl.state.transparent == transparent) return;
  impl.state.transparent = transparent;
  if (impl.hwnd) ::InvalidateRect(impl.hwnd, nullptr, FALSE);
}

// Copies the bitmap into the picture at x, y in the picture's own pixels, unscaled. Successive
// calls build on what is already there, and parts beyond the edges are clipped.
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
    // A negative height makes the rows run top-down. Both sizes are at least 1, as a DIB section
    // cannot be created with a zero dimension.
    info.bmiHeader.biHeight = -std::max(1, height());
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    state.picture = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &state.bits, nullptr, 0);
    if (!state.picture) {
      ::ReleaseDC(nullptr, screen);
      throw std::runtime_error("Out of system resources");
    }
    // Fixed from here on: resizing the control later does not resize the picture.
    state.width = std::max(1, width());
    state.height = std::max(1, height());
    // At 32 bits a pixel the rows need no padding, so 100 by 20 pixels take 8000 bytes.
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

// An empty name or a resource that cannot be loaded gives an empty TBitmap, not an exception, and
// drawBitmap ignores such a bitmap.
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

}  // namespace spanwick::widgets
