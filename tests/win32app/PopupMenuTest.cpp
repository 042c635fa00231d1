// The grid's pop-up menu on the Win32 backend: the system's modal menu,
// opened by a right click, the menu key and Shift+F10, and driven from
// inside its own loop as a user would (keys posted to the thread while the
// menu is up); the shortcuts of its entries while the grid has the focus.

#include <gtest/gtest.h>

#include <oleacc.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/NarrowText.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Components.h"
#include "platform/widgets/Grid.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/win32/Peers.h"
#include "support/Win32Input.h"
#include "support/Win32Pump.h"

namespace spanwick::widgets {
namespace {

using test::pumpUntil;
using test::sendKeys;


std::string utf8(const std::u16string& text) { return os::encodeNarrow(text); }

bool underWine() { return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Pumps whatever the last input brought (the system's own follow-ups
// included) until the queue has stayed empty of all but timers for a while.
void settle() {
  constexpr UINT kAllButTimers = PM_QS_INPUT | PM_QS_PAINT | PM_QS_SENDMESSAGE | (QS_POSTMESSAGE << 16);
  for (int quiet = 0; quiet < 20;) {
    Application::processMessages();
    MSG msg;
    quiet = ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | kAllButTimers) ? 0 : quiet + 1;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

LPARAM keyData(UINT key, bool up) {
  LPARAM data = 1 | static_cast<LPARAM>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC) << 16);
  if (up) data |= static_cast<LPARAM>(0xC0000000u);
  return data;
}

void postKey(HWND target, UINT key) {
  ::PostMessageW(target, WM_KEYDOWN, key, keyData(key, false));
  ::PostMessageW(target, WM_KEYUP, key, keyData(key, true));
}

void holdKeys(std::initializer_list<int> held) {
  BYTE keys[256]{};
  for (int key : held) keys[key] = 0x80;
  ::SetKeyboardState(keys);
}

// What a menu window showed, read while it was up.
struct ShownMenu {
  POINT topLeft{};
  // From the menu itself (MN_GETHMENU): the text of each entry, "-" for a
  // separator, "(grayed)" appended to a grayed one, "(drawn)" to one the
  // program would draw itself.
  std::vector<std::string> entries;
  // Through MSAA, as assistive technology reads it: whether the window
  // answered with entries at all, then name, role and state of each.
  bool msaaAnswered = false;
  std::string msaaAnswer;  // what came back, when no entries did
  std::vector<std::string> msaaNames;
  std::vector<long> msaaRoles;
  std::vector<long> msaaStates;
};

// A visible menu window of this thread (class "#32768"), if one is up.
HWND visibleMenuWindow() {
  HWND found = nullptr;
  while ((found = ::FindWindowExW(nullptr, found, L"#32768", nullptr)) != nullptr) {
    if (::IsWindowVisible(found) && ::GetWindowThreadProcessId(found, nullptr) == ::GetCurrentThreadId())
      return found;
  }
  return nullptr;
}

ShownMenu readMenu(HWND window) {
  ShownMenu shown;
  RECT rect{};
  ::GetWindowRect(window, &rect);
  shown.topLeft = POINT{rect.left, rect.top};
  const auto menu = reinterpret_cast<HMENU>(::SendMessageW(window, MN_GETHMENU, 0, 0));
  for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
    wchar_t text[256]{};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    std::string entry = (info.fType & MFT_SEPARATOR) ? "-" : utf8(win32::u16(text));
    if ((info.fState & MFS_GRAYED) && !(info.fType & MFT_SEPARATOR)) entry += " (grayed)";
    if (info.fType & MFT_OWNERDRAW) entry += " (drawn)";
    shown.entries.push_back(entry);
  }
  IAccessible* accessible = nullptr;
  const HRESULT status = ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                      reinterpret_cast<void**>(&accessible));
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  shown.msaaAnswer = std::string("AccessibleObjectFromWindow: ") + code;
  if (SUCCEEDED(status) && accessible) {
    long count = 0;
    shown.msaaAnswered = SUCCEEDED(accessible->get_accChildCount(&count)) && count > 0;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    accessible->get_accRole(self, &role);
    shown.msaaAnswer += ", role " + std::to_string(role.vt == VT_I4 ? role.lVal : -1) + ", " +
                        std::to_string(count) + " children";
    for (long child = 1; shown.msaaAnswered && child <= count; ++child) {
      VARIANT id{};
      id.vt = VT_I4;
      id.lVal = child;
      BSTR name = nullptr;
      std::u16string text;
      if (SUCCEEDED(accessible->get_accName(id, &name)) && name) {
        text.assign(reinterpret_cast<const char16_t*>(name), ::SysStringLen(name));
        ::SysFreeString(name);
      }
      shown.msaaNames.push_back(utf8(text));
      VARIANT role{};
      accessible->get_accRole(id, &role);
      shown.msaaRoles.push_back(role.vt == VT_I4 ? role.lVal : -1);
      VARIANT state{};
      accessible->get_accState(id, &state);
      shown.msaaStates.push_back(state.vt == VT_I4 ? state.lVal : 0);
    }
    accessible->Release();
  }
  return shown;
}

// Drives the system's modal menu from inside its loop: a thread timer ticks
// while TrackPopupMenuEx runs, and once a menu window is up for a showing
// not yet handled (`showings` counts them: the menu's onPopup), the driver
// reads it, then posts its keys to the focused window, as the keyboard
// would. No key is posted before the menu is up.
class MenuDriver {
 public:
  MenuDriver(std::function<int()> showings, std::vector<UINT> keys)
      : showings_(std::move(showings)), keys_(std::move(keys)) {
    active_ = this;
    timer_ = ::SetTimer(nullptr, 0, 10, &MenuDriver::tick);
  }
  ~MenuDriver() {
    ::KillTimer(nullptr, timer_);
    active_ = nullptr;
  }
  MenuDriver(const MenuDriver&) = delete;
  MenuDriver& operator=(const MenuDriver&) = delete;

