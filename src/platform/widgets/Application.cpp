#include "platform/widgets/Application.h"

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <new>
#include <stdexcept>

namespace spanwick::widgets {
namespace {

QString g_title;
UiSeam* g_seam = nullptr;
std::uint64_t g_pumps = 0;
std::uint64_t g_dispatches = 0;
std::int64_t g_lastDispatchNs = 0;
std::int64_t g_longestGapNs = 0;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QWidget* ownerWindow() {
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

}  // namespace

void Application::setTitle(const QString& title) { g_title = title; }
QString Application::title() { return g_title; }

void Application::processMessages() {
  ++g_pumps;
  if (g_seam) g_seam->onPump(g_pumps);
  // Asking the window system costs a system call, more than the walk spends
  // on an entry; ask at most every few milliseconds, then dispatch
  // everything waiting. No one can tell that from "at the next entry".
  const std::int64_t now = nowNs();
  const std::int64_t gap = now - g_lastDispatchNs;
  if (gap < std::int64_t{kPumpIntervalMs} * 1000000) return;
  if (g_dispatches > 0 && gap > g_longestGapNs) g_longestGapNs = gap;
  ++g_dispatches;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  g_lastDispatchNs = nowNs();
}

std::uint64_t Application::pumpCount() { return g_pumps; }
std::uint64_t Application::dispatchCount() { return g_dispatches; }
std::int64_t Application::longestDispatchGapNs() { return g_longestGapNs; }

void Application::resetPumpStatistics() {
  g_dispatches = 0;
  g_longestGapNs = 0;
  g_lastDispatchNs = 0;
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
  QApplication::beep();
}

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

void Application::setSeam(UiSeam* seam) { g_seam = seam; }
UiSeam* Application::seam() { return g_seam; }

}  // namespace spanwick::widgets
