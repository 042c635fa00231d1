// The application object's Qt side: the toolkit's start and event loop, the
// event pump's dispatch, the boxes, the beep and the folder opening.

#include "platform/widgets/Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QSemaphore>
#include <QThreadPool>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/widgets/Backend.h"
#include "platform/widgets/qt/AlertSound.h"
#include "platform/widgets/qt/Controls.h"
#include "platform/widgets/qt/Image.h"
#include "platform/widgets/qt/Peers.h"
#include "platform/widgets/qt/Shell.h"

namespace spanwick::widgets {
namespace {

std::unique_ptr<QApplication> g_application;
int g_argc = 0;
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

// The main window, not whichever window is active: after a long search the
// user is often in another application, and a box without an owner can
// open behind it.
QWidget* ownerWindow() {
  if (QWidget* main = qt::mainWindow()) return main;
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  return owner;
}

// A carriage return starts a new line; the box shows the text as it is,
// never as markup.
void showQtBox(QMessageBox::Icon icon, const QString& title, const QString& text) {
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QChar(u'\r'), QChar(u'\n'));
  QMessageBox box(icon, title, shown, QMessageBox::Ok, ownerWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Whether a thread can be started now.
bool canStartThread() {
  try {
    std::thread([] {}).join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Qt's raster engine splits a large fill or an image's scaling into pieces
// for the global thread pool (sized by the cores the process may run on)
// and waits for every piece. A piece given to a thread the pool could not
// start is never done, and the window waits for ever: where the tasks a
// user may have are limited (ulimit -u, a cgroup's pids.max, systemd's
// TasksMax) and a search's read-ahead has taken what was left. So the
// painting threads are started here, while threads can be had, and kept
// for the program's life, and the pool is told to want no more than it
// has: it never has to start a thread again.
void startPaintingThreads() {
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setExpiryTimeout(-1);
  // A few are enough for one window's painting; more would only take
  // tasks from the read-ahead.
  const int wanted = std::clamp(pool->maxThreadCount(), 1, 4);
  struct Gate {
    QSemaphore running, release;
  };
  // Shared with the pieces, one of which may never run.
  const auto gate = std::make_shared<Gate>();
  int attempted = 0;
  while (attempted < wanted && canStartThread()) {
    // Each piece holds its thread until all are started, so that the pool
    // starts a new one for the next.
    pool->start([gate] {
      gate->running.release();
      gate->release.acquire();
    });
    ++attempted;
    // Not running after this long: the pool could not start its thread.
    if (!gate->running.tryAcquire(1, 10000)) break;
  }
  gate->release.release(attempted);
  // A thread that never started still counts as busy in the pool: with it
  // counted, the pool waits for the ones it has rather than start another.
  pool->setMaxThreadCount(std::max(attempted, 1));
}

}  // namespace

bool Application::hasDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

void Application::initialize(int& argc, char** argv, const char* programId, const char* iconResource) {
  // Qt keeps a reference to the count for the application's life.
  g_argc = argc;
  g_application = std::make_unique<QApplication>(g_argc, argv);
  startPaintingThreads();
  QGuiApplication::setDesktopFileName(QString::fromLatin1(programId));
  QApplication::setWindowIcon(qt::loadIconResource(QString::fromLatin1(iconResource)));
}

void Application::initializeForTests(int& argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  initialize(argc, argv, "spanwick", "MAINICON");
}

void Application::finalize() { g_application.reset(); }

int Application::run() { return QApplication::exec(); }

TRect Application::desktopRect() {
  return qt::toTRect(QGuiApplication::primaryScreen()->virtualGeometry());
}

std::uint64_t Application::dispatchCount() { return g_dispatches; }
std::int64_t Application::longestDispatchGapNs() { return g_longestGapNs; }

void Application::resetPumpStatistics() {
  g_dispatches = 0;
  g_longestGapNs = 0;
  g_lastDispatchNs = 0;
  g_lastDispatchCoarseNs = 0;
}

namespace backend {

void pumpEvents() {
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

void showBox(BoxKind kind, const std::u16string& title, const std::u16string& text) {
  showQtBox(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, qt::toQString(title),
          qt::toQString(text));
}

void beep() { qt::requestAlertSound(); }

void openContainingFolder(TForm& owner, const std::string& directoryBytes,
                          const std::string& itemBytes) {
  qt::openContainingFolder(owner.impl().widget, directoryBytes, itemBytes);
}

}  // namespace backend
}  // namespace spanwick::widgets
