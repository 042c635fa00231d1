#include "platform/os/posix/PosixVolumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/os/NarrowText.h"

namespace spanwick::os::posix {

// Shared by the asking thread and the query's own thread, which may outlive
// both the wait and the PosixVolumes.
struct PosixVolumes::Query {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<std::int64_t> bytes;
  // Set by startTotalBytes() for the first ask; later asks wait a deadline
  // of their own.
  std::optional<QueryClock::TimePoint> batchDeadline;
};

namespace {

class SteadyQueryClock final : public QueryClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& answered,
                 TimePoint deadline, const std::function<bool()>& done) override {
    return answered.wait_until(lock, deadline, done);
  }
};

}  // namespace

QueryClock& steadyQueryClock() {
  static SteadyQueryClock clock;
  return clock;
}

std::optional<std::int64_t> statvfsTotalBytes(const std::string& root) {
  struct statvfs st;
  if (::statvfs(root.c_str(), &st) != 0) return std::nullopt;
  const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  const std::uint64_t blocks = st.f_blocks;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (unit != 0 && blocks > kMax / unit) return static_cast<std::int64_t>(kMax);
  return static_cast<std::int64_t>(blocks * unit);
}

PosixVolumes::PosixVolumes(MountInfoSource mountInfo, std::unique_ptr<DeviceQueries> queries,
                           SizeQuery sizeQuery, std::chrono::milliseconds deadline,
                           QueryClock& clock)
    : mountInfo_(std::move(mountInfo)),
      queries_(std::move(queries)),
      sizeQuery_(std::move(sizeQuery)),
      deadline_(deadline),
      clock_(clock) {}

PosixVolumes::~PosixVolumes() = default;

std::optional<std::vector<std::string>> PosixVolumes::logicalDriveRoots() {
  const std::optional<std::string> text = mountInfo_();
  if (!text) return std::nullopt;
  drives_ = drivesOf(parseMountInfo(*text), *queries_);
  std::vector<std::string> roots;
  roots.reserve(drives_->size());
  for (const MountedDrive& d : *drives_) roots.push_back(d.root);
  return roots;
}

const MountedDrive* PosixVolumes::find(const std::string& root) {
  if (!drives_) logicalDriveRoots();
  if (!drives_) return nullptr;
  const auto it = std::find_if(drives_->begin(), drives_->end(),
                               [&](const MountedDrive& d) { return d.root == root; });
  return it == drives_->end() ? nullptr : &*it;
}

DriveKind PosixVolumes::driveType(const std::string& root) {
  const MountedDrive* drive = find(root);
  return drive ? drive->kind : DriveKind::NoRootDir;
}

std::shared_ptr<PosixVolumes::Query> PosixVolumes::start(const std::string& root) {
  auto query = std::make_shared<Query>();
  try {
    std::thread([query, sizeQuery = sizeQuery_, root] {
      std::optional<std::int64_t> bytes;
      try {
        bytes = sizeQuery(root);
      } catch (...) {
      }
      {
        const std::lock_guard lock(query->mutex);
        query->bytes = bytes;
        query->done = true;
      }
      query->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    query->done = true;  // no thread to be had: the size counts as failed
  }
  return query;
}

void PosixVolumes::startTotalBytes(const std::vector<std::string>& roots) {
  const auto deadline = clock_.now() + deadline_;
  for (const std::string& root : roots) {
    auto& query = pending_[root];
    if (!query) query = start(root);
    query->batchDeadline = deadline;
  }
}

std::optional<std::int64_t> PosixVolumes::totalBytes(const std::string& root) {
  auto& slot = pending_[root];
  if (!slot) slot = start(root);
  const std::shared_ptr<Query> query = slot;
  const auto deadline = query->batchDeadline.value_or(clock_.now() + deadline_);
  query->batchDeadline.reset();

  std::unique_lock lock(query->mutex);
  if (!clock_.waitUntil(lock, query->answered, deadline, [&] { return query->done; })) {
    return std::nullopt;  // still pending: a later ask waits on the same query
  }
  const std::optional<std::int64_t> bytes = query->bytes;
  lock.unlock();
  pending_.erase(root);
  return bytes;
}

std::u16string PosixVolumes::volumeLabel(const std::string& root) {
  const MountedDrive* drive = find(root);
  if (!drive || drive->kind == DriveKind::Remote || !drive->blockDevice) return {};
  return decodeNarrow(queries_->labelOf(*drive->blockDevice));
}

ErrorMode PosixVolumes::setErrorMode(ErrorMode mode) { return std::exchange(errorMode_, mode); }

}  // namespace spanwick::os::posix

namespace spanwick::os {

Volumes& localVolumes() {
  static posix::PosixVolumes volumes(posix::readMountInfo,
                                     std::make_unique<posix::SystemDeviceQueries>(),
                                     posix::statvfsTotalBytes, posix::kSizeDeadline);
  return volumes;
}

}  // namespace spanwick::os
