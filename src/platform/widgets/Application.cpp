/*
 * Keeps the application's title, pump count and test seam in file-level state, and routes what the
 * user would see or hear. With a seam set, boxes, beeps and folder requests go to it and return at
 * once; otherwise the backend handles them.
 */
#include "platform/widgets/Application.h"

#include <new>
#include <stdexcept>

#include "platform/os/NarrowText.h"
#include "platform/widgets/Backend.h"

namespace spanwick::widgets {
namespace {

std::u16string g_title;
UiSeam* g_seam = nullptr;
std::uint64_t g_pumps = 0;

}  // namespace

void Application::setTitle(const std::u16string& title) { g_title = title; }
std::u16string Application::title() { return g_title; }

void Application::processMessages() {
  // Counted before the seam is told, so the first pump reports 1. Unlike the boxes, a pump still
  // reaches the backend when a seam is set.
  ++g_pumps;
  if (g_seam) g_seam->onPump(g_pumps);
  backend::pumpEvents();
}

std::uint64_t Application::pumpCount() { return g_pumps; }

void Application::showMessage(const std::u16string& text) {
  if (g_seam) {
    g_seam->onMessage(text);
    return;
  }
  backend::showBox(backend::BoxKind::Message, g_title, text);
}

std::u16string Application::errorReportText(const std::u16string& message) {
  // Compares character codes: "Disk full" gains a stop, while "Done." and "Stop!" stay as they
  // are, "!" sorting below ".".
  if (!message.empty() && message.back() > u'.') return message + u'.';
  return message;
}

void Application::showErrorReport(const std::u16string& message) {
  const std::u16string text = errorReportText(message);
  if (g_seam) {
    g_seam->onErrorReport(text);
    return;
  }
  backend::showBox(backend::BoxKind::Error, g_title, text);
}

void Application::beep() {
  if (g_seam) {
    g_seam->onBeep();
    return;
  }
  backend::beep();
}

void Application::reportCurrentException() noexcept {
  try {
    try {
      // Rethrows the exception being handled to learn its type, so this must run inside a catch
      // block, as in guarded; with none active the program terminates.
      throw;
    } catch (const std::bad_alloc&) {
      // Caught ahead of std::exception, its base class, which would otherwise take it.
      showErrorReport(u"Out of memory");
    } catch (const std::exception& e) {
      showErrorReport(os::decodeNarrow(e.what()));
    } catch (...) {
      showErrorReport(u"Unknown error");
    }
  } catch (...) {
    // The report itself failed; there is nothing left to tell the user with.
  }
}

void Application::setSeam(UiSeam* seam) { g_seam = seam; }
UiSeam* Application::seam() { return g_seam; }

void openContainingFolder(TForm& owner, const std::string& directoryBytes,
                          const std::string& itemBytes) {
  if (UiSeam* seam = Application::seam()) {
    seam->onShellOpen(directoryBytes, itemBytes);
    return;
  }
  backend::openContainingFolder(owner, directoryBytes, itemBytes);
}

}  // namespace spanwick::widgets
