#pragma once
// The application object: title, event pump, message box, error report,
// beep, and the seams through which tests drive the window without a user.

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

class QWidget;

namespace spanwick::widgets {

// What tests put in place of the user: a seam sees every pump, and answers
// message boxes and error reports at once instead of showing them.
class UiSeam {
 public:
  virtual ~UiSeam() = default;
  // Called at every pump, before it dispatches; n counts from 1.
  virtual void onPump(std::uint64_t n) { (void)n; }
  virtual void onBeep() {}
  virtual void onMessage(const QString& text) { (void)text; }
  virtual void onErrorReport(const QString& text) { (void)text; }
  // The shell was asked to open `directory` (exact bytes), showing `item`.
  virtual void onShellOpen(const std::string& directory, const std::string& item) {
    (void)directory;
    (void)item;
  }
};

class Application {
 public:
  static void setTitle(const QString& title);
  static QString title();

  // The event pump: dispatches every event already waiting (input, painting,
  // timers, posted events) and returns at once; it never waits. The walk
  // calls it for every directory entry, so a call costs a clock read; the
  // window system is asked at most every kPumpIntervalMs.
  static void processMessages();
  static std::uint64_t pumpCount();
  // Pumps that reached the window system, and the longest gap between two.
  static std::uint64_t dispatchCount();
  static std::int64_t longestDispatchGapNs();
  static void resetPumpStatistics();

  // Modal box with the text, one OK button, no icon, the title as caption;
  // a carriage return starts a new line.
  static void showMessage(const QString& text);
  // The error box: error icon, one OK button, the title as caption, and the
  // message with a full stop appended after a last character above ".".
  static void showErrorReport(const QString& message);
  static QString errorReportText(const QString& message);
  // The desktop's alert sound (the sound theme's bell), or the window
  // system's bell where no sound can be played. Returns at once: the sound
  // is started on a thread of its own.
  static void beep();
  // Beeps asked for without a seam, those the sound thread has dealt with,
  // and those of them that rang the window system's bell instead.
  static std::uint64_t beepsRequested();
  static std::uint64_t beepsHandled();
  static std::uint64_t beepsRungAsBell();

  // The window that owns every message box and error report: the first
  // form created, until it is destroyed. A box is modal to it, shown on top
  // of it and centred on it, even when another application is in front.
  static void setMainWindow(QWidget* window);
  static QWidget* mainWindow();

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

}  // namespace spanwick::widgets
