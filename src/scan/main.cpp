// spanwick-scan: the search from a terminal (Scan.h).

#include <string>
#include <vector>

#include "scan/Scan.h"
#include "scan/Terminal.h"

#ifdef _WIN32
#include "platform/os/win32/WideText.h"

// The command line as the system gives it, in UTF-16, so that any name
// arrives exactly.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(spanwick::os::win32::narrowOf(argv[i]));
  return spanwick::scan::runScan(args, spanwick::scan::systemHost());
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return spanwick::scan::runScan(args, spanwick::scan::systemHost());
}
#endif
