// The application object's Win32 side: the message loop and the event
// pump, the boxes, the beep and the folder opening.

#include "platform/widgets/Application.h"

#include "platform/widgets/win32/Peers.h"

#include <objbase.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <string>

#include "platform/os/NarrowText.h"
#include "platform/widgets/Backend.h"
#include "platform/widgets/win32/Peers.h"

namespace spanwick::widgets {
namespace {

std::uint64_t g_dispatches = 0;
std::int64_t g_lastDispatchNs = 0;
std::int64_t g_longestGapNs = 0;
bool g_quit = false;
int g_exitCode = 0;
bool g_comStarted = false;

// steady_clock is QueryPerformanceCounter here: a read costs tens of
// nanoseconds, far less than asking the window system whether anything
// waits, which the pump does only every few milliseconds.
std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr std::int64_t kPumpIntervalNs = std::int64_t{Application::kPumpIntervalMs} * 1000000;

// Keyboard navigation between the form's controls (Tab, and the whole text
// of an edit box selected when Tab brings the focus to it) is the dialog
// manager's; the grid asks for the arrows and characters itself.
void dispatch(MSG& msg) {
  const HWND main = win32::mainWindow();
  if (main && (msg.message == WM_KEYDOWN || msg.message == WM_CHAR || msg.message == WM_SYSCHAR ||
               msg.message == WM_SYSKEYDOWN) &&
      ::IsChild(main, msg.hwnd) && ::IsDialogMessageW(main, &msg))
    return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

// Everything waiting, and nothing more. WM_QUIT ends the event loop, not
// the pump: it is remembered for run().
void dispatchWaiting() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      g_quit = true;
      g_exitCode = static_cast<int>(msg.wParam);
      continue;
    }
    dispatch(msg);
  }
}

// A lone carriage return starts a new line as "\r\n" does.
std::wstring boxText(const std::u16string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(static_cast<wchar_t>(text[i]));
    if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')) out.push_back(L'\n');
  }
  return out;
}

}  // namespace

bool Application::hasDisplay() { return true; }

void Application::initialize(int&, char**, const char*, const char*) {
  // The shell's folder opening needs COM on this thread, in a
  // single-threaded apartment like every window thread.
  g_comStarted = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  g_quit = false;
}

void Application::initializeForTests(int& argc, char** argv) {
  initialize(argc, argv, "spanwick", "MAINICON");
}

void Application::finalize() {
  if (g_comStarted) ::CoUninitialize();
  g_comStarted = false;
}

int Application::run() {
  MSG msg;
  while (!g_quit) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      g_exitCode = static_cast<int>(msg.wParam);
      break;
    }
    if (got < 0) break;
    dispatch(msg);
  }
  g_quit = false;
  return g_exitCode;
}

TRect Application::desktopRect() {
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  return TRect{win32::toLayout(left), win32::toLayout(top),
               win32::toLayout(left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN)),
               win32::toLayout(top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN))};
}

std::uint64_t Application::dispatchCount() { return g_dispatches; }
std::int64_t Application::longestDispatchGapNs() { return g_longestGapNs; }

void Application::resetPumpStatistics() {
  g_dispatches = 0;
  g_longestGapNs = 0;
  g_lastDispatchNs = 0;
}

namespace backend {

void pumpEvents() {
  const std::int64_t now = nowNs();
  if (now - g_lastDispatchNs < kPumpIntervalNs) return;
  if (g_dispatches > 0 && now - g_lastDispatchNs > g_longestGapNs) g_longestGapNs = now - g_lastDispatchNs;
  ++g_dispatches;
  dispatchWaiting();
  g_lastDispatchNs = nowNs();
}

void showBox(BoxKind kind, const std::u16string& title, const std::u16string& text) {
  // Owned by the main window, not whichever is active: after a long search
  // the user is often in another program, and an unowned box can open
  // behind it.
  const std::wstring caption = win32::wide(title);
  ::MessageBoxW(win32::mainWindow(), boxText(text).c_str(), caption.c_str(),
                MB_OK | (kind == BoxKind::Error ? MB_ICONERROR : 0));
}

void beep() { ::MessageBeep(MB_OK); }

namespace {

struct ItemList {
  ~ItemList() { ::CoTaskMemFree(list); }
  PIDLIST_ABSOLUTE list = nullptr;
};

bool isFullPath(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         path.starts_with(L"\\\\") || path.starts_with(L"//");
}

// The shell's parser takes a path beyond MAX_PATH in its extended form.
std::wstring parsable(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

bool parse(const std::wstring& path, ItemList& out) {
  SFGAOF attributes = 0;
  return SUCCEEDED(::SHParseDisplayName(parsable(path).c_str(), nullptr, &out.list, 0, &attributes)) &&
         out.list;
}

}  // namespace

void openContainingFolder(TForm& owner, const std::string& directoryBytes, const std::string& itemBytes) {
  const std::u16string directory16 = os::decodeNarrow(directoryBytes);
  const std::wstring directory(directory16.begin(), directory16.end());
  if (!isFullPath(directory)) return;
  const std::u16string item16 = os::decodeNarrow(itemBytes);
  const std::wstring item(item16.begin(), item16.end());
  // Explorer opened on the folder with the item selected; no command line,
  // so nothing in a name is ever read as an option.
  ItemList folderList, itemList;
  if (parse(directory, folderList) && parse(item, itemList)) {
    PCUITEMID_CHILD child = ::ILFindLastID(itemList.list);
    if (SUCCEEDED(::SHOpenFolderAndSelectItems(folderList.list, 1, &child, 0))) return;
  }
  ::ShellExecuteW(owner.impl().hwnd, L"open", directory.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace backend
}  // namespace spanwick::widgets
