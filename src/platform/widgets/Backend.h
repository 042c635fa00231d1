#pragma once
// What a toolkit backend provides beneath the shared parts of the
// component API: the calls that reach the window system once the seams have
// had their say. One backend is linked into the program (qt/ on Linux).

#include <string>

namespace spanwick::widgets {
class TForm;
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
void openContainingFolder(TForm& owner, const std::string& directoryBytes,
                          const std::string& itemBytes);

}  // namespace spanwick::widgets::backend
