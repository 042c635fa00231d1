#pragma once
// Input and measuring for the Win32 backend's tests: keys through the
// system's input queue, and a caption measured independently of the
// control that shows it.

#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace spanwick::test {

// Keys pressed (true) and released through the system's input queue, to
// the focused window of the foreground one: the menu key's WM_CONTEXTMENU
// is the queue's doing, not a window procedure's.
inline void sendKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
  std::vector<INPUT> inputs;
  // From no modifier held: a key released where no program of ours saw it
  // (the last one closed by Alt+F4) stays held in the system's state.
  std::vector<std::pair<WORD, bool>> all;
  for (WORD modifier : {VK_LMENU, VK_RMENU, VK_LCONTROL, VK_RCONTROL, VK_LSHIFT, VK_RSHIFT})
    all.emplace_back(modifier, false);
  all.insert(all.end(), keys.begin(), keys.end());
  for (const auto& [key, down] : all) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (key == VK_APPS ? KEYEVENTF_EXTENDEDKEY : 0);
    inputs.push_back(input);
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The caption's size on one line in the control's own font, measured with
// DrawText; a label's window must hold it whole.
inline SIZE captionSize(HWND hwnd, const std::u16string& caption) {
  const HDC dc = ::GetDC(hwnd);
  const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  RECT r{0, 0, 0, 0};
  const std::wstring text(caption.begin(), caption.end());
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd, dc);
  return SIZE{r.right - r.left, metrics.tmHeight};
}

}  // namespace spanwick::test
