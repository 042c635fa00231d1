// spanwick.exe started as a shortcut or another program starts it, with a
// show state in its start-up information: the main window opens in that
// state, centred on the whole desktop at its layout's client size when
// normal, with the grid filling the client area below the strip when
// maximised; closing it ends the process with exit code 0.
//
// Only Windows can show the maximised window keeping its size (see below)
// and a start on a desktop of several monitors.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/widgets/win32/Peers.h"
#include "support/RealProgram.h"

namespace spanwick {
namespace {

using test::programPath;
using test::underWine;
using test::waitForMainWindow;

std::wstring windowText(HWND hwnd) {
  wchar_t text[256] = {};
  ::GetWindowTextW(hwnd, text, 256);
  return text;
}

class StartUp : public ::testing::TestWithParam<WORD> {};

TEST_P(StartUp, TheMainWindowOpensInTheShowStateItWasStartedWith) {
  const WORD show = GetParam();
  ASSERT_NE(::GetFileAttributesW(programPath().c_str()), INVALID_FILE_ATTRIBUTES);
  test::StartedProcess started(L"\"" + programPath() + L"\"", show);
  ASSERT_TRUE(started.started);
  const PROCESS_INFORMATION& process = started.info;

  const HWND window = waitForMainWindow(process.dwProcessId);
  ASSERT_NE(window, nullptr) << "no main window";
  // Shown whole: the program waits for input.
  ASSERT_EQ(::WaitForInputIdle(process.hProcess, 60000), 0u);
  EXPECT_EQ(windowText(window), L"Spanwick BETA v1.1");
  EXPECT_EQ(::IsZoomed(window) != 0, show == SW_SHOWMAXIMIZED);
  EXPECT_EQ(::IsIconic(window) != 0, show == SW_SHOWMINNOACTIVE);

  const bool at96 = widgets::win32::deviceDpi() == 96;
  if (show == SW_SHOWNORMAL && at96) {
    // Centred: the client size's middle at the desktop's, never left of or
    // above the desktop's corner.
    RECT client{}, outer{};
    ::GetClientRect(window, &client);
    ::GetWindowRect(window, &outer);
    EXPECT_EQ(client.right, 892);
    EXPECT_EQ(client.bottom, 562);
    const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN), top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN), height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    EXPECT_EQ(outer.left, std::max(left, left + (width - 1) / 2 - 892 / 2));
    EXPECT_EQ(outer.top, std::max(top, top + (height - 1) / 2 - 562 / 2));
  }
  if (show == SW_SHOWMAXIMIZED && at96) {
    // The layout followed the maximise: the grid fills the client area.
    // (Wine without a window manager, as under Xvfb, keeps the window
    // maximised but gives it its first size back right after.)
    RECT client{};
    ::GetClientRect(window, &client);
    if (!underWine()) EXPECT_GT(client.right, 892);
    const HWND grid = ::FindWindowExW(window, nullptr, L"SpanwickGrid", nullptr);
    ASSERT_NE(grid, nullptr);
    RECT place{};
    ::GetWindowRect(grid, &place);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, 0);
    EXPECT_EQ(place.top, 73);
    EXPECT_EQ(place.right, client.right);
    EXPECT_EQ(place.bottom, client.bottom);
  }

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  EXPECT_EQ(exitCode, 0u);
}

INSTANTIATE_TEST_SUITE_P(ShowStates, StartUp,
                         ::testing::Values(WORD{SW_SHOWNORMAL}, WORD{SW_SHOWMAXIMIZED}, WORD{SW_SHOWMINNOACTIVE}),
                         [](const ::testing::TestParamInfo<WORD>& info) -> std::string {
                           switch (info.param) {
                             case SW_SHOWMAXIMIZED: return "Maximised";
                             case SW_SHOWMINNOACTIVE: return "Minimised";
                             default: return "Normal";
                           }
                         });

}  // namespace
}  // namespace spanwick
