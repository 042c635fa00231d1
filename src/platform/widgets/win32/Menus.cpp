// The pop-up menu and the clipboard of the Win32 backend. The menu is the
// system's own (CreatePopupMenu, TrackPopupMenuEx), built afresh from the
// entries each time it is shown and never drawn by us: the system gives it
// the keyboard (arrows, mnemonics, Enter, Escape) and assistive technology
// reads it through MSAA and UI Automation.

#include "platform/widgets/Menus.h"

#include "platform/widgets/win32/Peers.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/NarrowText.h"
#include "platform/widgets/Backend.h"

namespace spanwick::widgets::backend {

namespace {

// Destroys the menu however the showing ends.
struct MenuHandle {
  ~MenuHandle() {
    if (menu) ::DestroyMenu(menu);
  }
  HMENU menu = ::CreatePopupMenu();
};

}  // namespace

void showPopupMenu(TPopupMenu& menu, TControl& control, int x, int y) {
  const HWND hwnd = control.impl().hwnd;
  if (!hwnd) return;
  TMenuItem* chosenItem = nullptr;
  {
    std::vector<TMenuItem*> entries;
    MenuHandle popup;
    if (!popup.menu) return;
    for (int i = 0; i < menu.count(); ++i) {
      TMenuItem* item = menu.item(i);
      if (item->isSeparator()) {
        ::AppendMenuW(popup.menu, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      // The caption keeps its "&": the system underlines the mnemonic and
      // takes its letter. The shortcut follows a tab, right-aligned.
      std::u16string text = item->caption();
      if (!item->shortCut().empty()) text += u"\t" + shortCutText(item->shortCut());
      entries.push_back(item);
      // Command 0 is "nothing chosen": entries count from 1.
      ::AppendMenuW(popup.menu, MF_STRING | (item->enabled() ? MF_ENABLED : MF_GRAYED), entries.size(),
                    win32::wide(text).c_str());
    }
    POINT at{win32::toDevice(x), win32::toDevice(y)};
    ::ClientToScreen(hwnd, &at);
    // Owned by the form, the menu gets the keyboard without the form being
    // brought forward first (that is needed for a notification icon only).
    // TPM_RETURNCMD: the choice comes back here, not as WM_COMMAND.
    const HWND owner = ::GetAncestor(hwnd, GA_ROOT);
    const auto chosen = static_cast<std::size_t>(::TrackPopupMenuEx(
        popup.menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y,
        owner ? owner : hwnd, nullptr));
    if (chosen >= 1 && chosen <= entries.size()) chosenItem = entries[chosen - 1];
  }
  // The menu has gone: the handler may show a box or another menu.
  if (chosenItem) chosenItem->click();
}

std::string_view clipboardLineBreak() { return "\r\n"; }

namespace {

// Another program may have the clipboard open for a moment (a clipboard
// manager reading what was just put there, a remote desktop mirroring it):
// a few tries, a little apart, before giving up. The owner is the backend's
// hidden window, which lives as long as the program.
bool openClipboard() {
  const HWND owner = win32::messageWindow();
  for (int attempt = 1;; ++attempt) {
    if (::OpenClipboard(owner)) return true;
    if (attempt == 8) return false;
    ::Sleep(attempt <= 4 ? 10 : 40);
  }
}

}  // namespace

bool setClipboardText(std::string text) {
  // Decoded straight into the block the clipboard takes, before the
  // clipboard is opened, which other programs wait on. CF_UNICODETEXT ends
  // at its terminating NUL.
  const std::size_t units = os::utf16Length(text);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (units + 1) * sizeof(char16_t));
  if (!memory) return false;
  auto* chars = static_cast<char16_t*>(::GlobalLock(memory));
  if (!chars) {
    ::GlobalFree(memory);
    return false;
  }
  chars[os::decodeNarrowTo(text, chars)] = u'\0';
  ::GlobalUnlock(memory);
  std::string().swap(text);  // the bytes are not needed while the clipboard is open
  if (!openClipboard()) {
    ::GlobalFree(memory);
    return false;
  }
  const bool placed = ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  ::CloseClipboard();
  // The clipboard owns the memory once it has taken it.
  if (!placed) ::GlobalFree(memory);
  return placed;
}

std::u16string clipboardText() {
  if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !openClipboard()) return {};
  std::u16string text;
  if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const char16_t*>(::GlobalLock(data))) {
      // Up to the NUL, and never past the block, whatever another program
      // put there.
      const std::u16string_view block(chars, ::GlobalSize(data) / sizeof(char16_t));
      text.assign(block.substr(0, block.find(u'\0')));
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

}  // namespace spanwick::widgets::backend
