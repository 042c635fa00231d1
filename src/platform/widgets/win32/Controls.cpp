// The label, the push button, the edit box and the editable drop-down: the
// system's STATIC, BUTTON, EDIT and COMBOBOX, each a child window made by
// createChild, with the behaviour the window relies on.

#include "platform/widgets/Components.h"

#include "platform/widgets/win32/Peers.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/widgets/win32/ControlWindow.h"

namespace spanwick::widgets {

namespace win32 {
namespace {

constexpr UINT kLabelFormat = DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS;

// The last column and row a text leaves ink in when drawn at 0,0 in `font`
// on a device like `like`'s (so with the smoothing the screen gets), within
// `room`; -1 where it leaves none. Glyphs may reach past their advance (an
// italic, a substituted family whose outlines overhang, smoothing's fringe),
// which no measuring call reports.
POINT inkExtent(HDC like, HFONT font, std::wstring_view text, SIZE room) {
  POINT last{-1, -1};
  if (room.cx <= 0 || room.cy <= 0) return last;
  const HDC dc = ::CreateCompatibleDC(like);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(like, room.cx, room.cy);
  if (!dc || !bitmap) {
    if (bitmap) ::DeleteObject(bitmap);
    if (dc) ::DeleteDC(dc);
    return last;
  }
  const HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
  const HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
  RECT all{0, 0, room.cx, room.cy};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(0, 0, 0));
  RECT at = all;
  ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &at, kLabelFormat | DT_NOCLIP);
  if (oldFont) ::SelectObject(dc, oldFont);
  ::SelectObject(dc, oldBitmap);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = room.cx;
  info.bmiHeader.biHeight = -room.cy;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(room.cx) * room.cy);
  if (::GetDIBits(dc, bitmap, 0, static_cast<UINT>(room.cy), pixels.data(), &info, DIB_RGB_COLORS) == room.cy) {
    for (int y = 0; y < room.cy; ++y)
      for (int x = 0; x < room.cx; ++x)
        if ((pixels[static_cast<std::size_t>(y) * room.cx + x] & 0xFFFFFF) != 0xFFFFFF) {
          last.x = std::max<LONG>(last.x, x);
          last.y = std::max<LONG>(last.y, y);
        }
  }
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return last;
}

// A text's size as a static control without word wrap draws it in the font
// its window holds: DrawText's width on one line and the font's line
// height, or more where the drawing's ink reaches further, and a pixel of
// margin past the ink, where smoothing may differ between devices.
SIZE drawnExtent(HWND hwnd, std::wstring_view text) {
  const HDC dc = ::GetDC(hwnd);
  const HFONT font = heldFont(hwnd);
  const HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
  RECT rect{0, 0, 0, 0};
  ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, DT_CALCRECT | kLabelFormat);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  if (old) ::SelectObject(dc, old);
  SIZE size{rect.right - rect.left, metrics.tmHeight};
  if (!text.empty()) {
    // Room for ink well past the advance on either side of a glyph.
    const int slack = metrics.tmHeight + metrics.tmMaxCharWidth;
    const POINT ink = inkExtent(dc, font, text, SIZE{size.cx + slack, size.cy + slack});
    if (ink.x >= 0) size.cx = std::max<LONG>(size.cx, ink.x + 2);
    if (ink.y >= 0) size.cy = std::max<LONG>(size.cy, ink.y + 2);
  }
  ::ReleaseDC(hwnd, dc);
  return size;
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
  void fontChanged() override { autoSize(); }
  void moved() override { autoSize(); }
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
  // A click raises onClick once the control has taken the release, where
  // the button went up inside the field.
  LRESULT controlMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
    const LRESULT result = ::DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == WM_LBUTTONUP) {
      POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT client;
      ::GetClientRect(hwnd, &client);
      if (::PtInRect(&client, at)) handle->raise(static_cast<TEdit*>(handle)->onClick);
    }
    return result;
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
  void fontChanged() override { fitDropWidth(); }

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

}  // namespace
}  // namespace win32

// --- TLabel ---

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

// --- TButton ---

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

}  // namespace spanwick::widgets
