#include <windows.h>

#include <atomic>

#include "platform/os/NarrowText.h"
#include "platform/os/UserFolders.h"
#include "platform/os/win32/Win32Volumes.h"
#include "platform/os/win32/WideText.h"
#include "scan/RowFormat.h"
#include "scan/Terminal.h"

namespace spanwick::scan {
namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second one is left to the system, which ends the process.
  if (g_interrupted.exchange(true)) return FALSE;
  return TRUE;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// A console takes UTF-16 as it is, unpaired surrogates included; a file or
// a pipe gets UTF-8.
bool writeAll(HANDLE handle, bool console, std::string_view text) {
  if (console) {
    const std::u16string wide = os::decodeNarrow(text);
    const wchar_t* data = reinterpret_cast<const wchar_t*>(wide.data());
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 16384));
      if (!::WriteConsoleW(handle, data, chunk, &written, nullptr) || written == 0) return false;
      data += written;
      left -= written;
    }
    return true;
  }
  const std::string bytes = strictUtf8(text);
  std::string_view rest(bytes);
  while (!rest.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
    if (!::WriteFile(handle, rest.data(), chunk, &written, nullptr) || written == 0) return false;
    rest.remove_prefix(written);
  }
  return true;
}

class Win32Host final : public Host {
 public:
  Win32Host()
      : out_(::GetStdHandle(STD_OUTPUT_HANDLE)),
        err_(::GetStdHandle(STD_ERROR_HANDLE)),
        outConsole_(isConsole(out_)),
        errConsole_(isConsole(err_)) {
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
  }
  os::FileSystem& fileSystem() override { return os::localFileSystem(); }
  os::Volumes& volumes() override { return os::localVolumes(); }
  std::string workingDirectory() override { return os::workingDirectory(); }
  std::string homeFolder() override { return os::homeFolder(); }
  bool writeOut(std::string_view text, int& error) override {
    ::SetLastError(ERROR_SUCCESS);
    if (writeAll(out_, outConsole_, text)) return true;
    // A write that took nothing without an error is a device that is full.
    const DWORD code = ::GetLastError();
    error = static_cast<int>(code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT);
    return false;
  }
  bool writeErr(std::string_view text) override { return writeAll(err_, errConsole_, text); }
  bool outIsTerminal() override { return outConsole_; }
  bool errIsTerminal() override { return errConsole_; }
  std::size_t errColumns() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(err_, &info) && info.srWindow.Right > info.srWindow.Left)
      return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    return 80;
  }
  // The console tells no character's width: the wide ones take two cells.
  CharColumns charColumns() override { return consoleColumns; }
  bool interrupted() override { return g_interrupted.load(std::memory_order_relaxed); }
  std::uint64_t milliseconds() override { return ::GetTickCount64(); }
  // Asked again by the full path: the file system adds the \\?\ form
  // itself, so no length stops it.
  std::string whyNotRead(const std::string&, const std::string& path) override {
    int code = 0;
    if (os::localFileSystem().openDirectory(path, code)) return "could not be opened during the search";
    return errorText(code);
  }
  std::string errorText(int code) override {
    return os::encodeNarrow(os::win32::systemMessage(static_cast<std::uint32_t>(code)));
  }
  bool isMissing(int code) override {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH ||
           code == ERROR_BAD_NET_NAME || code == ERROR_INVALID_DRIVE;
  }
  bool isNotADirectory(int code) override { return code == ERROR_DIRECTORY; }

 private:
  HANDLE out_;
  HANDLE err_;
  bool outConsole_;
  bool errConsole_;
};

}  // namespace

Host& systemHost() {
  static Win32Host host;
  return host;
}

}  // namespace spanwick::scan
