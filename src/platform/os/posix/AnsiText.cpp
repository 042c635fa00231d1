// ANSI text on POSIX: there is no ANSI code page; the narrow text (UTF-8, the
// locale's) stands in for it.

#include "platform/os/NarrowText.h"

namespace spanwick::os {

std::string encodeAnsi(std::u16string_view text) { return encodeNarrow(text); }
std::u16string decodeAnsi(std::string_view bytes) { return decodeNarrow(bytes); }
std::string ansiOfNarrow(std::string_view narrow) { return std::string(narrow); }
void assignAnsiOfNarrow(std::string& out, std::string_view narrow) { out.assign(narrow); }

}  // namespace spanwick::os
