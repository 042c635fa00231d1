#pragma once
// The drive catalogue: one entry of the search-target drop-down for every
// drive whose size can be read and whose kind is removable, fixed, network or
// RAM, in the order of the drive list, each with the root path a search of
// that drive starts from.
//
// For each root of the drive list:
//   1. the total size; a failed (or unanswered) query passes the drive over
//      before anything else is asked of it;
//   2. the size text;
//   3. the kind; a kind other than the four passes the drive over;
//   4. the label through `volumeName` (never for a network drive);
//   5. the entry: drive letter (the mount point where there are no letters),
//      ": ", label, ",  Fixed Drive, " (or Removable, RAM,
//      or Network without the label), size text.
// The size queries of all roots are started together first, so a drive that
// does not answer costs the whole catalogue one deadline at most.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Volumes.h"

namespace spanwick::drives {

struct DriveEntry {
  std::u16string text;  // "C: System,  Fixed Drive, 256.0 GB", "/media/ana/KINGSTON: KINGSTON, ..."
  std::string root;     // the path the search of this entry starts from
};

using VolumeNameReader = std::function<std::u16string(const std::string& root)>;

// Nothing when the drive list cannot be read. The entries' order is the drive
// list's (ascending root).
std::vector<DriveEntry> buildDriveCatalogue(os::Volumes& volumes,
                                            std::u16string_view decimalSeparator,
                                            const VolumeNameReader& volumeName);

}  // namespace spanwick::drives
