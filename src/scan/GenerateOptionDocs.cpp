// spanwick-scan-option-docs: writes what comes from spanwick-scan's table of
// options (OptionDocs.h) to stdout, for the files kept in the source tree:
//   spanwick-scan-option-docs bash|zsh|fish   a shell's completion script
//   spanwick-scan-option-docs manual PAGE     PAGE with its OPTIONS section
// Not installed: the build's own tool.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "scan/OptionDocs.h"

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  std::string text;
  if (what == "bash" && argc == 2) {
    text = spanwick::scan::bashCompletion();
  } else if (what == "zsh" && argc == 2) {
    text = spanwick::scan::zshCompletion();
  } else if (what == "fish" && argc == 2) {
    text = spanwick::scan::fishCompletion();
  } else if (what == "manual" && argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::cerr << "spanwick-scan-option-docs: cannot read " << argv[2] << "\n";
      return 2;
    }
    std::ostringstream page;
    page << in.rdbuf();
    text = spanwick::scan::withManualOptions(page.str());
  } else {
    std::cerr << "Usage: spanwick-scan-option-docs bash|zsh|fish\n"
                 "       spanwick-scan-option-docs manual PAGE\n";
    return 2;
  }
  std::cout << text;
  std::cout.flush();
  return std::cout ? 0 : 2;
}
