#pragma once
// Names as Windows compares them: without regard to case, each UTF-16 unit
// upcased on its own by the one table (NTFS keeps such a table on every
// volume, $UpCase; SMB shares and SharePoint compare the same way). So
// "Ä" and "ä" are one name, "ß" and "SS" are two, and a character outside
// the Basic Multilingual Plane is compared as it is.

#include <string>
#include <string_view>

namespace spanwick::ui {

// The uppercase of one character of the Basic Multilingual Plane, or the
// character itself.
char32_t windowsUpperCase(char32_t c);

// `name` (narrow text: UTF-8, on Windows WTF-8) with every character
// upcased: two names are one to Windows when their keys are equal. A part
// that is not well-formed UTF-8 is kept byte for byte, so that two names
// that differ there stay two.
std::string windowsCaseKey(std::string_view name);

}  // namespace spanwick::ui
