#pragma once
// Windows' own rules for a single name, as its naming rules state them
// ("Naming Files, Paths, and Namespaces"): the device names it keeps for
// itself, and the characters it refuses. Pure; nothing here asks a system.

#include <string_view>

namespace spanwick::ui {

// One of Windows' reserved device names (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, and COM/LPT with the superscript digits ¹ ² ³), in any case,
// alone or before an extension ("con.txt", "CON.tar.gz"), spaces before the
// dot ignored ("con .txt"). `name` is UTF-8.
//
// COM0 and LPT0 are not among them: Windows' list stops at 1 (and its
// superscripts), and Windows opens "COM0" as a file. SharePoint and
// OneDrive refuse those two as well; that rule lives with theirs.
bool isReservedDeviceName(std::string_view name);

// A character Windows refuses in a name: " * : < > ? \ | and the control
// characters 1-31. NUL and / are refused too: neither can stand in a name a
// directory lists, but a name made up by a program can hold them.
bool isRefusedInWindowsName(char32_t c);

}  // namespace spanwick::ui
