#pragma once
// spanwick-scan: the window's search from a terminal. The command line is
// read (Arguments.h), each folder made a full path by the typed-folder
// rules and checked, then walked by the same walk as the window's, in
// turn; each over-long path is written to stdout as it is found
// (RowFormat.h), each folder that cannot be read told on stderr.
//
// Exit status, as a linter's: 0 when nothing is too long, 1 when paths were
// listed, 2 on bad input, a write that failed, memory that ran out, or a
// result that is not complete (a folder not read, a listing that broke off,
// a mount point not entered), 130 after Ctrl+C (128 + the signal's number
// after SIGTERM or SIGHUP). A search that did not look everywhere never
// exits 0 or 1.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/Volumes.h"
#include "scan/RowFormat.h"

namespace spanwick::scan {

inline constexpr int kExitNoneFound = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitTrouble = 2;
inline constexpr int kExitInterrupted = 130;

// What the program needs of the process it runs in; the real one is
// Terminal.h's, tests give their own.
class Host {
 public:
  virtual ~Host() = default;
  virtual os::FileSystem& fileSystem() = 0;
  virtual os::Volumes& volumes() = 0;
  virtual std::string workingDirectory() = 0;
  virtual std::string homeFolder() = 0;
  // Writes narrow text; false when the stream refuses it, with the
  // system's error code in `error` (for errorText).
  virtual bool writeOut(std::string_view text, int& error) = 0;
  virtual bool writeErr(std::string_view text) = 0;
  virtual bool outIsTerminal() = 0;
  virtual bool errIsTerminal() = 0;
  // Width of the terminal behind stderr, in columns, and the columns each
  // character takes there.
  virtual std::size_t errColumns() = 0;
  virtual CharColumns charColumns() = 0;
  // Set by Ctrl+C (from a signal handler or the console's own thread), and
  // on POSIX by SIGTERM and SIGHUP.
  virtual bool interrupted() = 0;
  // The exit status once interrupted: 128 + the signal's number on POSIX,
  // 130 for Ctrl+C.
  virtual int interruptedStatus() { return kExitInterrupted; }
  // A monotonic clock in milliseconds, for pacing the progress line.
  virtual std::uint64_t milliseconds() = 0;
  // Why the directory `path` (the start `start` or a folder under it)
  // cannot be opened: the system's text for the error, asked again.
  virtual std::string whyNotRead(const std::string& start, const std::string& path) = 0;
  // The system's text for an error code an open gave, and whether that
  // code means the path does not exist, or is not a directory.
  virtual std::string errorText(int code) = 0;
  virtual bool isMissing(int code) = 0;
  virtual bool isNotADirectory(int code) = 0;
};

// The line break of every line written.
#ifdef _WIN32
inline constexpr std::string_view kLineBreak = "\r\n";
#else
inline constexpr std::string_view kLineBreak = "\n";
#endif

// Runs the program on `args` (without the program's name); returns the exit
// status.
int runScan(const std::vector<std::string>& args, Host& host);

std::string helpText();
std::string versionText();

}  // namespace spanwick::scan
