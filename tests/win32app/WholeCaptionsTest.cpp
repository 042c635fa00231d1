// What a user sees of the labels of spanwick.exe, started as a user starts
// it: every character of every caption is on the screen. Each label is read
// from the screen as the program drew it, then made larger and raised above
// its neighbours, so that the program draws its caption again, unclipped, in
// its own font; the caption must lie wholly inside the label's own window,
// and the screen must show in that window what the unclipped drawing shows
// there (nothing covers it).
//
// The font set-ups are those of the machine's Wine prefix, one where Tahoma
// is drawn with another family, and a larger scale. Only Windows can show
// what its own fonts and its ClearType do; the other set-ups are Wine's
// settings and are left out there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/RealProgram.h"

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

// The ink of a label: the pixels that are not its background, the colour
// most of it has.
struct Ink {
  int right = -1, bottom = -1;  // the last column and row with ink; -1: none
  int pixels = 0;
};

std::uint32_t background(const Pixels& p) {
  std::map<std::uint32_t, int> counts;
  for (std::uint32_t c : p.rgb) ++counts[c & 0xFFFFFF];
  return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
      ->first;
}

Ink inkOf(const Pixels& p, std::uint32_t paper) {
  Ink ink;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.at(x, y) != paper) {
        ink.right = std::max(ink.right, x);
        ink.bottom = std::max(ink.bottom, y);
        ++ink.pixels;
      }
  return ink;
}

struct Label {
  HWND hwnd;
  std::wstring caption;
};

BOOL CALLBACK collectLabels(HWND hwnd, LPARAM data) {
  wchar_t windowClass[64] = {};
  ::GetClassNameW(hwnd, windowClass, 64);
  if (_wcsicmp(windowClass, L"Static") == 0) {
    wchar_t text[512] = {};
    ::GetWindowTextW(hwnd, text, 512);
    reinterpret_cast<std::vector<Label>*>(data)->push_back(Label{hwnd, text});
  }
  return TRUE;
}

std::string utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// A value of the current user's registry for the program's start: set
// before, put back as it was when this goes.
class RegistrySetting {
 public:
  RegistrySetting(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size)
      : key_(key), name_(name) {
    HKEY k = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      return;
    DWORD oldSize = 0;
    if (::RegQueryValueExW(k, name, nullptr, &oldType_, nullptr, &oldSize) == ERROR_SUCCESS) {
      old_.emplace(oldSize, '\0');
      ::RegQueryValueExW(k, name, nullptr, &oldType_, reinterpret_cast<BYTE*>(old_->data()), &oldSize);
    }
    set_ = ::RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    ::RegCloseKey(k);
  }
  RegistrySetting(const RegistrySetting&) = delete;
  RegistrySetting& operator=(const RegistrySetting&) = delete;
  ~RegistrySetting() {
    HKEY k = nullptr;
    if (!set_ || ::RegOpenKeyExW(HKEY_CURRENT_USER, key_, 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
    if (old_)
      ::RegSetValueExW(k, name_, 0, oldType_, reinterpret_cast<const BYTE*>(old_->data()),
                       static_cast<DWORD>(old_->size()));
    else
      ::RegDeleteValueW(k, name_);
    ::RegCloseKey(k);
  }
  bool set() const { return set_; }

 private:
  const wchar_t* key_;
  const wchar_t* name_;
  DWORD oldType_ = 0;
  std::optional<std::string> old_;
  bool set_ = false;
};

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

  std::optional<RegistrySetting> family, scale;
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

  std::vector<Label> labels;
  ::EnumChildWindows(window, collectLabels, reinterpret_cast<LPARAM>(&labels));
  // The path label is empty until a search runs.
  std::erase_if(labels, [](const Label& l) { return l.caption.empty(); });
  ASSERT_EQ(labels.size(), 2u);

  for (const Label& label : labels) {
    SCOPED_TRACE(utf8(label.caption));
    RECT own{};
    ::GetWindowRect(label.hwnd, &own);
    const int width = own.right - own.left, height = own.bottom - own.top;
    const Pixels asShown = readAsTheProgramDrawsIt(own);

    // Larger by half its height and its width, above every neighbour.
    const HWND parent = ::GetParent(label.hwnd);
    POINT origin{own.left, own.top};
    ::ScreenToClient(parent, &origin);
    const int roomX = width / 2 + 16, roomY = height / 2 + 8;
    ::SetWindowPos(label.hwnd, HWND_TOP, origin.x, origin.y, width + roomX, height + roomY, SWP_NOACTIVATE);
    ::RedrawWindow(label.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    const RECT larger{own.left, own.top, own.right + roomX, own.bottom + roomY};
    const Pixels unclipped = readAsTheProgramDrawsIt(larger);

    const std::uint32_t paper = background(unclipped);
    const Ink whole = inkOf(unclipped, paper);
    ASSERT_GT(whole.pixels, 0) << "nothing drawn";
    EXPECT_LT(whole.right, width) << "the caption needs " << whole.right + 1 << " pixels, its window is " << width;
    EXPECT_LT(whole.bottom, height) << "the caption needs " << whole.bottom + 1 << " rows, its window is "
                                    << height;
    // What the screen showed in the label's own window is the whole
    // drawing there: nothing of it was cut or covered.
    int differ = 0;
    std::ostringstream first;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (asShown.at(x, y) != unclipped.at(x, y) && differ++ == 0)
          first << " first at " << x << "," << y << ": " << std::hex << asShown.at(x, y) << " instead of "
                << unclipped.at(x, y);
    EXPECT_EQ(differ, 0) << "pixels of the window differ from the unclipped caption;" << first.str();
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
                                           FontSetUp{"At144Dpi", nullptr, 144}),
                         [](const ::testing::TestParamInfo<FontSetUp>& info) { return info.param.name; });

}  // namespace
}  // namespace spanwick
