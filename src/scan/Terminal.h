#pragma once
// The process spanwick-scan runs in: the local file system and volumes,
// stdout and stderr as they are (terminal or console, file or pipe), and
// Ctrl+C. POSIX in TerminalPosix.cpp, Windows in TerminalWin32.cpp.

#include "scan/Scan.h"

namespace spanwick::scan {

// The host of this process. The first call catches Ctrl+C (SIGINT; on
// Windows, the console's Ctrl+C and Ctrl+Break): the walk stops at its next
// entry. A second Ctrl+C ends the process at once.
Host& systemHost();

}  // namespace spanwick::scan
