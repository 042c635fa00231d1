#pragma once
// The names a destination refuses, one name at a time, and the words that
// tell each problem. Two destinations:
//
//   windows     a Windows disk or file server, by Windows' naming rules
//               ("Naming Files, Paths, and Namespaces"): the characters it
//               refuses, a name that ends with a dot or a space, a reserved
//               device name (WindowsNames.h); and a name that is not UTF-8,
//               which has no faithful Windows name at all
//   sharepoint  SharePoint in Microsoft 365 and OneDrive, by their
//               "Restrictions and limitations": all of the above, a name
//               that begins with a space, and their own list: ".lock",
//               "desktop.ini", "COM0", "LPT0" (also before an extension, as
//               the device names), "_vti_" anywhere in a name, a name that
//               begins with "~$", and a folder "forms" at a library's top
//
// Names are compared without regard to case (ASCII letters), as both
// destinations compare them. Two names of one folder that differ only in
// case are a problem of the folder, not of a name: CaseTwins.h.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spanwick::ui {

enum class Destination { Windows, SharePoint };

// "windows" or "sharepoint"; nothing for any other text.
std::optional<Destination> readDestination(std::string_view text);

struct NameProblems {
  std::vector<char32_t> refusedCharacters;  // each one once, in the order met
  bool beginsWithSpace = false;             // SharePoint
  bool endsWithDot = false;
  bool endsWithSpace = false;
  bool reservedName = false;
  bool notUtf8 = false;
  bool blockedOnSharePoint = false;

  bool any() const {
    return !refusedCharacters.empty() || beginsWithSpace || endsWithDot || endsWithSpace ||
           reservedName || notUtf8 || blockedOnSharePoint;
  }
};

// Where a name stands: whether it names a folder, and whether that folder
// is at the top of the tree searched (where SharePoint's library has its
// own "Forms" folder).
struct NamePlace {
  bool isFolder = false;
  bool atTop = false;
};

// What `destination` refuses in `name` (narrow text). With `wtf8` (narrow
// text on Windows), an unpaired surrogate is a name's own character, which
// a Windows destination takes and SharePoint, holding names as UTF-8, does
// not.
NameProblems nameProblems(std::string_view name, Destination destination, NamePlace place,
                          bool wtf8);

// The problems of one row, as the Problem column tells them, joined by
// "; ": "too long" first when `tooLong`, then `problems` in the order of
// NameProblems' members, "same name but for case as NAME" placed before
// "not valid UTF-8" when `caseTwinOf` is not empty. A refused character is
// told as `invalid character ":"`, a control character by its code point
// (`invalid character U+0009`).
std::string problemText(bool tooLong, const NameProblems& problems, std::string_view caseTwinOf);

}  // namespace spanwick::ui
