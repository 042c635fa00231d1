#pragma once
// What a user reads about spanwick-scan's options, written from the table
// of options (OptionTable.h): the help's list, the manual page's OPTIONS
// section and the completions of bash, zsh and fish. The manual page and
// the completion files in the source tree are these texts, written out by
// spanwick-scan-option-docs (GenerateOptionDocs.cpp) and checked by a test.

#include <string>
#include <string_view>

namespace spanwick::scan {

// The options as --help lists them, by category, each wrapped to 79
// columns, lines ending in "\n".
std::string helpOptions();

// The manual page's OPTIONS section in roff, from its ".SH OPTIONS" line
// to the end of its last entry.
std::string manualOptions();

// `page` (a manual page) with its OPTIONS section, up to the next ".SH",
// replaced by manualOptions(); `page` as it is when it has none.
std::string withManualOptions(std::string_view page);

// The completion scripts, each as its shell loads it.
std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();

}  // namespace spanwick::scan
