/*
 * Turns the roots reported by os::Volumes into drop-down entries, dropping a root as soon as its
 * size or kind rules it out. The caller supplies the label reader and the decimal separator, and
 * nothing is kept between calls. Each entry carries the unchanged root beside its display text, so
 * the text never has to be parsed back into a path.
 */
#include "drives/DriveCatalogue.h"

#include "drives/SizeText.h"
#include "platform/os/NarrowText.h"

namespace spanwick::drives {
namespace {

// What an entry shows before ": ": for a drive root such as C:\ the letter
// alone (the colon is the entry's own), else the whole root, a mount point.
std::u16string driveName(const std::string& root) {
  // The length is tested first, which keeps the three indexes in range.
  const bool letterRoot = root.size() == 3 && root[1] == ':' && root[2] == '\\' &&
                          ((root[0] >= 'A' && root[0] <= 'Z') || (root[0] >= 'a' && root[0] <= 'z'));
  return os::decodeNarrow(letterRoot ? std::string_view(root).substr(0, 1) : std::string_view(root));
}

}  // namespace

std::vector<DriveEntry> buildDriveCatalogue(os::Volumes& volumes,
                                            std::u16string_view decimalSeparator,
                                            const VolumeNameReader& volumeName) {
  std::vector<DriveEntry> entries;
  const auto roots = volumes.logicalDriveRoots();
  if (!roots) return entries;
  volumes.startTotalBytes(*roots);

  for (const std::string& root : *roots) {
    // A failed query becomes -1 and leaves with the negative sizes; a size of 0 stays and reads "0
    // bytes".
    const std::int64_t size = volumes.totalBytes(root).value_or(-1);
    if (size < 0) continue;
    const std::u16string sizeString = sizeText(size, decimalSeparator);

    // Stays empty for a network drive, whose text then runs "Z: ,  Network Drive, " and the size.
    std::u16string label;
    std::u16string_view kindText;
    switch (volumes.driveType(root)) {
      case os::DriveKind::Removable:
        kindText = u",  Removable Drive, ";
        label = volumeName(root);
        break;
      case os::DriveKind::Fixed:
        kindText = u",  Fixed Drive, ";
        label = volumeName(root);
        break;
      case os::DriveKind::RamDisk:
        kindText = u",  RAM Drive, ";
        label = volumeName(root);
        break;
      case os::DriveKind::Remote:
        kindText = u",  Network Drive, ";
        break;
      default:
        continue;
    }
    entries.push_back(
        {driveName(root) + u": " + label + std::u16string(kindText) + sizeString, root});
  }
  return entries;
}

}  // namespace spanwick::drives
