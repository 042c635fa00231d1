// The spinner and the path label as a search drives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/FormHarness.h"

namespace spanwick {
namespace {

using test::dir;
using test::file;
using test::FormHarness;
using test::utf8;

// A folder holding n empty subdirectories: the walk closes n + 1
// enumerations.
test::FakeNode folderWith(int n) {
  std::vector<test::FakeNode> children;
  for (int i = 0; i < n; ++i) children.push_back(dir("d" + std::to_string(i)));
  return dir("t", children);
}

// The number of frames is 1 + (closes - 1) / 11 in whole numbers: 11 closes give 1 + 10 / 11 = 1,
// 12 give 2, and 34 give 1 + 33 / 11 = 4.
TEST(SearchProgress, FramesAtTheFirstCloseAndEveryEleventhAfter) {
  struct Case {
    int closes;
    int framesShown;
  };
  const Case cases[] = {{1, 1}, {11, 1}, {12, 2}, {22, 2}, {23, 3}, {34, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closes);
    FormHarness h;
    // The folder's own enumeration is closed too, hence one subdirectory fewer than the closes
    // wanted.
    h.mountTyped("/t", folderWith(c.closes - 1));
    TForm1& f = h.create();
    h.search("255", "/t");
    // iPROGRESS_BMP_NUMBER is the frame to show next and starts at 1, so it stands one past the
    // frames shown.
    EXPECT_EQ(iPROGRESS_BMP_NUMBER, 1 + c.framesShown);
    EXPECT_TRUE(f.ImagePROGRESS->hasPicture());
  }
}

// An empty folder gives one close for each search. Nine frames come of nine searches only because
// the count of closes starts afresh with a search while the frame number carries on.
TEST(SearchProgress, FramesGoOnAcrossSearchesAndWrapAfterTheEighth) {
  FormHarness h;
  h.mountTyped("/t", folderWith(0));
  h.create();
  for (int search = 1; search <= 9; ++search) h.search("255", "/t");
  EXPECT_EQ(iPROGRESS_BMP_NUMBER, 2);  // frames 1..8, then 1 again
}

TEST(SearchProgress, NoCloseNoFrame) {
  FormHarness h;
  // A folder that can't be read opens no enumeration, so there is none to close, and the frame
  // number stays at its starting value.
  h.mountTyped("/t", test::unreadable(dir("t")));
  TForm1& f = h.create();
  h.search("255", "/t");
  EXPECT_FALSE(f.ImagePROGRESS->hasPicture());
  EXPECT_EQ(iPROGRESS_BMP_NUMBER, 1);
}

TEST(SearchProgress, RunningDuringTheWalkIdleAfter) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {dir("inner", {file("x")})}));
  TForm1& f = h.create();
  // The values are taken inside the walk and checked after it. They start as false and 0, so the
  // test also fails if the hook never runs.
  bool visible = false, running = false, armed = false;
  int interval = 0;
  h.seam.atPump[1] = [&] {
    visible = f.ImagePROGRESS->visible();
    running = bSEARCH_RUNNING;
    armed = f.TimerPATH_INTERVAL->enabled();
    interval = f.TimerPATH_INTERVAL->interval();
  };
  h.search("255", "/t");
  EXPECT_TRUE(visible);
  EXPECT_TRUE(running);
  EXPECT_TRUE(armed);
  EXPECT_EQ(interval, 10);
  EXPECT_FALSE(f.ImagePROGRESS->visible());
  EXPECT_FALSE(bSEARCH_RUNNING);
  EXPECT_FALSE(f.TimerPATH_INTERVAL->enabled());
  EXPECT_TRUE(f.LabelPATH->caption().empty());
  EXPECT_TRUE(f.ImagePROGRESS->hasPicture());  // the last frame stays
}

TEST(SearchProgress, TickShowsTheDirectoryEnteredLastShortenedInTheMiddle) {
  FormHarness h;
  const std::string longName(100, 'n');
  h.mountTyped("/t", dir("t", {dir(longName, {file("x")}), dir("short", {file("y")})}));
  TForm1& f = h.create();
  std::vector<std::string> shown;
  h.seam.everyPump = [&](std::uint64_t) {
    // The tick handler is called directly, so the test doesn't wait for real time. While the
    // search runs, a tick leaves the timer on and sets its interval from the first 10 ms to 400.
    f.TimerPATH_INTERVALTimer(f.TimerPATH_INTERVAL);
    shown.push_back(utf8(f.LabelPATH->caption()));
    EXPECT_TRUE(f.TimerPATH_INTERVAL->enabled());
    EXPECT_EQ(f.TimerPATH_INTERVAL->interval(), 400);
  };
  h.search("255", "/t");
  const std::string full = test::typedPath("/t/" + longName);
  // The fixture path is 3 + 100 = 103 long, over 80, so it is shown as its first 40, five dots and
  // its last 40: 85 in all.
  const std::string cut = full.substr(0, 40) + "....." + full.substr(full.size() - 40);
  EXPECT_EQ(shown.front(), "");  // nothing entered yet in the first search
  // How many pumps fall inside the long directory is left open; it is enough that the shortened
  // path was shown at one of them.
  EXPECT_NE(std::find(shown.begin(), shown.end(), cut), shown.end());
  EXPECT_EQ(test::fixturePath(shown.back()), "/t/short");
}

