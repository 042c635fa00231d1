/*
 * Answers questions about drives by calling Win32 and turning its codes and buffers into the
 * program's own types. Roots arrive as narrow strings and are widened for each system call; a
 * failed query comes back as an empty optional or empty label, while a drive list too large for
 * its buffer throws. Sizes take another path: startTotalBytes and totalBytes go through sizes_,
 * which runs the query handed to the constructor, diskTotalBytes in the shared instance.
 */
#include "platform/os/win32/Win32Volumes.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

#include "platform/os/win32/WideText.h"

namespace spanwick::os::win32 {
namespace {

// The drive list has room for 26 roots of four units and its closing NUL.
constexpr DWORD kDriveListCapacity = 129;

}  // namespace

std::u16string systemMessage(std::uint32_t code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast and the LocalFree. On failure the length is 0 and the message comes
  // out empty.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message(reinterpret_cast<const char16_t*>(text), length);
  ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' '))
    message.pop_back();
  // Runs after the line break is gone, since the stop sits before it: "Access is denied.\r\n"
  // becomes "Access is denied". One stop at most is removed.
  if (!message.empty() && message.back() == u'.') message.pop_back();
  return message;
}

std::optional<std::vector<std::string>> parseDriveStrings(std::u16string_view buffer,
                                                          std::uint32_t written,
                                                          std::uint32_t capacity) {
  if (written == 0) return std::nullopt;
  // A result above the capacity is the size needed, not a count of units written, so the buffer
  // holds no list to parse.
  if (written > capacity)
    throw std::runtime_error(encodeNarrow(systemMessage(ERROR_NOT_ENOUGH_MEMORY)));
  std::vector<std::string> roots;
  std::size_t at = 0;
  while (at < buffer.size() && buffer[at] != u'\0') {
    const std::size_t end = buffer.find(u'\0', at);
    const std::u16string_view root =
        buffer.substr(at, end == std::u16string_view::npos ? std::u16string_view::npos : end - at);
    roots.push_back(encodeNarrow(root));
    if (end == std::u16string_view::npos) break;
    at = end + 1;
  }
  return roots;
}

std::optional<std::int64_t> diskTotalBytes(const std::string& root) {
  ULARGE_INTEGER total;
  if (!::GetDiskFreeSpaceExW(widen(root).c_str(), nullptr, &total, nullptr)) return std::nullopt;
  // Clamped because a larger unsigned value would turn negative in the cast.
  if (total.QuadPart > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<std::int64_t>(total.QuadPart);
}

Win32Volumes::Win32Volumes(SizeQuery sizeQuery, std::chrono::milliseconds deadline,
                           QueryClock& clock)
    : sizes_(std::move(sizeQuery), deadline, clock) {}

Win32Volumes::~Win32Volumes() = default;

std::optional<std::vector<std::string>> Win32Volumes::logicalDriveRoots() {
  wchar_t buffer[kDriveListCapacity] = {};
  const DWORD written = ::GetLogicalDriveStringsW(kDriveListCapacity, buffer);
  return parseDriveStrings(
      std::u16string_view(reinterpret_cast<const char16_t*>(buffer), written < kDriveListCapacity ? written : 0),
      written, kDriveListCapacity);
}

DriveKind Win32Volumes::driveType(const std::string& root) {
  switch (::GetDriveTypeW(widen(root).c_str())) {
    case DRIVE_NO_ROOT_DIR:
      return DriveKind::NoRootDir;
    case DRIVE_REMOVABLE:
      return DriveKind::Removable;
    case DRIVE_FIXED:
      return DriveKind::Fixed;
    case DRIVE_REMOTE:
      return DriveKind::Remote;
    case DRIVE_CDROM:
      return DriveKind::CdRom;
    case DRIVE_RAMDISK:
      return DriveKind::RamDisk;
    default:
      return DriveKind::Unknown;
  }
}

void Win32Volumes::startTotalBytes(const std::vector<std::string>& roots) {
  sizes_.startAll(roots);
}

std::optional<std::int64_t> Win32Volumes::totalBytes(const std::string& root) {
  return sizes_.totalBytes(root);
}

std::u16string Win32Volumes::volumeLabel(const std::string& root) {
  wchar_t label[MAX_PATH + 1] = {};
  DWORD scratch = 0;
  if (!::GetVolumeInformationW(widen(root).c_str(), label, MAX_PATH + 1, nullptr, &scratch,
                               &scratch, nullptr, 0))
    return {};
  return std::u16string(reinterpret_cast<const char16_t*>(label));
}

ErrorMode Win32Volumes::setErrorMode(ErrorMode mode) {
  // The mode belongs to the whole process, and the call replaces every flag in it. Only the
  // critical-errors bit of the previous mode is reported back.
  const UINT previous =
      ::SetErrorMode(mode == ErrorMode::FailCriticalErrors ? SEM_FAILCRITICALERRORS : 0);
  return (previous & SEM_FAILCRITICALERRORS) ? ErrorMode::FailCriticalErrors : ErrorMode::Default;
}

}  // namespace spanwick::os::win32

namespace spanwick::os {

Volumes& localVolumes() {
  // Built on the first call and shared by every later caller.
  static win32::Win32Volumes volumes(win32::diskTotalBytes, kSizeDeadline, steadyQueryClock());
  return volumes;
}

}  // namespace spanwick::os
