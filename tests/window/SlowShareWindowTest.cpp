// The window over a share one folder of which never answers its open: the
// window's thread never makes that call (the workers do), so that its event
// pump runs while the walk waits; Cancel pressed then ends the wait and
// brings the summary; left alone, the folder is passed over after the
// search's time allowed and counted among the folders not read.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/readahead/ReadAhead.h"
#include "support/FormHarness.h"
#include "support/HoldingGate.h"

namespace spanwick {
namespace {

using test::dir;
using test::file;
using test::FormHarness;
using Gate = test::HoldingGate;
using Log = std::vector<std::string>;


std::string found(int count) {
  return "message: Found " + std::to_string(count) +
         " Full File Names Greater than 1 Characters.\rDouble Click File to Open Directory and Shorten File "
         "Name.";
}

TEST(SlowShareWindow, CancelWhileTheWalkWaitsForAFolderBringsTheSummary) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {dir("a", {file("f")}), dir("silent", {file("x")}), file("h")}));
  h.fs.slowToList = true;
  Gate gate;
  h.fs.beforeOpen = [&](const std::string& name) {
    if (name == "silent") gate.wait();
  };
  TForm1& f = h.create();
  // The pump runs while the walk waits: Cancel can be pressed.
  bool pressed = false;
  h.seam.everyPump = [&](std::uint64_t) {
    if (!pressed && gate.entered() && sCURRENT_PATH.ends_with("silent")) {
      pressed = true;
      f.ButtonCANCEL->click();
    }
  };
  h.search("1", "/t");
  gate.open();
  ReadAhead::finishStoppedWorkers();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(h.paths(), (std::vector<std::string>{"/t/a/f", "/t/a", "/t/silent"}));
  // The level that sees the cancel (at h) beeps, then the command's own.
  EXPECT_EQ(h.seam.log, (Log{"beep", "beep", found(3)}));
  EXPECT_TRUE(arrFOLDERS_NOT_READ.empty());
}

TEST(SlowShareWindow, AFolderThatDoesNotAnswerIsCountedAmongThoseNotRead) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {dir("a", {file("f")}), dir("silent", {file("x")}), file("h")}));
  h.fs.slowToList = true;
  Gate gate;
  h.fs.beforeOpen = [&](const std::string& name) {
    if (name == "silent") gate.wait();
  };
  TForm1& f = h.create();
  // The search's clock, scripted: a minute passes at each pump while the
  // walk waits for that folder's open.
  std::atomic<std::int64_t> now{0};
  f.searchOptions.clock = [&now] { return now.load(); };
  f.searchOptions.waitPeriod = std::chrono::milliseconds(1);
  h.seam.everyPump = [&](std::uint64_t) {
    if (gate.entered() && sCURRENT_PATH.ends_with("silent")) now += 60'000'000'000;
  };
  h.search("1", "/t");
  gate.open();
  ReadAhead::finishStoppedWorkers();
  EXPECT_EQ(h.paths(), (std::vector<std::string>{"/t/a/f", "/t/a", "/t/silent", "/t/h"}));
  ASSERT_EQ(arrFOLDERS_NOT_READ.size(), 1u);
  EXPECT_EQ(test::fixturePath(arrFOLDERS_NOT_READ[0]), "/t/silent");
  EXPECT_EQ(h.seam.messages(), (Log{found(4) + "\r1 folder could not be read."}));
}

// The typed folder itself on a share that does not answer: its check is
// asked aside, the window's pump runs meanwhile; Cancel ends the wait with
// nothing searched, and the search's time allowed counts the folder as one
// not read.
TEST(SlowShareWindow, ATypedFolderThatDoesNotAnswerHoldsNothing) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "Cancel pressed" : "time allowed passed");
    FormHarness h;
    h.mountTyped("/t", dir("t", {file("a")}));
    Gate gate;
    h.fs.beforeIsDirectory = [&](const std::string&) { gate.wait(); };
    TForm1& f = h.create();
    f.searchOptions.waitPeriod = std::chrono::milliseconds(1);
    if (!cancel) f.searchOptions.answerTimeoutNs = 1;
    bool pumped = false;
    h.seam.everyPump = [&](std::uint64_t) {
      if (!gate.entered()) return;
      pumped = true;
      if (cancel) f.ButtonCANCEL->click();
    };
    h.search("1", "/t");
    gate.open();
    // The question's thread is left behind, never waited for: here it is,
    // before the file system goes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (h.fs.isDirectoryAnswers() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(pumped || !cancel) << "the window's pump ran while the check waited";
    EXPECT_TRUE(h.paths().empty());
    if (cancel) {
      EXPECT_TRUE(arrFOLDERS_NOT_READ.empty());
      EXPECT_EQ(h.seam.messages(), (Log{"message: No Full File Names Greater than 1 Were Found"}));
    } else {
      ASSERT_EQ(arrFOLDERS_NOT_READ.size(), 1u);
      EXPECT_EQ(test::fixturePath(arrFOLDERS_NOT_READ[0]), "/t");
      EXPECT_EQ(h.seam.messages(),
                (Log{"message: No Full File Names Greater than 1 Were Found\r1 folder could not be read."}));
    }
  }
}

}  // namespace
}  // namespace spanwick
