#pragma once
// Volumes on Windows: the drive letters of GetLogicalDriveStringsW, their
// kind from GetDriveTypeW, their label from GetVolumeInformationW and their
// size from GetDiskFreeSpaceExW.
//
// A size query on a network drive whose server is gone can block for a long
// time: the sizes are asked through SizeQueries, each on a thread of its own
// and waited for until a deadline.
//
// Not thread-safe: one thread asks (the user-interface thread).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/SizeQueries.h"
#include "platform/os/Volumes.h"

namespace spanwick::os::win32 {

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

class Win32Volumes final : public Volumes {
 public:
  // Called on a thread of its own, possibly after this object is gone: it
  // must own whatever it uses.
  using SizeQuery = SizeQueries::Query;

  Win32Volumes(SizeQuery sizeQuery, std::chrono::milliseconds deadline, QueryClock& clock);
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
  SizeQueries sizes_;
};

}  // namespace spanwick::os::win32
