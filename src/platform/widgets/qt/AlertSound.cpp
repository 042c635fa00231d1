#include "platform/widgets/qt/AlertSound.h"

#include <QApplication>
#include <QMetaObject>

#include <canberra.h>
#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace spanwick::widgets::qt {
namespace {

// The desktop's alert sound: the sound theme's bell, played through
// libcanberra. Opening a sound device or a sound server can take a while,
// and the walk beeps once per level when it is cancelled, so beep() only
// counts a request; a thread of its own plays them. Where no sound can be
// played (no device, no server, no theme) the window system's bell rings
// instead, on the user-interface thread.
//
// libcanberra's ALSA backend goes through libasound, whose default error
// handler prints its reasons on stderr: eight lines for every sound asked
// for on a machine without a sound card. The failure still comes back to
// us as an error, and the bell rings; the lines tell the user nothing, so
// libasound, when the system has it, is given a handler that prints none.
// It is the library's one process-wide instance that canberra's backend
// loads later, so the handler holds for it too.
void ignoreSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}

void quietenSoundLibrary() {
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
  if (!alsa) return;  // no ALSA here: nothing of it to print; never closed
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
    set(&ignoreSoundLibraryError);
}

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
    quietenSoundLibrary();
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

void requestAlertSound() { AlertSound::instance().request(); }
std::uint64_t alertSoundsRequested() { return AlertSound::instance().requested(); }
std::uint64_t alertSoundsHandled() { return AlertSound::instance().handled(); }
std::uint64_t alertSoundsRungAsBell() { return AlertSound::instance().rungAsBell(); }

}  // namespace spanwick::widgets::qt
