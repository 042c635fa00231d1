// The system refusing a timer (SetTimer returning 0, put in place here as
// it fails when no timer is left): enabling throws "Not enough timers
// available", the timer stays enabled without ticks, and in the window the
// error report shows it, where the search start or the path label's tick
// enabled the timer.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/widgets/Application.h"
#include "platform/widgets/Components.h"
#include "platform/widgets/win32/Peers.h"
#include "support/FormHarness.h"
#include "support/Win32Pump.h"

namespace spanwick {
namespace {

using test::dir;
using test::file;
using test::FormHarness;
using test::pumpFor;
using test::pumpUntil;
using test::utf8;
using Log = std::vector<std::string>;

UINT_PTR WINAPI refuseTimer(HWND, UINT_PTR, UINT, TIMERPROC) {
  ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

// SetTimer refuses while this lives.
struct TimersRefused {
  TimersRefused() { widgets::win32::setTimerFunction(refuseTimer); }
  ~TimersRefused() { widgets::win32::setTimerFunction(nullptr); }
};

TEST(TimerRefused, EnablingThrowsAndTheTimerStaysEnabledWithoutTicks) {
  widgets::TForm form;
  auto* timer = new widgets::TTimer(form);
  int ticks = 0;
  timer->onTimer = [&](widgets::TComponent*) { ++ticks; };
  timer->setInterval(10);
  {
    TimersRefused refused;
    try {
      timer->setEnabled(true);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Not enough timers available");
    }
    EXPECT_TRUE(timer->enabled());
    pumpFor(100);
    EXPECT_EQ(ticks, 0);
    // Setting the value it has asks the system for nothing.
    EXPECT_NO_THROW(timer->setEnabled(true));
  }
  // Once the system has timers again, a new interval starts one.
  timer->setInterval(20);
  EXPECT_TRUE(pumpUntil([&] { return ticks > 0; }));
}

TEST(TimerRefused, AtTheSearchStartTheErrorEndsTheCommandBeforeTheWalk) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {file("a-long-name")}));
  TForm1& f = h.create();
  {
    TimersRefused refused;
    h.search("1", "/t");
  }
  EXPECT_EQ(h.seam.log, Log{"error: Not enough timers available."});
  EXPECT_EQ(h.seam.pumps, 0u);  // no walk
  EXPECT_EQ(iRESULT_COUNT, 0);
  // The start stopped after enabling: the spinner stays up, the search
  // counts as running and no tick comes.
  EXPECT_TRUE(f.ImagePROGRESS->visible());
  EXPECT_TRUE(bSEARCH_RUNNING);
  EXPECT_TRUE(f.TimerPATH_INTERVAL->enabled());

  // The next search, with timers to be had, runs and ends idle.
  h.seam.log.clear();
  h.search("1", "/t");
  EXPECT_EQ(h.paths(), std::vector<std::string>{"/t/a-long-name"});
  EXPECT_EQ(h.seam.log.size(), 2u);  // beep, summary
  EXPECT_FALSE(f.ImagePROGRESS->visible());
  EXPECT_FALSE(bSEARCH_RUNNING);
  EXPECT_FALSE(f.TimerPATH_INTERVAL->enabled());
}

TEST(TimerRefused, AtTheEndOfATickTheLabelKeepsItsTextAndNoTickFollows) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {dir("sub", {file("x")}), file("y")}));
  TForm1& f = h.create();
  std::string shown, shownLater;
  bool stillEnabled = false;
  h.seam.atPump[4] = [&] {  // inside /t/sub; the first tick is due
    TimersRefused refused;
    EXPECT_TRUE(pumpUntil([&] { return !f.LabelPATH->caption().empty(); }));
    shown = utf8(f.LabelPATH->caption());
    stillEnabled = f.TimerPATH_INTERVAL->enabled();
    sCURRENT_PATH = "elsewhere";  // a tick would show this
    pumpFor(600);                 // more than one period of 400 ms
    shownLater = utf8(f.LabelPATH->caption());
  };
  h.search("255", "/t");
  EXPECT_EQ(test::fixturePath(shown), "/t/sub");
  EXPECT_EQ(shownLater, shown);
  EXPECT_TRUE(stillEnabled);
  EXPECT_EQ(h.seam.log,
            (Log{"error: Not enough timers available.", "beep",
                 "message: No Full File Names Greater than 255 Were Found"}));
  // The walk went on to its end, and the stop left the feedback idle.
  EXPECT_TRUE(f.LabelPATH->caption().empty());
  EXPECT_FALSE(f.TimerPATH_INTERVAL->enabled());
}

}  // namespace
}  // namespace spanwick
