/*
 * Maps a path under the start folder to its place under PREFIX: the constructor fixes the
 * separator, the bytes to cut and the change in length once, and appendMapped then builds each
 * path from them.
 */
#include "scan/AsIfUnder.h"

#include <algorithm>

#include "platform/os/FileSystem.h"
#include "platform/os/NarrowText.h"

namespace spanwick::scan {

char prefixSeparator(std::string_view prefix) {
  const std::size_t last = prefix.find_last_of("/\\");
  if (last != std::string_view::npos) return prefix[last];
  // A drive letter ("X:", "X:folder") is a Windows path, wherever the
  // search runs.
  const char letter = static_cast<char>(prefix.empty() ? 0 : prefix[0] | 0x20);
  const bool driveLetter = prefix.size() >= 2 && prefix[1] == ':' && letter >= 'a' && letter <= 'z';
  return driveLetter ? '\\' : os::kPathSeparator;
}

AsIfUnder::AsIfUnder(std::string_view prefix, std::string_view startPrefix)
    : prefix_(prefix), separator_(prefixSeparator(prefix)), startBytes_(startPrefix.size()) {
  if (prefix_.empty() || prefix_.back() != separator_) prefix_.push_back(separator_);
  // Swapping separators keeps the length, so one shift serves every path: "/home/u/" to "D:\new\"
  // is 7 - 8 = -1.
  shift_ = static_cast<std::int64_t>(os::utf16Length(prefix_)) -
           static_cast<std::int64_t>(os::utf16Length(startPrefix));
}

void AsIfUnder::appendMapped(std::string& out, std::string_view directoryPrefix,
                             std::string_view name) const {
  out.append(prefix_);
  const std::size_t start = out.size();
  // std::min keeps substr from throwing when directoryPrefix is shorter than the start's prefix.
  out.append(directoryPrefix.substr(std::min(startBytes_, directoryPrefix.size())));
  if (separator_ != os::kPathSeparator)
    for (std::size_t i = start; i < out.size(); ++i)
      if (out[i] == os::kPathSeparator) out[i] = separator_;
  out.append(name);
}

}  // namespace spanwick::scan
