/*
 * Answers questions about mounted drives from a drive list kept since the last successful read of
 * the mount table, and hands size questions on to the timed queries. Listing the roots replaces
 * that list; kind and label look a root up in it, reading the table first if no list is held yet.
 * Sizes bypass the list, so a root needs no earlier listing to be sized.
 */
#include "platform/os/posix/PosixVolumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/os/NarrowText.h"

namespace spanwick::os::posix {

std::optional<std::int64_t> statvfsTotalBytes(const std::string& root) {
  struct statvfs st;
  if (::statvfs(root.c_str(), &st) != 0) return std::nullopt;
  const std::uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  const std::uint64_t blocks = st.f_blocks;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Checked by division because the product itself could wrap: with 4,096-byte units, more than
  // 2^51 - 1 blocks are capped at the largest int64.
  if (unit != 0 && blocks > kMax / unit) return static_cast<std::int64_t>(kMax);
  return static_cast<std::int64_t>(blocks * unit);
}

PosixVolumes::PosixVolumes(MountTableSource mountTable, std::unique_ptr<DeviceQueries> queries,
                           SizeQuery sizeQuery, std::chrono::milliseconds deadline,
                           QueryClock& clock)
    : mountTable_(std::move(mountTable)),
      queries_(std::move(queries)),
      sizes_(std::move(sizeQuery), deadline, clock) {}

PosixVolumes::~PosixVolumes() = default;

std::optional<std::vector<std::string>> PosixVolumes::logicalDriveRoots() {
  const std::optional<std::vector<MountEntry>> mounts = mountTable_();
  // A failed read leaves the previous list in place for later lookups.
  if (!mounts) return std::nullopt;
  drives_ = drivesOf(*mounts, *queries_);
  std::vector<std::string> roots;
  roots.reserve(drives_->size());
  for (const MountedDrive& d : *drives_) roots.push_back(d.root);
  return roots;
}

// The pointer goes into drives_ and holds only until the next listing replaces it.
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

void PosixVolumes::startTotalBytes(const std::vector<std::string>& roots) {
  sizes_.startAll(roots);
}

std::optional<std::int64_t> PosixVolumes::totalBytes(const std::string& root) {
  return sizes_.totalBytes(root);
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
  // The size function is a plain function with no state, so a query still running may outlive this
  // object.
  static posix::PosixVolumes volumes([] { return posix::readMountTable(); },
                                     std::make_unique<posix::SystemDeviceQueries>(),
                                     posix::statvfsTotalBytes, kSizeDeadline);
  return volumes;
}

}  // namespace spanwick::os
