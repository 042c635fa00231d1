#pragma once
// Opening a folder in the desktop's file browser. Paths go to the desktop as
// file URLs built from their exact bytes, never through a command line, so
// no character of a path can change what is run.

#include <QUrl>

#include <string>
#include <string_view>

class QWidget;

namespace spanwick::widgets::qt {

// The file URL of an absolute path, every byte outside the unreserved set
// and "/" percent-encoded, so a name that is not valid UTF-8 is kept
// exactly. Invalid for a path that does not begin with "/".
QUrl fileUrl(std::string_view pathBytes);

// What the user is told when nothing on the desktop opens folders.
std::u16string noFolderOpenerMessage(const std::u16string& folder);

// Asks the desktop to show `directoryBytes`, with `itemBytes` (an entry in
// it) selected where a file browser offers org.freedesktop.FileManager1 on
// the session bus, else by opening the folder's URL with xdg-open. Does not
// wait for the browser. Where no program opens folders (no xdg-open and
// nothing of the platform's, or xdg-open finds no way), the folder is gone,
// or the opener fails, a message box says so once the opener has answered,
// as a shell shows its own; anything else is the browser's to tell. An
// empty or relative directory opens nothing.
void openContainingFolder(QWidget* owner, const std::string& directoryBytes,
                          const std::string& itemBytes);

}  // namespace spanwick::widgets::qt
