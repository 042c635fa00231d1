#include "platform/os/win32/Win32FileSystem.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/win32/WideText.h"

namespace spanwick::os::win32 {
namespace {

// Bytes of the listing buffer of each open directory: some twenty entries
// with the longest names, hundreds with common ones.
constexpr DWORD kListingBytes = 16 * 1024;

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kOpenDirectory =
    FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;

int errorOf(NTSTATUS status) { return static_cast<int>(::RtlNtStatusToDosError(status)); }

// Opens `name` as a directory for listing, relative to `root` when it is
// given, else as a full path in the system's namespace.
HANDLE openForListing(HANDLE root, std::wstring_view name, ULONG extraOptions, bool caseSensitive,
                      int& error) {
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<wchar_t*>(name.data());
  objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, caseSensitive ? 0 : OBJ_CASE_INSENSITIVE,
                             root, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = nullptr;
  const NTSTATUS status = ::NtOpenFile(&handle, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes,
                                       &io, kShareAll, kOpenDirectory | extraOptions);
  if (status < 0) {
    error = errorOf(status);
    return nullptr;
  }
  return handle;
}

class Win32DirectoryStream final : public DirectoryStream {
 public:
  explicit Win32DirectoryStream(HANDLE handle) : handle_(handle) {}
  ~Win32DirectoryStream() override { ::CloseHandle(handle_); }

  bool next(DirEntry& entry) override {
    if (!current_ && !refill()) return false;
    const auto* info = current_;
    current_ = info->NextEntryOffset
                   ? reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(
                         reinterpret_cast<const char*>(info) + info->NextEntryOffset)
                   : nullptr;
    name_ = narrowOf(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
    const std::uint32_t attributes = info->FileAttributes;
    // For a reparse point the listing gives its tag where the size of the
    // extended attributes would be.
    const std::uint32_t tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info->EaSize : 0;
    entry.name = name_;
    entry.isDirectory = isEnterableDirectory(attributes, tag);
    entry.isHidden = isFilteredOut(attributes);
    if (entry.isDirectory && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      std::lock_guard lock(reparseMutex_);
      enterableReparsePoints_.push_back(name_);
    }
    return true;
  }

  int error() const override { return error_; }

  HANDLE handle() const { return handle_; }

  // Whether `name` was listed here as a reparse point the walk enters. Asked
  // by threads that open subdirectories while another may still list.
  bool listedAsEnterableReparsePoint(std::string_view name) {
    std::lock_guard lock(reparseMutex_);
    return std::find(enterableReparsePoints_.begin(), enterableReparsePoints_.end(), name) !=
           enterableReparsePoints_.end();
  }

 private:
  bool refill() {
    if (!buffer_) buffer_ = std::make_unique<std::uint64_t[]>(kListingBytes / sizeof(std::uint64_t));
    if (!::GetFileInformationByHandleEx(handle_, FileIdBothDirectoryInfo, buffer_.get(),
                                        kListingBytes)) {
      const DWORD code = ::GetLastError();
      error_ = code == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(code);
      return false;
    }
    current_ = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer_.get());
    return true;
  }

  HANDLE handle_;
  std::unique_ptr<std::uint64_t[]> buffer_;  // 8-byte aligned, as the entries need
  const FILE_ID_BOTH_DIR_INFO* current_ = nullptr;
  std::string name_;
  // Rare (cloud placeholders and the like), so a list is enough.
  std::mutex reparseMutex_;
  std::vector<std::string> enterableReparsePoints_;
  int error_ = 0;
};

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectoryStream> openDirectory(const std::string& path, int& error) override {
    const std::string full = fullPathName(path);
    if (full.empty()) {
      error = ERROR_INVALID_NAME;
      return nullptr;
    }
    // The start is the folder the user chose: a link there is followed.
    HANDLE handle = openForListing(nullptr, ntPathOf(widen(full)), 0, false, error);
    if (!handle) return nullptr;
    return std::make_unique<Win32DirectoryStream>(handle);
  }

  std::unique_ptr<DirectoryStream> openSubdirectory(DirectoryStream& parent, std::string_view name,
                                                    int& error) override {
    auto& stream = static_cast<Win32DirectoryStream&>(parent);
    // A plain directory is opened as itself, never through a reparse point:
    // should a link have taken its name since it was listed, the link is
    // opened, not followed. A reparse point the walk enters (a cloud
    // placeholder) is opened through its file-system filter, which fills it.
    const bool throughFilter = stream.listedAsEnterableReparsePoint(name);
    HANDLE handle = openForListing(stream.handle(), widen(name),
                                   throughFilter ? 0 : FILE_OPEN_REPARSE_POINT, true, error);
    if (!handle) return nullptr;
    return std::make_unique<Win32DirectoryStream>(handle);
  }

  bool isSlowToList(const std::string& path) override {
    const std::string full = fullPathName(path);
    if (full.empty()) return false;
    const std::wstring wide = widen(full);
    if (wide.starts_with(L"\\\\") && !wide.starts_with(L"\\\\?\\") &&
        !wide.starts_with(L"\\\\.\\"))
      return true;  // \\server\share
    std::wstring volume(std::max<std::size_t>(wide.size() + 2, MAX_PATH + 1), L'\0');
    if (!::GetVolumePathNameW(wide.c_str(), volume.data(), static_cast<DWORD>(volume.size())))
      return false;
    return ::GetDriveTypeW(volume.c_str()) == DRIVE_REMOTE;
  }

  bool isDirectory(const std::string& path) override {
    const std::string full = fullPathName(path);
    if (full.empty()) return false;
    int error = 0;
    HANDLE handle = openForListing(nullptr, ntPathOf(widen(full)), 0, false, error);
    if (!handle) return false;
    ::CloseHandle(handle);
    return true;
  }
};

}  // namespace

bool isEnterableDirectory(std::uint32_t attributes, std::uint32_t reparseTag) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  return reparseTag != 0 && !IsReparseTagNameSurrogate(reparseTag);
}

bool isFilteredOut(std::uint32_t attributes) {
  return attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

std::string fullPathName(std::string_view typed) {
  const std::wstring wide = widen(typed);
  if (wide.empty()) return {};
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()),
                                            full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return narrowOf(full);
    }
    full.resize(length);  // the size asked for, its NUL included
  }
}

std::wstring ntPathOf(std::wstring_view fullPath) {
  constexpr std::wstring_view kDevice = L"\\\\?\\", kLocalDevice = L"\\\\.\\", kUnc = L"\\\\";
  if (fullPath.starts_with(kDevice) || fullPath.starts_with(kLocalDevice))
    return L"\\??\\" + std::wstring(fullPath.substr(4));
  if (fullPath.starts_with(kUnc)) return L"\\??\\UNC\\" + std::wstring(fullPath.substr(2));
  return L"\\??\\" + std::wstring(fullPath);
}

}  // namespace spanwick::os::win32

namespace spanwick::os {

FileSystem& localFileSystem() {
  static win32::Win32FileSystem fileSystem;
  return fileSystem;
}

}  // namespace spanwick::os
