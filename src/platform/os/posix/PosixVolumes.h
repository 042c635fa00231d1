#pragma once
// Volumes on Linux: the drives of the mount table (MountTable.h), their size
// from statvfs and their label from /dev/disk/by-label.
//
// The drive list and the kinds come from the mount table and sysfs alone,
// so the walk of all fixed drives can ask for them at any time without
// waiting on a file system. Only the size touches the mounted file system, and a dead
// network server makes statvfs block for minutes: the sizes are asked
// through SizeQueries, each on a thread of its own and waited for until a
// deadline.
//
// Not thread-safe: one thread asks (the user-interface thread).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/SizeQueries.h"
#include "platform/os/Volumes.h"
#include "platform/os/posix/MountTable.h"

namespace spanwick::os::posix {

// The size of the file system at `root`, as df shows it: all its blocks
// (f_blocks * f_frsize), the blocks kept for root included. statvfs knows no
// per-user quota. Nothing when statvfs fails. May block as long as the file
// system does.
std::optional<std::int64_t> statvfsTotalBytes(const std::string& root);

class PosixVolumes final : public Volumes {
 public:
  // The mounts of the table, read afresh on each call; nothing when the
  // table cannot be read.
  using MountTableSource = std::function<std::optional<std::vector<MountEntry>>()>;
  // Called on a thread of its own, possibly after this object is gone: it
  // must own whatever it uses.
  using SizeQuery = SizeQueries::Query;

  PosixVolumes(MountTableSource mountTable, std::unique_ptr<DeviceQueries> queries,
               SizeQuery sizeQuery, std::chrono::milliseconds deadline,
               QueryClock& clock = steadyQueryClock());
  ~PosixVolumes() override;

  // Reads the mount table afresh on each call.
  std::optional<std::vector<std::string>> logicalDriveRoots() override;
  // From the mount table as last read (read now if it never was); a root
  // that is not a drive's is NoRootDir.
  DriveKind driveType(const std::string& root) override;
  std::optional<std::int64_t> totalBytes(const std::string& root) override;
  void startTotalBytes(const std::vector<std::string>& roots) override;
  // Empty for a network drive, a RAM drive and a file system without label.
  std::u16string volumeLabel(const std::string& root) override;
  ErrorMode setErrorMode(ErrorMode mode) override;

 private:
  const MountedDrive* find(const std::string& root);

  MountTableSource mountTable_;
  std::unique_ptr<DeviceQueries> queries_;
  SizeQueries sizes_;
  std::optional<std::vector<MountedDrive>> drives_;
  ErrorMode errorMode_ = ErrorMode::Default;
};

}  // namespace spanwick::os::posix
