// The real beep, without the test seam, on a machine where no sound can be
// played: every call returns to the walk, and every beep rings the window
// system's bell instead.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <stdlib.h>

#include "platform/widgets/Application.h"

namespace spanwick {
namespace {

using widgets::Application;

TEST(AlertSound, WithNoSoundDeviceEveryBeepReturnsAndRingsTheBell) {
  // A sound driver that does not exist: libcanberra can open nothing, as on
  // a machine without a sound device or server.
  ::setenv("CANBERRA_DRIVER", "spanwick-no-such-driver", 1);
  Application::setSeam(nullptr);
  const auto asked = Application::beepsRequested();
  const auto bells = Application::beepsRungAsBell();

  // A cancelled deep walk beeps once per level, one right after another.
  constexpr int kLevels = 200;
  for (int level = 0; level < kLevels; ++level) Application::beep();
  EXPECT_EQ(Application::beepsRequested(), asked + kLevels);

  QElapsedTimer patience;
  patience.start();
  while (Application::beepsHandled() < asked + kLevels && patience.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(Application::beepsHandled(), asked + kLevels);
  EXPECT_EQ(Application::beepsRungAsBell(), bells + kLevels);
  QCoreApplication::processEvents();  // the bells themselves, queued to this thread
}

}  // namespace
}  // namespace spanwick
