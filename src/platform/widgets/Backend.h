#pragma once
// What a toolkit backend provides beneath the shared parts of the
// component API: the calls that reach the window system once the seams have
// had their say. One backend is linked into the program (qt/ on Linux).

#include <string>
#include <string_view>

namespace spanwick::widgets {
class TControl;
class TForm;
class TPopupMenu;
}

namespace spanwick::widgets::backend {

// Dispatches every event already waiting, asking the window system at most
// every Application::kPumpIntervalMs; never waits.
void pumpEvents();
enum class BoxKind { Message, Error };
// The modal box, captioned `title`, its text shown as it is (never as
// markup); a carriage return starts a new line.
void showBox(BoxKind kind, const std::u16string& title, const std::u16string& text);
void beep();
// Shows `menu`'s entries as the toolkit's pop-up menu at (x, y) of
// `control`'s client area; the chosen entry's click() runs after the menu
// has closed.
void showPopupMenu(TPopupMenu& menu, TControl& control, int x, int y);

std::string_view clipboardLineBreak();
// `text` is narrow text.
bool setClipboardText(std::string text);
std::u16string clipboardText();

void openContainingFolder(TForm& owner, const std::string& directoryBytes,
                          const std::string& itemBytes);

}  // namespace spanwick::widgets::backend
