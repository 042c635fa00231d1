// What a user sees of the captions of spanwick.exe, started as a user
// starts it: every character of every label, button and of the edit box is
// on the screen. Each control is read from the screen as the program drew
// it, then made larger and raised above its neighbours, so that the program
// draws its caption again, unclipped, in its own font, where the control
// puts it (a label and the edit box from their top-left corner, a button in
// its middle); what the control showed must be what the larger one shows
// there, and the larger one must have no ink of its caption outside the
// room the control had (nothing was cut or covered).
//
// The font set-ups: the machine's Wine prefix as the scripts make it (a
// fresh one on a fresh clone, over Debian's own fontconfig and the fonts a
// user's machine has beside Wine, which the scripts install), one where
// Tahoma is drawn with another family, and other scales; the scripts run
// them on a 1024 x 768 screen too, where the window opens at a smaller
// scale than the larger ones ask for. Only Windows can
// show what its own fonts and its ClearType do; the other set-ups are
// Wine's settings and are left out there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/RealProgram.h"
#include "support/RegistrySetting.h"

namespace spanwick {
namespace {

using test::programPath;
using test::underWine;

// A colour the program never draws with, shown by a window of ours over
// what is read, so that what comes after it is known to be the program's.
constexpr COLORREF kCover = RGB(255, 0, 255);
constexpr std::uint32_t kCoverPixel = 0xFF00FF;  // as a 32-bit DIB holds it

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;  // row after row, 0x00RRGGBB
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};

// The screen inside `r` (screen coordinates).
Pixels readScreen(const RECT& r) {
  Pixels p;
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = p.width;
  info.bmiHeader.biHeight = -p.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, p.width, p.height, screen, r.left, r.top, SRCCOPY);
  ::GdiFlush();
  const auto* data = static_cast<const std::uint32_t*>(bits);
  p.rgb.assign(data, data + static_cast<std::size_t>(p.width) * p.height);
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return p;
}

LRESULT CALLBACK coverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    RECT client;
    ::GetClientRect(hwnd, &client);
    const HBRUSH brush = ::CreateSolidBrush(kCover);
    ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
    ::DeleteObject(brush);
    return 1;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void pumpOwnMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// Waits, with a patience only a stalled machine needs, until the screen
// inside `r` passes `done`; the last reading either way.
template <class Done>
Pixels readScreenOnce(const RECT& r, Done done) {
  const ULONGLONG until = ::GetTickCount64() + 60000;
  Pixels p = readScreen(r);
  while (!done(p) && ::GetTickCount64() < until) {
    pumpOwnMessages();
    ::Sleep(20);
    p = readScreen(r);
  }
  return p;
}

bool anyCover(const Pixels& p) {
  return std::any_of(p.rgb.begin(), p.rgb.end(), [](std::uint32_t c) { return (c & 0xFFFFFF) == kCoverPixel; });
}

// What the program shows inside `r` once it has drawn it afresh: a window
// of ours covers `r` until the screen shows it, then goes, and the program
// draws what it uncovers; read once none of ours is left.
Pixels readAsTheProgramDrawsIt(const RECT& r) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = coverProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"SpanwickTestCover";
    return ::RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  const HWND cover = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"SpanwickTestCover",
                                       L"", WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                                       nullptr, ::GetModuleHandleW(nullptr), nullptr);
  EXPECT_NE(cover, nullptr);
  ::ShowWindow(cover, SW_SHOWNOACTIVATE);
  ::UpdateWindow(cover);
  const Pixels covered = readScreenOnce(r, [](const Pixels& p) {
    return std::all_of(p.rgb.begin(), p.rgb.end(), [](std::uint32_t c) { return (c & 0xFFFFFF) == kCoverPixel; });
  });
  EXPECT_EQ(covered.at(0, 0), kCoverPixel) << "our cover never showed";
  ::DestroyWindow(cover);
  const Pixels shown = readScreenOnce(r, [](const Pixels& p) { return !anyCover(p); });
  EXPECT_FALSE(anyCover(shown)) << "the program never drew what was uncovered";
  return shown;
}

// The colour most of a reading has: the paper its caption is drawn on.
std::uint32_t background(const Pixels& p) {
  std::map<std::uint32_t, int> counts;
  for (std::uint32_t c : p.rgb) ++counts[c & 0xFFFFFF];
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
      ->first;
}

// The controls whose captions are checked, with how each places its
// caption and the room it gives it.
enum class Kind { Label, Button, Edit };

