// Drives as the Win32 layer reads them, and the shared deadline of the size
// queries proved with a clock the test moves.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "drives/DriveCatalogue.h"
#include "platform/os/NarrowText.h"
#include "platform/os/win32/Win32Volumes.h"

namespace spanwick {
namespace {

using os::DriveKind;
using os::win32::parseDriveStrings;
using os::win32::Win32Volumes;

TEST(Win32DriveList, ReadsTheRootsTheSystemWrote) {
  const std::u16string list(u"C:\\\0E:\\\0Z:\\\0\0", 13);
  EXPECT_EQ(parseDriveStrings(list, 12, 129), (std::vector<std::string>{"C:\\", "E:\\", "Z:\\"}));
  EXPECT_EQ(parseDriveStrings(std::u16string_view(u"\0", 1), 0, 129), std::nullopt)
      << "a failed call lists nothing";
  EXPECT_EQ(parseDriveStrings(u"", 0, 129), std::nullopt);
}

TEST(Win32DriveList, AListLongerThanTheBufferRaisesTheSystemsText) {
  try {
    parseDriveStrings(u"", 200, 129);
    FAIL() << "no error raised";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_EQ(message, os::encodeNarrow(os::win32::systemMessage(ERROR_NOT_ENOUGH_MEMORY)));
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.back(), '.');
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

TEST(Win32Volumes, DrivesAsTheSystemReportsThem) {
  os::Volumes& volumes = os::localVolumes();
  const auto roots = volumes.logicalDriveRoots();
  ASSERT_TRUE(roots);
  ASSERT_FALSE(roots->empty());
  char previous = 0;
  for (const std::string& root : *roots) {
    SCOPED_TRACE(root);
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root.substr(1), ":\\");
    EXPECT_GT(root[0], previous) << "ascending letters";
    previous = root[0];
  }
  // Windows and Wine both have the system drive C:, a fixed disk.
  ASSERT_NE(std::find(roots->begin(), roots->end(), "C:\\"), roots->end());
  EXPECT_EQ(volumes.driveType("C:\\"), DriveKind::Fixed);
  const auto size = volumes.totalBytes("C:\\");
  ASSERT_TRUE(size);
  EXPECT_GT(*size, 0);

  // A letter with no drive: no root, no size.
  char unused = 'Z';
  while (unused > 'A' && std::find(roots->begin(), roots->end(), std::string{unused, ':', '\\'}) !=
                             roots->end())
    --unused;
  const std::string none{unused, ':', '\\'};
  EXPECT_EQ(volumes.driveType(none), DriveKind::NoRootDir);
  EXPECT_EQ(volumes.totalBytes(none), std::nullopt);
  EXPECT_EQ(volumes.volumeLabel(none), u"");

  // The catalogue over this machine's drives: C: with its label as read.
  const auto entries = drives::buildDriveCatalogue(volumes, u".", [&](const std::string& root) {
    return volumes.volumeLabel(root);
  });
  const auto c = std::find_if(entries.begin(), entries.end(),
                              [](const drives::DriveEntry& e) { return e.root == "C:\\"; });
  ASSERT_NE(c, entries.end());
  const std::u16string head = u"C: " + volumes.volumeLabel("C:\\") + u",  Fixed Drive, ";
  EXPECT_EQ(c->text.substr(0, head.size()), head) << os::encodeNarrow(c->text);
}

TEST(Win32Volumes, ErrorModeIsSetAndTheFormerOneReturned) {
  os::Volumes& volumes = os::localVolumes();
  const os::ErrorMode before = volumes.setErrorMode(os::ErrorMode::FailCriticalErrors);
  EXPECT_TRUE(::GetErrorMode() & SEM_FAILCRITICALERRORS);
  EXPECT_EQ(volumes.setErrorMode(before), os::ErrorMode::FailCriticalErrors);
}

// A clock that stands still until the test moves it, or, once told to run,
// moves a millisecond at each wait. Counts the waits.
class HandClock : public os::win32::DeadlineClock {
 public:
  time_point now() override { return time_point(std::chrono::milliseconds(ms_.load())); }
  void waitUntil(std::condition_variable& answered, std::unique_lock<std::mutex>& lock,
                 time_point) override {
    ++waits;
    // Looks again soon, to see the hand moved; no bound on the time taken.
    answered.wait_for(lock, std::chrono::milliseconds(1));
    if (running) ++ms_;
  }
  void advance(std::chrono::milliseconds by) { ms_ += by.count(); }
  std::atomic<bool> running{false};
  std::atomic<int> waits{0};

 private:
  std::atomic<std::int64_t> ms_{1'000'000};
};

// A gate that a test opens once.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void release() {
    {
      const std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  }
};

TEST(Win32Volumes, ADriveThatNeverAnswersCostsTheCatalogueOneSharedDeadline) {
  HandClock clock;
  // The dead drive's query outlives the test: it owns what it uses.
  auto dead = std::make_shared<Gate>();
  auto asked = std::make_shared<std::atomic<int>>(0);
  const auto sizes = [=](const std::string& root) -> std::optional<std::int64_t> {
    if (root == "N:\\") {
      ++*asked;
      dead->wait();  // the server is gone
      return 1;
    }
    return root == "C:\\" ? 255'953'203'200 : 7'998'537'728;
  };
  Win32Volumes volumes(sizes, os::win32::kSizeDeadline, clock);
  volumes.startTotalBytes({"C:\\", "E:\\", "N:\\"});
  // The clock stands still: the drives that answer are waited for.
  EXPECT_EQ(volumes.totalBytes("C:\\"), 255'953'203'200);
  EXPECT_EQ(volumes.totalBytes("E:\\"), 7'998'537'728);

  // Once the deadline of the whole catalogue has passed, the dead drive is
  // given up at once: no deadline of its own is waited.
  clock.advance(os::win32::kSizeDeadline);
  clock.running = true;
  clock.waits = 0;
  EXPECT_EQ(volumes.totalBytes("N:\\"), std::nullopt);
  EXPECT_EQ(clock.waits.load(), 0);

  // Asked again, it is waited on for a deadline of its own, not asked anew.
  for (int tries = 0; tries < 60'000 && asked->load() == 0; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(volumes.totalBytes("N:\\"), std::nullopt);
  EXPECT_GE(clock.waits.load(), 1);
  EXPECT_EQ(asked->load(), 1);
  dead->release();
}

}  // namespace
}  // namespace spanwick
