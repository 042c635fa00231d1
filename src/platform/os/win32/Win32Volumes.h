#pragma once
// Volumes on Windows: the drive letters of GetLogicalDriveStringsW, their
// kind from GetDriveTypeW, their label from GetVolumeInformationW and their
// size from GetDiskFreeSpaceExW.
//
// A size query on a network drive whose server is gone can block for a long
// time. Each size query therefore runs on a thread of its own and is waited
// for until a deadline, after which it counts as failed; startTotalBytes()
// gives the queries of one catalogue a single shared deadline. A query that
// has not answered keeps its thread until the system lets go of it; asking
// again for the same root waits on that query instead of starting another.
//
// Not thread-safe: one thread asks (the user-interface thread).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Volumes.h"

namespace spanwick::os::win32 {

// How long the size queries of the whole catalogue may take together.
inline constexpr std::chrono::milliseconds kSizeDeadline{300};

// The roots of a drive list as GetLogicalDriveStringsW leaves it in `buffer`
// (root, NUL, root, NUL, ..., NUL) given its result `written` for a buffer of
// `capacity` units. Nothing when the call failed (0); an error carrying the
// system's text for ERROR_NOT_ENOUGH_MEMORY (14) when the list needs more than
// the capacity.
std::optional<std::vector<std::string>> parseDriveStrings(std::u16string_view buffer,
                                                          std::uint32_t written,
                                                          std::uint32_t capacity);

// The system's message for a Win32 error code, without its trailing line
// break and full stop.
std::u16string systemMessage(std::uint32_t code);

// GetDiskFreeSpaceExW's total bytes available to the calling user (a quota
// included); nothing when it fails. May block as long as the volume does.
std::optional<std::int64_t> diskTotalBytes(const std::string& root);

// The time the deadline is counted in. Tests give a clock they move by hand.
class DeadlineClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~DeadlineClock() = default;
  virtual time_point now() = 0;
  // Waits on `answered` until notified or until `deadline` may have passed
  // by this clock; the caller looks again either way.
  virtual void waitUntil(std::condition_variable& answered, std::unique_lock<std::mutex>& lock,
                         time_point deadline) = 0;
};

// The steady clock of the process.
DeadlineClock& steadyClock();

class Win32Volumes final : public Volumes {
 public:
  // Called on a thread of its own, possibly after this object is gone: it
  // must own whatever it uses.
  using SizeQuery = std::function<std::optional<std::int64_t>(const std::string& root)>;

  Win32Volumes(SizeQuery sizeQuery, std::chrono::milliseconds deadline, DeadlineClock& clock);
  ~Win32Volumes() override;

  // "A:\", "C:\", ... in the system's order (ascending letter).
  std::optional<std::vector<std::string>> logicalDriveRoots() override;
  DriveKind driveType(const std::string& root) override;
  std::optional<std::int64_t> totalBytes(const std::string& root) override;
  void startTotalBytes(const std::vector<std::string>& roots) override;
  // The label as GetVolumeInformationW reads it into 261 units; empty when
  // the volume has none or cannot be read.
  std::u16string volumeLabel(const std::string& root) override;
  ErrorMode setErrorMode(ErrorMode mode) override;

 private:
  struct Query;
  std::shared_ptr<Query> start(const std::string& root);

  SizeQuery sizeQuery_;
  std::chrono::milliseconds deadline_;
  DeadlineClock& clock_;
  std::map<std::string, std::shared_ptr<Query>> pending_;
};

}  // namespace spanwick::os::win32