struct Shown {
  HWND hwnd;
  std::wstring caption;
  Kind kind;
};

struct Collected {
  HWND form;
  std::vector<Shown> shown;
};

BOOL CALLBACK collectControls(HWND hwnd, LPARAM data) {
  auto& out = *reinterpret_cast<Collected*>(data);
  wchar_t windowClass[64] = {};
  ::GetClassNameW(hwnd, windowClass, 64);
  // WM_GETTEXT, which an edit box of another process answers with its text
  // (GetWindowText gives only a caption).
  wchar_t text[512] = {};
  ::SendMessageW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  // The drop-down's own field scrolls its text by design; the edit box is
  // the form's child.
  if (_wcsicmp(windowClass, L"Static") == 0)
    out.shown.push_back(Shown{hwnd, text, Kind::Label});
  else if (_wcsicmp(windowClass, L"Button") == 0)
    out.shown.push_back(Shown{hwnd, text, Kind::Button});
  else if (_wcsicmp(windowClass, L"Edit") == 0 && ::GetParent(hwnd) == out.form)
    out.shown.push_back(Shown{hwnd, text, Kind::Edit});
  return TRUE;
}

std::string utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The room a control gives its caption, in screen coordinates: a label's
// whole window, the edit box's client area (inside its edge), a button's
// inside its raised edges and its focus rectangle.
RECT roomOf(const Shown& c) {
  RECT r{};
  ::GetClientRect(c.hwnd, &r);
  ::MapWindowPoints(c.hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
  if (c.kind == Kind::Button) ::InflateRect(&r, -4, -4);
  return r;
}

void checkWholeCaption(const Shown& c) {
  RECT own{};
  ::GetWindowRect(c.hwnd, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  const RECT room = roomOf(c);
  // On the screen, where a user can see it.
  const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  RECT onScreen{};
  ::IntersectRect(&onScreen, &room, &screen);
  ASSERT_TRUE(::EqualRect(&onScreen, &room)) << "the control lies partly off the " << screen.right << " x "
                                            << screen.bottom << " screen";
  const Pixels asShown = readAsTheProgramDrawsIt(room);

  // Larger, above every neighbour: a label and the edit box to the right
  // and down, a button on every side, as far as the form's client area
  // allows.
  const HWND parent = ::GetParent(c.hwnd);
  POINT origin{own.left, own.top};
  ::ScreenToClient(parent, &origin);
  RECT client{};
  ::GetClientRect(parent, &client);
  int left = 0, top = 0, right = 0, bottom = 0;
  if (c.kind == Kind::Button) {
    left = right = std::min({width / 4 + 8, static_cast<int>(origin.x), static_cast<int>(client.right - origin.x - width)});
    top = bottom = std::min({height / 2 + 4, static_cast<int>(origin.y), static_cast<int>(client.bottom - origin.y - height)});
  } else {
    right = width / 2 + 16;
    bottom = height / 2 + 8;
  }
  ASSERT_GE(left, 0);
  ASSERT_GE(top, 0);
  ::SetWindowPos(c.hwnd, HWND_TOP, origin.x - left, origin.y - top, width + left + right, height + top + bottom,
                 SWP_NOACTIVATE);
  ::RedrawWindow(c.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME);
  const RECT largerRoom = roomOf(c);
  const Pixels unclipped = readAsTheProgramDrawsIt(largerRoom);
  // A button's caption stays in its middle, the others' at their corner:
  // on the screen, each where it was.
  const int atX = room.left - largerRoom.left, atY = room.top - largerRoom.top;

  const std::uint32_t paper = background(unclipped);
  int outside = 0, ink = 0;
  std::ostringstream firstOutside;
  for (int y = 0; y < unclipped.height; ++y)
    for (int x = 0; x < unclipped.width; ++x) {
      if (unclipped.at(x, y) == paper) continue;
      ++ink;
      const int ox = x - atX, oy = y - atY;
      if (ox >= 0 && oy >= 0 && ox < asShown.width && oy < asShown.height) continue;
      if (outside++ == 0) firstOutside << " first at " << ox << "," << oy;
    }
  ASSERT_GT(ink, 0) << "nothing drawn";
  EXPECT_EQ(outside, 0) << "the caption needs more than the " << asShown.width << " x " << asShown.height
                        << " pixels its control gives it;" << firstOutside.str();
  // What the screen showed in the control is the whole caption there:
  // nothing of its ink was cut or covered (a neighbour may lie over the
  // margin around it).
  int differ = 0;
  std::ostringstream first;
  for (int y = 0; y < asShown.height; ++y)
    for (int x = 0; x < asShown.width; ++x) {
      const int ux = x + atX, uy = y + atY;
      const std::uint32_t want = ux < unclipped.width && uy < unclipped.height ? unclipped.at(ux, uy) : paper;
      if (want != paper && asShown.at(x, y) != want && differ++ == 0)
        first << " first at " << x << "," << y << ": " << std::hex << asShown.at(x, y) << " instead of " << want;
    }
  EXPECT_EQ(differ, 0) << "pixels of the caption differ from the unclipped one;" << first.str();

  // As it was, for the controls that follow.
  ::SetWindowPos(c.hwnd, nullptr, origin.x, origin.y, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
  ::RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

struct FontSetUp {
  const char* name;
  const wchar_t* tahomaDrawnAs;  // Wine's replacement of a family; null: none
  DWORD dpi;                     // 0: the prefix's own
};

void PrintTo(const FontSetUp& setUp, std::ostream* out) { *out << setUp.name; }

class WholeCaptions : public ::testing::TestWithParam<FontSetUp> {};

TEST_P(WholeCaptions, TheProgramDrawsEveryCharacterOfEveryLabel) {
  const FontSetUp& setUp = GetParam();
  const bool changesWine = setUp.tahomaDrawnAs || setUp.dpi;
  if (changesWine && !underWine()) GTEST_SKIP() << "a setting of Wine's";
  ASSERT_NE(::GetFileAttributesW(programPath().c_str()), INVALID_FILE_ATTRIBUTES);

  std::optional<test::RegistrySetting> family, scale;
  if (setUp.tahomaDrawnAs) {
    const std::wstring value = setUp.tahomaDrawnAs;
    family.emplace(L"Software\\Wine\\Fonts\\Replacements", L"Tahoma", REG_SZ, value.c_str(),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ASSERT_TRUE(family->set());
  }
  if (setUp.dpi) {
    scale.emplace(L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &setUp.dpi, DWORD{sizeof(DWORD)});
    ASSERT_TRUE(scale->set());
  }
  test::StartedProcess program(L"\"" + programPath() + L"\"");
  ASSERT_TRUE(program.started);
  const HWND window = test::waitForMainWindow(program.info.dwProcessId);
  ASSERT_NE(window, nullptr) << "no main window";
  ASSERT_EQ(::WaitForInputIdle(program.info.hProcess, 60000), 0u);
  // The program has read the settings; the next one started gets the
  // prefix's own again.
  family.reset();
  scale.reset();

  Collected collected{window, {}};
  ::EnumChildWindows(window, collectControls, reinterpret_cast<LPARAM>(&collected));
  // The path label is empty until a search runs.
  std::erase_if(collected.shown, [](const Shown& c) { return c.caption.empty(); });
  const auto count = [&](Kind kind) {
    return std::count_if(collected.shown.begin(), collected.shown.end(), [&](const Shown& c) { return c.kind == kind; });
  };
  ASSERT_EQ(count(Kind::Label), 2);
  ASSERT_EQ(count(Kind::Button), 3);
  ASSERT_EQ(count(Kind::Edit), 1);

  for (const Shown& shown : collected.shown) {
    SCOPED_TRACE(utf8(shown.caption));
    checkWholeCaption(shown);
  }
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(::WaitForSingleObject(program.info.hProcess, 60000), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(FontSetUps, WholeCaptions,
                         ::testing::Values(FontSetUp{"AsThePrefixIs", nullptr, 0},
                                           FontSetUp{"TahomaDrawnAsDejaVuSerif", L"DejaVu Serif", 0},
                                           FontSetUp{"TahomaDrawnAsDejaVuSansMono", L"DejaVu Sans Mono", 0},
                                           FontSetUp{"At106Dpi", nullptr, 106},
                                           FontSetUp{"At115Dpi", nullptr, 115},
                                           FontSetUp{"At120Dpi", nullptr, 120},
                                           FontSetUp{"At130Dpi", nullptr, 130},
                                           FontSetUp{"At175Dpi", nullptr, 175},
                                           FontSetUp{"At144Dpi", nullptr, 144},
                                           FontSetUp{"At96Dpi", nullptr, 96},
                                           FontSetUp{"At192Dpi", nullptr, 192}),
                         [](const ::testing::TestParamInfo<FontSetUp>& info) { return info.param.name; });

}  // namespace
}  // namespace spanwick