  std::vector<ShownMenu> shown;

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    MenuDriver* self = active_;
    if (!self || static_cast<int>(self->shown.size()) >= self->showings_()) return;
    const HWND window = visibleMenuWindow();
    if (!window) return;
    self->shown.push_back(readMenu(window));
    const HWND target = ::GetFocus() ? ::GetFocus() : window;
    // A letter is a mnemonic: the menu loop translates its key into the
    // character it looks up.
    for (UINT key : self->keys_) postKey(target, key);
  }

  static inline MenuDriver* active_ = nullptr;
  std::function<int()> showings_;
  std::vector<UINT> keys_;
  UINT_PTR timer_ = 0;
};

// A grid laid out as the results grid, with the results menu's entries:
// each records its choosing; the menu records its refreshes with the
// current cell at that moment.
class GridMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    form.setClientSize(640, 420);
    grid->setBounds(8, 8, 600, 380);
    grid->setColCount(3);
    grid->setRowCount(30);
    grid->setColWidth(0, 37);
    grid->setColWidth(1, 93);
    grid->setColWidth(2, 400);
    const auto add = [this](const char16_t* caption, TShortCut shortCut = {}) {
      TMenuItem* item = menu->addItem(caption, shortCut);
      item->onClick = [this, item](TComponent*) { chosen.push_back(utf8(item->plainCaption())); };
      return item;
    };
    add(u"&Open Containing Folder");
    add(u"Copy &Path", TShortCut{u'C'});
    add(u"Copy as &Table");
    menu->addSeparator();
    add(u"Select &All", TShortCut{u'A'});
    add(u"Copy &Folders Not Read", TShortCut{u'R'})->setEnabled(false);
    menu->onPopup = [this](TComponent*) {
      ++popups;
      popupCells.push_back(current());
    };
    grid->setPopupMenu(menu);
    form.show();
    ::SetForegroundWindow(form.impl().hwnd);
    ::SetFocus(gridWindow());
    settle();
    ASSERT_EQ(::GetFocus(), gridWindow());
  }

  void TearDown() override { holdKeys({}); }

  HWND gridWindow() const { return grid->impl().hwnd; }
  // Where things stand when a menu did not come and go as expected.
  std::string state(const MenuDriver& driver) const {
    return "menus refreshed " + std::to_string(popups) + ", read " + std::to_string(driver.shown.size()) +
           "; a menu up: " + (visibleMenuWindow() ? "yes" : "no") +
           "; the form in front: " + (::GetForegroundWindow() == form.impl().hwnd ? "yes" : "no") +
           "; the grid focused: " + (::GetFocus() == gridWindow() ? "yes" : "no") +
           "; held: " + (::GetAsyncKeyState(VK_MENU) < 0 ? "Alt " : "") +
           (::GetAsyncKeyState(VK_CONTROL) < 0 ? "Ctrl " : "") + (::GetAsyncKeyState(VK_SHIFT) < 0 ? "Shift" : "");
  }
  std::string current() const { return std::to_string(grid->col()) + "," + std::to_string(grid->row()); }
  POINT centreOf(int col, int row) const {
    // Cells in layout pixels: the same at 96 dots per inch, as under Xvfb.
    const int left = 38 + (col > 1 ? 94 : 0);
    const int top = 25 * row;
    return POINT{left + (col == 1 ? 93 : 400) / 2, top + 12};
  }
  void rightClick(POINT at) {
    const LPARAM where = MAKELPARAM(at.x, at.y);
    ::PostMessageW(gridWindow(), WM_RBUTTONDOWN, MK_RBUTTON, where);
    ::PostMessageW(gridWindow(), WM_RBUTTONUP, 0, where);
  }
  POINT onScreen(POINT client) const {
    ::ClientToScreen(gridWindow(), &client);
    return client;
  }

  TForm form;
  TStringGrid* grid = new TStringGrid(form);
  TPopupMenu* menu = new TPopupMenu(form);
  std::vector<std::string> chosen;
  int popups = 0;
  std::vector<std::string> popupCells;
};

