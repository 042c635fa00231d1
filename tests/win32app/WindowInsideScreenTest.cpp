// spanwick.exe started at a large scale on a small screen, as a user of a
// laptop at 150 or 200 per cent starts it: its whole window lies inside the
// screen and every control inside the window's client area (smaller or at a
// smaller scale where it must be), and the results grid shows no horizontal
// scroll bar, its columns made to fit beside the vertical one the system
// really draws (at 192 dpi wider than the window's smaller scale would
// have it). The screen is the test's X server's (the scripts run these on
// 1280 x 800 and again on 1024 x 768), the scale Wine's setting; other
// screens' sizes are the placing rule's own tests (WindowFitTest). Only
// Windows can show several monitors of different scales and a taskbar's
// work area.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/RealProgram.h"
#include "support/RegistrySetting.h"

namespace spanwick {
namespace {

using test::programPath;
using test::underWine;

struct Screen {
  const char* name;
  DWORD dpi;
};

void PrintTo(const Screen& s, std::ostream* out) { *out << s.name; }

struct Found {
  DWORD process;
  HWND window = nullptr;
};

BOOL CALLBACK findForm(HWND hwnd, LPARAM data) {
  auto& found = *reinterpret_cast<Found*>(data);
  DWORD process = 0;
  ::GetWindowThreadProcessId(hwnd, &process);
  wchar_t windowClass[64] = {};
  ::GetClassNameW(hwnd, windowClass, 64);
  if (process == found.process && std::wstring(windowClass) == L"SpanwickForm" && ::IsWindowVisible(hwnd)) {
    found.window = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK collectChildren(HWND hwnd, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
  return TRUE;
}

std::string text(const RECT& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "}";
}

bool inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

class WindowInsideScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(WindowInsideScreen, TheWholeWindowAndEveryControlShow) {
  const Screen& s = GetParam();
  if (!underWine()) GTEST_SKIP() << "a setting of Wine's";
  ASSERT_NE(::GetFileAttributesW(programPath().c_str()), INVALID_FILE_ATTRIBUTES);

  test::RegistrySetting scale(L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &s.dpi, DWORD{sizeof(DWORD)});
  ASSERT_TRUE(scale.set());
  const RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  // The screen the scripts started these on, where they say.
  if (const char* asked = std::getenv("SPANWICK_SCREEN"))
    ASSERT_EQ(std::to_string(screen.right) + "x" + std::to_string(screen.bottom), asked);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  std::wstring commandLine = L"\"" + programPath() + L"\"";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &info));
  struct Ended {
    PROCESS_INFORMATION& info;
    ~Ended() {
      if (::WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(info.hProcess, 1);
      ::CloseHandle(info.hThread);
      ::CloseHandle(info.hProcess);
    }
  } ended{info};

  // Its window, waited for with a patience only a stalled
  // machine needs.
  Found found{info.dwProcessId};
  const ULONGLONG until = ::GetTickCount64() + 60000;
  while (!found.window && ::GetTickCount64() < until) {
    ::EnumWindows(findForm, reinterpret_cast<LPARAM>(&found));
    if (!found.window) ::Sleep(50);
  }
  ASSERT_NE(found.window, nullptr) << "no main window";
  ASSERT_EQ(::WaitForInputIdle(info.hProcess, 60000), 0u);

  RECT window{};
  ::GetWindowRect(found.window, &window);
  EXPECT_TRUE(inside(window, screen)) << "the window " << text(window) << " on the screen " << text(screen);
  RECT client{};
  ::GetClientRect(found.window, &client);
  ::MapWindowPoints(found.window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  EXPECT_GT(client.bottom - client.top, 0);
  std::vector<HWND> children;
  ::EnumChildWindows(found.window, collectChildren, reinterpret_cast<LPARAM>(&children));
  ASSERT_GE(children.size(), 9u);
  for (const HWND child : children) {
    if (!::IsWindowVisible(child)) continue;
    wchar_t windowClass[64] = {};
    ::GetClassNameW(child, windowClass, 64);
    RECT place{};
    ::GetWindowRect(child, &place);
    // The drop-down's own parts lie inside it, which is checked.
    if (::GetParent(child) != found.window && ::GetParent(::GetParent(child)) != found.window) continue;
    EXPECT_TRUE(inside(place, client)) << std::string(windowClass, windowClass + wcslen(windowClass)) << " at "
                                       << text(place) << " outside the client area " << text(client);
  }

  // The grid's bars as the user sees them, once its first frame has shown
  // the vertical one (its rows run to the bottom edge, and each has a grid
  // line below it, so they never fit whole).
  HWND grid = nullptr;
  for (const HWND child : children) {
    wchar_t windowClass[64] = {};
    ::GetClassNameW(child, windowClass, 64);
    if (::GetParent(child) == found.window && std::wstring(windowClass) == L"SpanwickGrid") grid = child;
  }
  ASSERT_NE(grid, nullptr) << "no results grid";
  const auto shows = [grid](LONG_PTR bar) { return (::GetWindowLongPtrW(grid, GWL_STYLE) & bar) != 0; };
  const ULONGLONG shownBy = ::GetTickCount64() + 60000;
  while (!shows(WS_VSCROLL) && ::GetTickCount64() < shownBy) ::Sleep(50);
  ASSERT_TRUE(shows(WS_VSCROLL)) << "the grid's rows never published";
  RECT gridWindow{};
  ::GetWindowRect(grid, &gridWindow);
  EXPECT_FALSE(shows(WS_HSCROLL)) << "a horizontal scroll bar in the grid at " << text(gridWindow);

  ::PostMessageW(found.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(::WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowInsideScreen,
                         ::testing::Values(Screen{"At96Dpi", 96}, Screen{"At120Dpi", 120}, Screen{"At144Dpi", 144},
                                           Screen{"At192Dpi", 192}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return info.param.name; });

}  // namespace
}  // namespace spanwick