// Where the ANSI code page is UTF-8 (here, and Windows under the program's
// manifest) a path of any script reaches the label whole; past 80 bytes it
// is cut by characters, so a text of fewer than 80 characters shows its
// middle on both sides of ".....".
TEST(SearchProgress, APathOfAnotherScriptReachesTheLabelAndIsCutByCharacters) {
  // The check encodes one Cyrillic letter: only a UTF-8 code page gives these two bytes.
  if (os::encodeAnsi(u"\u0414") != "\xD0\x94")
    GTEST_SKIP() << "the ANSI code page is a legacy one (Windows before 1903)";
  const std::u16string shortName = u"\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u044B";  // 9
  std::u16string longName;
  for (int i = 0; i < 5; ++i) longName += shortName;  // 45 characters, 90 bytes
  FormHarness h;
  h.mountTyped("/t", dir("t", {dir(utf8(shortName), {file("x")}), dir(utf8(longName), {file("y")})}));
  TForm1& f = h.create();
  std::vector<std::u16string> shown;
  h.seam.everyPump = [&](std::uint64_t) {
    f.TimerPATH_INTERVALTimer(f.TimerPATH_INTERVAL);
    shown.push_back(f.LabelPATH->caption());
  };
  h.search("255", "/t");
  const std::u16string root = test::u16(test::typedPath("/t")) + test::u16(std::string(1, os::kPathSeparator));
  const std::u16string whole = root + shortName;
  // With a root of three characters the path has 48 characters but 93 bytes. The byte count makes
  // it too long, while the halves are 40 characters each, so they overlap by 32 and the label text
  // is longer than the path itself.
  const std::u16string cut = (root + longName).substr(0, 40) + u"....." +
                             (root + longName).substr(root.size() + longName.size() - 40);
  EXPECT_NE(std::find(shown.begin(), shown.end(), whole), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), cut), shown.end());
}

TEST(SearchProgress, TickAfterTheStopEmptiesTheLabelAndStaysOff) {
  FormHarness h;
  h.mountTyped("/t", dir("t"));
  TForm1& f = h.create();
  h.search("255", "/t");
  // Stands for a tick that arrives late, when the search is over: it must not leave an old path on
  // the label or start the timer again.
  f.LabelPATH->setCaption(u"left over");
  f.TimerPATH_INTERVALTimer(f.TimerPATH_INTERVAL);
  EXPECT_TRUE(f.LabelPATH->caption().empty());
  EXPECT_FALSE(f.TimerPATH_INTERVAL->enabled());
}

TEST(SearchProgress, FirstTickComesThroughThePumpAfterTenMilliseconds) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {dir("sub", {file("x")})}));
  TForm1& f = h.create();
  using Clock = std::chrono::steady_clock;
  Clock::time_point start;
  auto elapsedMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  // If the hook never ran, -1 would fail the check for at least 10 ms.
  std::int64_t tickedAfter = -1;
  std::string shown;
  // The loop keeps pumping messages so that the real timer can fire. After 60 seconds it gives up
  // with an empty label, and the path check fails.
  h.seam.atPump[4] = [&] {  // inside /t/sub
    // A generous patience: a busy machine makes the tick late, never wrong.
    while (f.LabelPATH->caption().empty() && elapsedMs() < 60000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      widgets::Application::processMessages();
    }
    tickedAfter = elapsedMs();
    shown = utf8(f.LabelPATH->caption());
  };
  // Taken before the search arms the timer, so the measured time can't come out shorter than the
  // timer's 10 ms.
  start = Clock::now();
  h.search("255", "/t");
  EXPECT_EQ(test::fixturePath(shown), "/t/sub");
  EXPECT_GE(tickedAfter, 10);
  EXPECT_TRUE(f.LabelPATH->caption().empty());  // emptied by the stop
}

// The picture and the timer are shared by both searches, so the end of the inner one switches them
// off for the outer one too, which walks on without them.
TEST(SearchProgress, NestedSearchLeavesTheOuterWithoutFeedback) {
  FormHarness h;
  h.mountTyped("/t", dir("t", {file("a"), file("b"), file("c")}));
  h.mountTyped("/u", dir("u"));
  TForm1& f = h.create();
  // Both start as true, so the checks fail if the second hook is never reached.
  bool visibleAfterNested = true, armedAfterNested = true;
  h.seam.atPump[3] = [&] {
    f.ComboBoxSELECT_SEARCH_DIR->setText(test::u16(test::typedPath("/u")));
    f.ButtonFIND_FILE_NAME_LENGTH->click();
  };
  // Pumps are numbered through both searches: the inner one uses those between 3 and 6, and the
  // outer walk goes on at 6.
  h.seam.atPump[6] = [&] {  // the outer walk's next entry
    visibleAfterNested = f.ImagePROGRESS->visible();
    armedAfterNested = f.TimerPATH_INTERVAL->enabled();
  };
  h.search("255", "/t");
  EXPECT_FALSE(visibleAfterNested);
  EXPECT_FALSE(armedAfterNested);
}

}  // namespace
}  // namespace spanwick
