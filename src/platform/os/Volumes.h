#pragma once
// Volumes and mount points: what stands for drive letters on a system that
// has none. A drive is a mounted file system a user would call a drive; its
// root path is its mount point.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace spanwick::os {

enum class DriveKind {
  Unknown,    // the kind cannot be determined
  NoRootDir,  // no such root
  Removable,
  Fixed,
  Remote,
  CdRom,
  RamDisk,
};

// Critical-error mode of the process. On POSIX there is no system dialog
// asking for a medium, so there is nothing to switch; the call keeps its
// place so that a Win32 layer can set SEM_FAILCRITICALERRORS.
enum class ErrorMode : std::uint32_t { Default = 0, FailCriticalErrors = 1 };

class Volumes {
 public:
  virtual ~Volumes() = default;
  // Root paths of every drive, in a stable order (ascending mount point).
  // Returns nothing when the system's list cannot be read.
  virtual std::optional<std::vector<std::string>> logicalDriveRoots() = 0;
  virtual DriveKind driveType(const std::string& root) = 0;
  // Total bytes of the volume available to the calling user; nothing when
  // the query fails or does not answer in time.
  virtual std::optional<std::int64_t> totalBytes(const std::string& root) = 0;
  // Starts the size queries of all these roots at once, so that asking
  // totalBytes() of each of them afterwards waits no longer, in all, than
  // one query's deadline. A layer whose queries cannot hang has nothing to
  // start.
  virtual void startTotalBytes(const std::vector<std::string>& roots) { (void)roots; }
  // The volume's label; empty when it has none.
  virtual std::u16string volumeLabel(const std::string& root) = 0;
  // Sets the critical-error mode and returns the one in force before.
  virtual ErrorMode setErrorMode(ErrorMode mode) = 0;
};

// The volumes of this machine.
Volumes& localVolumes();

}  // namespace spanwick::os