TEST_F(GridMenu, ShortCutsOfTheEntriesActWhileTheGridHasTheFocus) {
  struct Case {
    const char* what;
    UINT key;
    std::vector<std::string> chosen;
    int refreshes;
  };
  const Case cases[] = {
      {"Ctrl+C", 'C', {"Copy Path"}, 1},
      {"Ctrl+A", 'A', {"Select All"}, 1},
      {"Ctrl+R: the entry is disabled", 'R', {}, 1},
      {"Ctrl+T: no entry has it", 'T', {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    chosen.clear();
    popups = 0;
    holdKeys({VK_CONTROL, VK_LCONTROL});
    postKey(gridWindow(), c.key);
    settle();
    holdKeys({});
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(popups, c.refreshes);
  }
  // Without a menu the keys do nothing.
  chosen.clear();
  grid->setPopupMenu(nullptr);
  holdKeys({VK_CONTROL, VK_LCONTROL});
  postKey(gridWindow(), 'C');
  settle();
  holdKeys({});
  EXPECT_TRUE(chosen.empty());
}

// Right clicks: outside the selected range the current cell moves before
// the menu is refreshed; inside, the range stays. The menu shows at the
// mouse, with every entry as it stands, drawn by the system.
TEST_F(GridMenu, RightClickMovesOutsideTheRangeAndShowsTheMenuAtTheMouse) {
  grid->setSelection(TGridRect{1, 2, 2, 5});
  struct Case {
    const char* what;
    POINT at;
    const char* current;
    TGridRect selection;
  };
  const Case cases[] = {
      {"inside the range", centreOf(1, 4), "1,2", {1, 2, 2, 5}},
      {"outside the range", centreOf(2, 9), "2,9", {2, 9, 2, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    popups = 0;
    popupCells.clear();
    MenuDriver driver([this] { return popups; }, {VK_ESCAPE});
    rightClick(c.at);
    ASSERT_TRUE(pumpUntil([&] { return driver.shown.size() == 1 && !visibleMenuWindow(); })) << state(driver);
    settle();
    EXPECT_EQ(popupCells, (std::vector<std::string>{c.current}));
    EXPECT_EQ(grid->selection(), c.selection);
    EXPECT_TRUE(chosen.empty());
    const POINT expected = onScreen(c.at);
    EXPECT_EQ(driver.shown[0].topLeft.x, expected.x);
    EXPECT_EQ(driver.shown[0].topLeft.y, expected.y);
    EXPECT_EQ(driver.shown[0].entries,
              (std::vector<std::string>{"&Open Containing Folder", "Copy &Path\tCtrl+C", "Copy as &Table", "-",
                                        "Select &All\tCtrl+A", "Copy &Folders Not Read\tCtrl+R (grayed)"}));
  }
}

// The menu from the keyboard: opened by the menu key or Shift+F10 at the
// current cell, once; then arrows and Enter, a mnemonic, or Escape.
TEST_F(GridMenu, KeyboardOpensTheMenuAndChoosesAnEntry) {
  struct Opening {
    const char* what;
    std::function<void(HWND)> open;
  };
  const Opening openings[] = {
      {"menu key", [](HWND) { sendKeys({{VK_APPS, true}, {VK_APPS, false}}); }},
      {"Shift+F10",
       [](HWND) { sendKeys({{VK_LSHIFT, true}, {VK_F10, true}, {VK_F10, false}, {VK_LSHIFT, false}}); }},
  };
  struct Case {
    const char* what;
    std::vector<UINT> keys;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {"Down, Enter", {VK_DOWN, VK_RETURN}, {"Open Containing Folder"}},
      {"Down, Down, Enter", {VK_DOWN, VK_DOWN, VK_RETURN}, {"Copy Path"}},
      {"Up past the disabled entry's row, Enter", {VK_UP, VK_UP, VK_RETURN}, {"Select All"}},
      {"mnemonic T", {'T'}, {"Copy as Table"}},
      {"mnemonic A", {'A'}, {"Select All"}},
      {"Escape", {VK_ESCAPE}, {}},
      {"the disabled entry: Up, Enter, then Escape", {VK_UP, VK_RETURN, VK_ESCAPE}, {}},
      {"the disabled entry's mnemonic, then Escape", {'F', VK_ESCAPE}, {}},
  };
  grid->setCol(2);
  grid->setRow(3);
  for (const Opening& opening : openings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(opening.what) + ", " + c.what);
      chosen.clear();
      popups = 0;
      MenuDriver driver([this] { return popups; }, c.keys);
      opening.open(gridWindow());
      ASSERT_TRUE(pumpUntil([&] { return driver.shown.size() == 1 && !visibleMenuWindow(); })) << state(driver);
      settle();
      EXPECT_EQ(popups, 1) << "shown once";
      EXPECT_EQ(chosen, c.chosen);
      ASSERT_EQ(driver.shown.size(), 1u);
      // Below the current cell's bottom-left corner.
      const POINT expected = onScreen(POINT{38 + 94, 25 * 4 - 1});
      EXPECT_EQ(driver.shown[0].topLeft.x, expected.x);
      EXPECT_EQ(driver.shown[0].topLeft.y, expected.y);
      EXPECT_EQ(::GetFocus(), gridWindow());
    }
  }
}

// Assistive technology reads the open menu's entries: on Windows through
// MSAA on the menu window (UI Automation builds on it); each entry by its
// caption as it reads, the disabled one unavailable.
TEST_F(GridMenu, AssistiveTechnologyReadsTheEntries) {
  MenuDriver driver([this] { return popups; }, {VK_ESCAPE});
  sendKeys({{VK_APPS, true}, {VK_APPS, false}});
  ASSERT_TRUE(pumpUntil([&] { return driver.shown.size() == 1 && !visibleMenuWindow(); })) << state(driver);
  const ShownMenu& shown = driver.shown[0];
  // The system's own menu, none of it drawn by the program: what makes it
  // readable.
  for (const std::string& entry : shown.entries) EXPECT_EQ(entry.find("(drawn)"), std::string::npos) << entry;
  if (!shown.msaaAnswered && underWine()) {
    GTEST_SKIP() << "Wine's oleacc gives the menu window no entries (" << shown.msaaAnswer
                 << "); Windows reads them through MSAA";
  }
  ASSERT_TRUE(shown.msaaAnswered) << shown.msaaAnswer;
  ASSERT_EQ(shown.msaaNames.size(), static_cast<std::size_t>(menu->count()));
  for (int i = 0; i < menu->count(); ++i) {
    const TMenuItem* item = menu->item(i);
    SCOPED_TRACE(utf8(item->caption()));
    if (item->isSeparator()) {
      EXPECT_EQ(shown.msaaRoles[i], ROLE_SYSTEM_SEPARATOR);
      continue;
    }
    EXPECT_EQ(shown.msaaRoles[i], ROLE_SYSTEM_MENUITEM);
    EXPECT_EQ(shown.msaaNames[i], utf8(item->plainCaption()));
    EXPECT_EQ((shown.msaaStates[i] & STATE_SYSTEM_UNAVAILABLE) != 0, !item->enabled());
  }
}

}  // namespace
}  // namespace spanwick::widgets
