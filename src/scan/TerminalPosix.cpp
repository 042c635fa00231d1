#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cwchar>
#include <cstring>

#include "platform/os/Process.h"
#include "platform/os/UserFolders.h"
#include "scan/Terminal.h"

namespace spanwick::scan {
namespace {

static_assert(std::atomic<int>::is_always_lock_free);
// The first of SIGINT, SIGTERM and SIGHUP that came; 0 before.
std::atomic<int> g_interruptedBy{0};

extern "C" void onInterrupt(int signal) {
  int none = 0;
  g_interruptedBy.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

// What the terminal shows, as the C library's tables for the user's
// character set have it; a character they do not know is shown as a box or
// U+FFFD, one column.
int wcwidthColumns(char32_t c) {
  const int columns = ::wcwidth(static_cast<wchar_t>(c));
  return columns < 0 ? 1 : columns;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class PosixHost final : public Host {
 public:
  PosixHost() {
    os::raiseOpenFileLimit();
    // Only the character type: wcwidth needs the user's character set
    // (names are bytes; messages and numbers stay as they are). Without a
    // UTF-8 one, names are measured as UTF-8 still, as a terminal that
    // shows them readably decodes them.
    if (!::setlocale(LC_CTYPE, "") || std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0)
      ::setlocale(LC_CTYPE, "C.UTF-8");
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Reads and writes go on where they were; the walk looks at the flag
    // at its next entry. The second of each is the system's. SIGTERM
    // (timeout, systemd, a CI job cancelled) and SIGHUP (the terminal or
    // the SSH session gone) stop it as Ctrl+C does: whole lines, the count
    // of folders not read, 128 + the signal's number. One that was ignored
    // when the program started (nohup) stays ignored.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    for (const int signal : {SIGTERM, SIGHUP}) {
      struct sigaction present {};
      if (::sigaction(signal, nullptr, &present) == 0 && present.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &action, nullptr);
    }
  }
  os::FileSystem& fileSystem() override { return os::localFileSystem(); }
  os::Volumes& volumes() override { return os::localVolumes(); }
  std::string workingDirectory() override { return os::workingDirectory(); }
  std::string homeFolder() override { return os::homeFolder(); }
  bool writeOut(std::string_view text, int& error) override {
    if (writeAll(STDOUT_FILENO, text)) return true;
    error = errno;
    return false;
  }
  bool writeErr(std::string_view text) override { return writeAll(STDERR_FILENO, text); }
  bool outIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }
  bool errIsTerminal() override { return ::isatty(STDERR_FILENO) == 1; }
  std::size_t errColumns() override {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
  }
  CharColumns charColumns() override { return wcwidthColumns; }
  bool interrupted() override { return g_interruptedBy.load(std::memory_order_relaxed) != 0; }
  int interruptedStatus() override { return 128 + g_interruptedBy.load(std::memory_order_relaxed); }
  std::uint64_t milliseconds() override {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  // Down from the start, one folder at a time relative to the one above,
  // as the walk opened them: no depth is too deep for it.
  std::string whyNotRead(const std::string& start, const std::string& path) override {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(start.c_str(), kFlags);
    if (fd < 0) return errorText(errno);
    std::string_view rest(path);
    const std::string prefix = start.ends_with('/') ? start : start + "/";
    rest = rest.starts_with(prefix) ? rest.substr(prefix.size()) : std::string_view();
    while (!rest.empty()) {
      const std::size_t slash = rest.find('/');
      const std::string name(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      const int child = ::openat(fd, name.c_str(), kFlags | O_NOFOLLOW);
      const int error = errno;
      ::close(fd);
      if (child < 0) return errorText(error);
      fd = child;
    }
    ::close(fd);
    return "could not be opened during the search";
  }
  std::string errorText(int code) override { return std::strerror(code); }
  bool isMissing(int code) override { return code == ENOENT; }
  bool isNotADirectory(int code) override { return code == ENOTDIR; }
};

}  // namespace

Host& systemHost() {
  static PosixHost host;
  return host;
}

}  // namespace spanwick::scan
