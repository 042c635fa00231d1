// The real beep, without the test seam, on a machine where no sound can be
// played: every call returns to the walk, and every beep rings the window
// system's bell instead.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <stdlib.h>

#include "platform/widgets/Application.h"
#include "platform/widgets/qt/AlertSound.h"

namespace spanwick {
namespace {

using widgets::Application;

TEST(AlertSound, WithNoSoundDeviceEveryBeepReturnsAndRingsTheBell) {
  // A sound driver that does not exist: libcanberra can open nothing, as on
  // a machine without a sound device or server.
  ::setenv("CANBERRA_DRIVER", "spanwick-no-such-driver", 1);
  Application::setSeam(nullptr);
  const auto asked = widgets::qt::alertSoundsRequested();
  const auto bells = widgets::qt::alertSoundsRungAsBell();

  // A cancelled deep walk beeps once per level, one right after another.
  constexpr int kLevels = 200;
  for (int level = 0; level < kLevels; ++level) Application::beep();
  EXPECT_EQ(widgets::qt::alertSoundsRequested(), asked + kLevels);

  QElapsedTimer patience;
  patience.start();
  while (widgets::qt::alertSoundsHandled() < asked + kLevels && patience.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(widgets::qt::alertSoundsHandled(), asked + kLevels);
  EXPECT_EQ(widgets::qt::alertSoundsRungAsBell(), bells + kLevels);
  QCoreApplication::processEvents();  // the bells themselves, queued to this thread
}

}  // namespace
}  // namespace spanwick
