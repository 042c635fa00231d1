#pragma once
// The name a refused name is given: the nearest name the destination takes
// (RefusedNames.h), for the renaming plan to start from.
//
//   - each character the destination refuses, and each part that is not
//     UTF-8, becomes "_" ("Meeting 10:30.docx" -> "Meeting 10_30.docx");
//   - the dots and spaces at its end are dropped ("Draft." -> "Draft"),
//     and for SharePoint the spaces at its start; a name of nothing else
//     becomes "_";
//   - SharePoint's parts: "~$" at the start becomes "~_", "_vti_" becomes
//     "_vti-".
//
//   - a reserved device name (SharePoint: also COM0, LPT0) is given the
//     suffix "~2" where Windows reads the device, before the first dot
//     ("CON.tar.gz" -> "CON~2.tar.gz", "con .txt" -> "con~2.txt").
//
// What is left can still be refused as a whole: one of SharePoint's names
// (".lock", "desktop.ini", "forms" at the top), or the twin of another name
// of its folder. Such a name needs a suffix ("desktop~2.ini"), which the
// plan gives, as it gives any name that would meet another in its folder.
// Pure.

#include <string>
#include <string_view>

#include "ui/RefusedNames.h"

namespace spanwick::ui {

struct ValidName {
  std::string name;
  bool needsSuffix = false;
};

ValidName validName(std::string_view name, Destination destination, NamePlace place, bool wtf8);

}  // namespace spanwick::ui
