#include "platform/widgets/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <canberra.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace spanwick::widgets {
namespace {

QString g_title;
UiSeam* g_seam = nullptr;
std::uint64_t g_pumps = 0;
std::uint64_t g_dispatches = 0;
std::int64_t g_lastDispatchNs = 0;
std::int64_t g_lastDispatchCoarseNs = 0;
std::int64_t g_longestGapNs = 0;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The same clock as nowNs() at the resolution of the system tick (1 to
// 4 ms): a read costs a quarter of a precise one, and the pump reads it at
// every directory entry.
std::int64_t coarseNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// How far the coarse clock must move before the pump asks the window system
// again: the interval plus one tick, since two coarse readings one tick
// apart may stand almost no time apart.
std::int64_t coarseIntervalNs() {
  timespec tick{};
  clock_getres(CLOCK_MONOTONIC_COARSE, &tick);
  return std::int64_t{Application::kPumpIntervalMs} * 1000000 + std::int64_t{tick.tv_sec} * 1000000000 +
         tick.tv_nsec;
}

const std::int64_t g_coarseIntervalNs = coarseIntervalNs();

QPointer<QWidget> g_mainWindow;

// The main window, not whichever window is active: after a long search the
// user is often in another application, and a box without an owner can
// open behind it.
QWidget* ownerWindow() {
  if (g_mainWindow) return g_mainWindow;
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  return owner;
}

// A carriage return starts a new line; the box shows the text as it is,
// never as markup.
void showBox(QMessageBox::Icon icon, const QString& text) {
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QChar(u'\r'), QChar(u'\n'));
  QMessageBox box(icon, g_title, shown, QMessageBox::Ok, ownerWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// The desktop's alert sound: the sound theme's bell, played through
// libcanberra. Opening a sound device or a sound server can take a while,
// and the walk beeps once per level when it is cancelled, so beep() only
// counts a request; a thread of its own plays them. Where no sound can be
// played (no device, no server, no theme) the window system's bell rings
// instead, on the user-interface thread.
class AlertSound {
 public:
  static AlertSound& instance() {
    // Never destroyed: the thread may still be inside the sound system at
    // exit.
    static AlertSound* sound = new AlertSound;
    return *sound;
  }

  void request() {
    {
      const std::lock_guard lock(mutex_);
      ++requested_;
      if (!started_) start();
    }
    wake_.notify_one();
  }

  std::uint64_t requested() {
    const std::lock_guard lock(mutex_);
    return requested_;
  }
  std::uint64_t handled() const { return handled_.load(); }
  std::uint64_t rungAsBell() const { return bells_.load(); }

 private:
  void start() {
    started_ = true;
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: this one rings the bell, the next tries again.
      started_ = false;
      ++played_;
      bellOnUiThread();
      ++handled_;
    }
  }

  void run() {
    ca_context* context = nullptr;
    if (ca_context_create(&context) == CA_SUCCESS) {
      ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Spanwick",
                              CA_PROP_APPLICATION_ID, "spanwick", nullptr);
    } else {
      context = nullptr;
    }
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return played_ < requested_; });
      ++played_;
      lock.unlock();
      const bool sounded =
          context && ca_context_play(context, 0, CA_PROP_EVENT_ID, "bell-window-system",
                                     CA_PROP_EVENT_DESCRIPTION, "Search finished", nullptr) ==
                         CA_SUCCESS;
      if (!sounded) bellOnUiThread();
      ++handled_;
      lock.lock();
    }
  }

  void bellOnUiThread() {
    ++bells_;
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool started_ = false;
  std::uint64_t requested_ = 0;
  std::uint64_t played_ = 0;
  std::atomic<std::uint64_t> handled_{0};
  std::atomic<std::uint64_t> bells_{0};
};

}  // namespace

void Application::setTitle(const QString& title) { g_title = title; }
QString Application::title() { return g_title; }

void Application::processMessages() {
  ++g_pumps;
  if (g_seam) g_seam->onPump(g_pumps);
  // Asking the window system costs a system call, more than the walk spends
  // on an entry; ask at most every few milliseconds, then dispatch
  // everything waiting. No one can tell that from "at the next entry".
  if (coarseNowNs() - g_lastDispatchCoarseNs < g_coarseIntervalNs) return;
  const std::int64_t gap = nowNs() - g_lastDispatchNs;
  if (g_dispatches > 0 && gap > g_longestGapNs) g_longestGapNs = gap;
  ++g_dispatches;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  g_lastDispatchNs = nowNs();
  g_lastDispatchCoarseNs = coarseNowNs();
}

std::uint64_t Application::pumpCount() { return g_pumps; }
std::uint64_t Application::dispatchCount() { return g_dispatches; }
std::int64_t Application::longestDispatchGapNs() { return g_longestGapNs; }

void Application::resetPumpStatistics() {
  g_dispatches = 0;
  g_longestGapNs = 0;
  g_lastDispatchNs = 0;
  g_lastDispatchCoarseNs = 0;
}

void Application::showMessage(const QString& text) {
  if (g_seam) {
    g_seam->onMessage(text);
    return;
  }
  showBox(QMessageBox::NoIcon, text);
}

QString Application::errorReportText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
  return message;
}

void Application::showErrorReport(const QString& message) {
  const QString text = errorReportText(message);
  if (g_seam) {
    g_seam->onErrorReport(text);
    return;
  }
  showBox(QMessageBox::Critical, text);
}

void Application::beep() {
  if (g_seam) {
    g_seam->onBeep();
    return;
  }
  AlertSound::instance().request();
}

std::uint64_t Application::beepsRequested() { return AlertSound::instance().requested(); }
std::uint64_t Application::beepsHandled() { return AlertSound::instance().handled(); }
std::uint64_t Application::beepsRungAsBell() { return AlertSound::instance().rungAsBell(); }

void Application::reportCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      showErrorReport(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
      showErrorReport(QString::fromUtf8(e.what()));
    } catch (...) {
      showErrorReport(QStringLiteral("Unknown error"));
    }
  } catch (...) {
    // The report itself failed; there is nothing left to tell the user with.
  }
}

void Application::setMainWindow(QWidget* window) { g_mainWindow = window; }
QWidget* Application::mainWindow() { return g_mainWindow; }

void Application::setSeam(UiSeam* seam) { g_seam = seam; }
UiSeam* Application::seam() { return g_seam; }

}  // namespace spanwick::widgets
