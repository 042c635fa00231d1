// The interval timer: each one a SetTimer on the hidden message window,
// named by its own address.

#include "platform/widgets/Components.h"

#include <stdexcept>

#include "platform/widgets/win32/Peers.h"

namespace spanwick::widgets {

namespace win32 {
namespace {

constexpr const wchar_t* kMessageClass = L"SpanwickMessages";

HWND g_messageWindow = nullptr;
SetTimerFunction g_setTimer = ::SetTimer;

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

void setTimerFunction(SetTimerFunction function) { g_setTimer = function ? function : ::SetTimer; }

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

}  // namespace win32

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
