#pragma once
// The application object: title, event loop and event pump, message box,
// error report, beep, and the seams through which tests drive the window
// without a user. The seams live here, above every backend, so the same
// window tests run on each toolkit.

#include <cstdint>
#include <exception>
#include <string>

#include "platform/widgets/Graphics.h"

namespace spanwick::widgets {

class TForm;

// What tests put in place of the user: a seam sees every pump, and answers
// message boxes and error reports at once instead of showing them.
class UiSeam {
 public:
  virtual ~UiSeam() = default;
  // Called at every pump, before it dispatches; n counts from 1.
  virtual void onPump(std::uint64_t n) { (void)n; }
  virtual void onBeep() {}
  virtual void onMessage(const std::u16string& text) { (void)text; }
  virtual void onErrorReport(const std::u16string& text) { (void)text; }
  // The shell was asked to open `directory` (exact bytes), showing `item`.
  virtual void onShellOpen(const std::string& directory, const std::string& item) {
    (void)directory;
    (void)item;
  }
  // Text put on the clipboard, narrow; false stands for a clipboard that
  // could not be had.
  virtual bool onClipboardText(const std::string& text) {
    (void)text;
    return true;
  }
};

class Application {
 public:
  // Whether there is a display to open windows on.
  static bool hasDisplay();
  // Sets up the toolkit; `programId` names the program to the desktop (its
  // desktop entry) and `iconResource` is the icon of every window.
  static void initialize(int& argc, char** argv, const char* programId, const char* iconResource);
  // The same for tests: windows stay off the user's screen where the
  // toolkit allows (Qt's offscreen platform unless another is asked for).
  static void initializeForTests(int& argc, char** argv);
  static void finalize();
  // The event loop: dispatches events until the main form has closed.
  static int run();
  // The whole desktop, all monitors together, in screen pixels.
  static TRect desktopRect();

  static void setTitle(const std::u16string& title);
  static std::u16string title();

  // The event pump: dispatches every event already waiting (input, painting,
  // timers, posted events) and returns at once; it never waits. The walk
  // calls it for every directory entry, so a call must cost little; a
  // backend asks the window system only every few milliseconds.
  static void processMessages();
  static std::uint64_t pumpCount();
  // Pumps that reached the window system, and the longest gap between two.
  static std::uint64_t dispatchCount();
  static std::int64_t longestDispatchGapNs();
  static void resetPumpStatistics();

  // Modal box with the text, one OK button, no icon, the title as caption;
  // a carriage return starts a new line.
  static void showMessage(const std::u16string& text);
  // The error box: error icon, one OK button, the title as caption, and the
  // message with a full stop appended after a last character above ".".
  static void showErrorReport(const std::u16string& message);
  static std::u16string errorReportText(const std::u16string& message);
  // The desktop's alert sound. Returns at once: a backend that needs time
  // to make the sound makes it elsewhere.
  static void beep();

  // Runs a handler behind the error boundary: an exception that leaves it
  // ends the handler and is shown by the error report; nothing crosses the
  // event loop.
  template <class Handler>
  static void guarded(Handler&& handler) noexcept {
    try {
      handler();
    } catch (...) {
      reportCurrentException();
    }
  }
  static void reportCurrentException() noexcept;

  static void setSeam(UiSeam* seam);
  static UiSeam* seam();

  static constexpr int kPumpIntervalMs = 4;
};

// Asks the desktop to show the folder `directoryBytes` in its file browser,
// `itemBytes` (an entry in it) selected where the browser can, with `owner`
// as the owner of anything the desktop shows. Does not wait and shows no
// error; an empty or relative folder opens nothing. With a test seam in
// place, only the seam hears of the request, empty or not.
void openContainingFolder(TForm& owner, const std::string& directoryBytes,
                          const std::string& itemBytes);

}  // namespace spanwick::widgets
