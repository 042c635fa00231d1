#pragma once
// spanwick.exe itself, started as a user starts it, for the tests that look
// at it from another process: where it is, its main window, and whether
// this is Wine.

#include <windows.h>

#include <string>

namespace spanwick::test {

// spanwick.exe beside the tests' folder: build\src\spanwick.exe for
// build\tests\spanwick_win32app_tests.exe.
inline std::wstring programPath() {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::wstring tests = self.substr(0, self.find_last_of(L"\\/"));
  return tests.substr(0, tests.find_last_of(L"\\/")) + L"\\src\\spanwick.exe";
}

namespace detail {

struct MainWindowSearch {
  DWORD process;
  HWND found;
};

inline BOOL CALLBACK findMainWindow(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<MainWindowSearch*>(data);
  DWORD process = 0;
  ::GetWindowThreadProcessId(hwnd, &process);
  wchar_t windowClass[64] = {};
  ::GetClassNameW(hwnd, windowClass, 64);
  if (process == search->process && std::wstring(windowClass) == L"SpanwickForm" && ::IsWindowVisible(hwnd)) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace detail

// The program's visible main window, waited for with a patience only a
// stalled machine needs.
inline HWND waitForMainWindow(DWORD process) {
  const ULONGLONG until = ::GetTickCount64() + 60000;
  detail::MainWindowSearch search{process, nullptr};
  while (!search.found && ::GetTickCount64() < until) {
    ::EnumWindows(detail::findMainWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) ::Sleep(50);
  }
  return search.found;
}

// Wine (not Windows) announces itself through ntdll.
inline bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// The process started from `commandLine`, ended (if it still runs) and its
// handles closed when this goes.
struct StartedProcess {
  PROCESS_INFORMATION info{};
  bool started = false;

  explicit StartedProcess(std::wstring commandLine, WORD show = SW_SHOWNORMAL) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show;
    started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info) != 0;
  }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  ~StartedProcess() {
    if (!started) return;
    if (::WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(info.hProcess, 1);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
  }
};

}  // namespace spanwick::test
