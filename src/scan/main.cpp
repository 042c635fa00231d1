// spanwick-scan: the search from a terminal (Scan.h).

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "scan/RowFormat.h"
#include "scan/Scan.h"
#include "scan/Terminal.h"
#include "search/readahead/ReadAhead.h"

namespace {

// Readers the search stopped may still be in a call that a server does not
// answer (an open on a hard-mounted share whose server is gone): everything
// is written by now, and the process ends without waiting for that call.
// The folders it was still waiting for are named, so that whoever reads
// stderr knows which server did not answer.
int finish(int status) {
  if (!spanwick::ReadAhead::finishEndedWorkers()) {
    for (const std::string& path : spanwick::ReadAhead::stillWaitingFor())
      spanwick::scan::systemHost().writeErr("spanwick-scan: ended still waiting for " +
                                            spanwick::scan::oneLine(path) +
                                            std::string(spanwick::scan::kLineBreak));
    std::_Exit(status);
  }
  return status;
}

// runScan writes what it found when memory runs out during the search;
// this is for what is left (reading the command line, the start folders).
int run(const std::vector<std::string>& args) {
  try {
    return spanwick::scan::runScan(args, spanwick::scan::systemHost());
  } catch (const std::bad_alloc&) {
    spanwick::scan::systemHost().writeErr("spanwick-scan: out of memory\n");
    return spanwick::scan::kExitTrouble;
  }
}

}  // namespace

#ifdef _WIN32
#include "platform/os/win32/WideText.h"

// The command line as the system gives it, in UTF-16, so that any name
// arrives exactly.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(spanwick::os::win32::narrowOf(argv[i]));
  return finish(run(args));
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return finish(run(args));
}
#endif
