#pragma once
// Volumes on Linux: the drives of the mount table (MountTable.h), their size
// from statvfs and their label from /dev/disk/by-label.
//
// The drive list and the kinds come from mountinfo and sysfs alone, so the
// walk of all fixed drives can ask for them at any time without waiting on
// a file system. Only the size touches the mounted file system, and a dead
// network server makes statvfs block for minutes: each size query therefore
// runs on a thread of its own and is waited for until a deadline, after
// which it counts as failed. A query that has not answered keeps its thread
// until the system lets go of it; asking again for the same root waits on
// that query instead of starting another.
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
#include <vector>

#include "platform/os/Volumes.h"
#include "platform/os/posix/MountTable.h"

namespace spanwick::os::posix {

// How long the size queries of the whole catalogue may take together.
inline constexpr std::chrono::milliseconds kSizeDeadline{300};

// The clock the size queries' deadlines are kept by; tests put one of their
// own in place, so that no test depends on how fast a thread is scheduled.
class QueryClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~QueryClock() = default;
  virtual TimePoint now() = 0;
  // With `lock` held on the query's mutex: waits on `answered` until
  // `done()` holds or the clock reaches `deadline`; returns done().
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& answered,
                         TimePoint deadline, const std::function<bool()>& done) = 0;
};

// The steady clock of the system.
QueryClock& steadyQueryClock();

// The size of the file system at `root`, as df shows it: all its blocks
// (f_blocks * f_frsize), the blocks kept for root included. statvfs knows no
// per-user quota. Nothing when statvfs fails. May block as long as the file
// system does.
std::optional<std::int64_t> statvfsTotalBytes(const std::string& root);

class PosixVolumes final : public Volumes {
 public:
  using MountInfoSource = std::function<std::optional<std::string>()>;
  // Called on a thread of its own, possibly after this object is gone: it
  // must own whatever it uses.
  using SizeQuery = std::function<std::optional<std::int64_t>(const std::string& root)>;

  PosixVolumes(MountInfoSource mountInfo, std::unique_ptr<DeviceQueries> queries,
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
  struct Query;

  const MountedDrive* find(const std::string& root);
  std::shared_ptr<Query> start(const std::string& root);

  MountInfoSource mountInfo_;
  std::unique_ptr<DeviceQueries> queries_;
  SizeQuery sizeQuery_;
  std::chrono::milliseconds deadline_;
  QueryClock& clock_;
  std::optional<std::vector<MountedDrive>> drives_;
  std::map<std::string, std::shared_ptr<Query>> pending_;
  ErrorMode errorMode_ = ErrorMode::Default;
};

}  // namespace spanwick::os::posix
