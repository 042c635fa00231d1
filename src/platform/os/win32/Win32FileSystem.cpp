#include "platform/os/win32/Win32FileSystem.h"

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/win32/WideText.h"

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine,
                                               PVOID apcContext, PIO_STATUS_BLOCK io,
                                               PVOID buffer, ULONG bytes,
                                               FILE_INFORMATION_CLASS infoClass,
                                               BOOLEAN singleEntry, PUNICODE_STRING mask,
                                               BOOLEAN restart);

namespace spanwick::os::win32 {
namespace {

constexpr ULONG kFileInternalInformation = 6;
constexpr ULONG kFileFsVolumeInformation = 1;

// Bytes of the listing buffer of each open directory: some eighty entries
// with the longest names, about a thousand with common ones; as much as an
// SMB server hands over in one answer.
constexpr ULONG kListingBytes = 64 * 1024;

constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);

// What a file system answers for a listing class it does not know. FAT,
// exFAT and Wine answer STATUS_INVALID_INFO_CLASS; redirectors for older
// servers and third-party drivers answer one of the others. Taken for a
// refusal only before the first entry, where asking again with the older
// class costs one call and loses nothing.
bool refusesClass(NTSTATUS status) {
  switch (static_cast<unsigned long>(status)) {
    case 0xC0000003:  // STATUS_INVALID_INFO_CLASS
    case 0xC0000148:  // STATUS_INVALID_LEVEL
    case 0xC000000D:  // STATUS_INVALID_PARAMETER
    case 0xC00000BB:  // STATUS_NOT_SUPPORTED
    case 0xC0000002:  // STATUS_NOT_IMPLEMENTED
      return true;
    default:
      return false;
  }
}

long queryDirectory(void* handle, void* buffer, unsigned long bytes, int infoClass, bool restart) {
  IO_STATUS_BLOCK io;
  return ::NtQueryDirectoryFile(static_cast<HANDLE>(handle), nullptr, nullptr, nullptr, &io, buffer,
                                bytes, static_cast<FILE_INFORMATION_CLASS>(infoClass), FALSE,
                                nullptr, restart ? TRUE : FALSE);
}

std::atomic<DirectoryQuery> g_directoryQuery{queryDirectory};

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kOpenDirectory =
    FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;

int errorOf(NTSTATUS status) { return static_cast<int>(::RtlNtStatusToDosError(status)); }

// NtOpenFile of `name`, relative to `root` when it is given, else as a
// full path in the system's namespace.
NTSTATUS openRelative(HANDLE root, std::wstring_view name, ULONG objectFlags, ACCESS_MASK access,
                      ULONG options, HANDLE& handle) {
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<wchar_t*>(name.data());
  objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, objectFlags, root, nullptr);
  IO_STATUS_BLOCK io;
  handle = nullptr;
  return ::NtOpenFile(&handle, access, &attributes, &io, kShareAll, options);
}

// Opens `name` as a directory for listing (openRelative).
HANDLE openForListing(HANDLE root, std::wstring_view name, ULONG extraOptions, bool caseSensitive,
                      int& error) {
  HANDLE handle = nullptr;
  const NTSTATUS status = openRelative(root, name, caseSensitive ? 0 : OBJ_CASE_INSENSITIVE,
                                       FILE_LIST_DIRECTORY | SYNCHRONIZE, kOpenDirectory | extraOptions,
                                       handle);
  if (status < 0) {
    error = errorOf(status);
    return nullptr;
  }
  return handle;
}

// The fields of an entry that the walk reads, in both listing classes.
struct ListedEntry {
  std::wstring_view name;
  std::uint32_t attributes;
  std::uint32_t reparseTag;  // 0 unless a reparse point
};

template <typename Info>
ListedEntry fieldsOf(const Info& info) {
  return {std::wstring_view(info.FileName, info.FileNameLength / sizeof(wchar_t)),
          info.FileAttributes, 0};
}

// The substitute name of the mount-point reparse point `name` in the open
// directory `parent`; empty when it cannot be read.
std::wstring mountPointTarget(HANDLE parent, std::wstring_view name) {
  HANDLE handle = nullptr;
  if (openRelative(parent, name, 0, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                   FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT,
                   handle) < 0)
    return {};
  // REPARSE_DATA_BUFFER's mount-point form, as the file system gives it.
  struct MountPointData {
    ULONG tag;
    USHORT dataLength;
    USHORT reserved;
    USHORT substituteOffset;
    USHORT substituteLength;
    USHORT printOffset;
    USHORT printLength;
    WCHAR names[1];
  };
  auto buffer = std::make_unique<std::uint64_t[]>(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / 8);
  DWORD bytes = 0;
  const BOOL got = ::DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.get(),
                                     MAXIMUM_REPARSE_DATA_BUFFER_SIZE, &bytes, nullptr);
  ::CloseHandle(handle);
  const auto* data = reinterpret_cast<const MountPointData*>(buffer.get());
  const std::size_t namesAt = offsetof(MountPointData, names);
  if (!got || bytes < namesAt || data->tag != IO_REPARSE_TAG_MOUNT_POINT ||
      namesAt + data->substituteOffset + data->substituteLength > bytes)
    return {};
  return std::wstring(data->names + data->substituteOffset / sizeof(WCHAR),
                      data->substituteLength / sizeof(WCHAR));
}

class Win32DirectoryStream final : public DirectoryStream {
 public:
  Win32DirectoryStream(HANDLE handle, bool listExtended, Win32DirectoryStream* parent, Mounts mounts)
      : handle_(handle), listExtended_(listExtended), parent_(parent), mounts_(mounts) {}
  ~Win32DirectoryStream() override { ::CloseHandle(handle_); }

  bool next(DirEntry& entry) override {
    if (!current_ && !refill()) return false;
    ListedEntry listed;
    ULONG nextOffset;
    if (listExtended_.load(std::memory_order_relaxed)) {
      const auto* info = static_cast<const FILE_ID_EXTD_DIR_INFO*>(current_);
      listed = fieldsOf(*info);
      if (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) listed.reparseTag = info->ReparsePointTag;
      nextOffset = info->NextEntryOffset;
    } else {
      const auto* info = static_cast<const FILE_ID_BOTH_DIR_INFO*>(current_);
      listed = fieldsOf(*info);
      // For a reparse point this class gives its tag where the size of the
      // extended attributes would be.
      if (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) listed.reparseTag = info->EaSize;
      nextOffset = info->NextEntryOffset;
    }
    current_ = nextOffset ? static_cast<const char*>(current_) + nextOffset : nullptr;
    name_ = narrowOf(listed.name);
    entry.name = name_;
    entry.isDirectory = isEnterableDirectory(listed.attributes, listed.reparseTag);
    entry.isHidden = isFilteredOut(listed.attributes);
    if (entry.isDirectory && (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      std::lock_guard lock(reparseMutex_);
      enterableReparsePoints_.push_back(name_);
    } else if ((listed.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               listed.reparseTag == IO_REPARSE_TAG_MOUNT_POINT &&
               isVolumeTarget(mountPointTarget(handle_, listed.name))) {
      // Rare: its target is read only for a junction or a mount point,
      // hidden ones too (a search may include them).
      entry.isDirectory = true;
      std::lock_guard lock(reparseMutex_);
      volumeMountPoints_.push_back(name_);
    }
    return true;
  }

  int error() const override { return error_; }
  bool hasBuffered() const override { return current_ != nullptr; }

  HANDLE handle() const { return handle_; }
  Win32DirectoryStream* parent() const { return parent_; }
  Mounts mounts() const { return mounts_; }

  // The volume's serial number and the directory's file id, asked once.
  bool identity(std::uint64_t& volume, std::uint64_t& file) {
    std::lock_guard lock(reparseMutex_);
    if (!identityKnown_) {
      IO_STATUS_BLOCK io;
      LARGE_INTEGER index{};
      struct {
        FILE_FS_VOLUME_INFORMATION info;
        WCHAR label[MAX_PATH];
      } fsVolume{};
      if (::NtQueryInformationFile(handle_, &io, &index, sizeof index,
                                   static_cast<FILE_INFORMATION_CLASS>(kFileInternalInformation)) < 0)
        return false;
      // A label too long for the buffer still leaves the serial number.
      const NTSTATUS status = ::NtQueryVolumeInformationFile(
          handle_, &io, &fsVolume, sizeof fsVolume,
          static_cast<FS_INFORMATION_CLASS>(kFileFsVolumeInformation));
      if (status < 0) return false;
      volume_ = fsVolume.info.VolumeSerialNumber;
      file_ = static_cast<std::uint64_t>(index.QuadPart);
      identityKnown_ = true;
    }
    volume = volume_;
    file = file_;
    return true;
  }

  // Whether this directory is listed with the extended class; the
  // directories opened below it start with the class it settled on.
  bool listsExtended() const { return listExtended_.load(std::memory_order_relaxed); }

  // Whether `name` was listed here as a reparse point the walk enters. Asked
  // by threads that open subdirectories while another may still list.
  bool listedAsEnterableReparsePoint(std::string_view name) {
    std::lock_guard lock(reparseMutex_);
    return std::find(enterableReparsePoints_.begin(), enterableReparsePoints_.end(), name) !=
           enterableReparsePoints_.end();
  }
  bool listedAsVolumeMountPoint(std::string_view name) {
    std::lock_guard lock(reparseMutex_);
    return std::find(volumeMountPoints_.begin(), volumeMountPoints_.end(), name) !=
           volumeMountPoints_.end();
  }

 private:
  bool refill() {
    if (!buffer_) buffer_ = std::make_unique<std::uint64_t[]>(kListingBytes / sizeof(std::uint64_t));
    const DirectoryQuery query = g_directoryQuery.load();
    NTSTATUS status = query(handle_, buffer_.get(), kListingBytes,
                            listsExtended() ? kListExtendedClass : kListBothClass, false);
    if (first_ && listsExtended() && refusesClass(status)) {
      // Refused before any entry was given: the listing starts over with
      // the class every file system knows.
      listExtended_.store(false, std::memory_order_relaxed);
      status = query(handle_, buffer_.get(), kListingBytes, kListBothClass, true);
    }
    first_ = false;
    if (status < 0 || status == kStatusNoMoreFiles) {
      error_ = status == kStatusNoMoreFiles ? 0 : errorOf(status);
      return false;
    }
    current_ = buffer_.get();
    return true;
  }

  HANDLE handle_;
  std::atomic<bool> listExtended_;
  Win32DirectoryStream* const parent_;
  const Mounts mounts_;
  bool identityKnown_ = false;
  std::uint64_t volume_ = 0;
  std::uint64_t file_ = 0;
  bool first_ = true;
  std::unique_ptr<std::uint64_t[]> buffer_;  // 8-byte aligned, as the entries need
  const void* current_ = nullptr;
  std::string name_;
  // Rare (cloud placeholders and the like), so a list is enough.
  std::mutex reparseMutex_;
  std::vector<std::string> enterableReparsePoints_;
  std::vector<std::string> volumeMountPoints_;
  int error_ = 0;
};

class Win32FileSystem final : public FileSystem {
 public:
  std::unique_ptr<DirectoryStream> openDirectory(const std::string& path, int& error) override {
    return openWalkStart(path, Mounts::StartsOwn, error);
  }

  std::unique_ptr<DirectoryStream> openWalkStart(const std::string& path, Mounts mounts,
                                                 int& error) override {
    const std::string full = fullPathName(path);
    if (full.empty()) {
      error = ERROR_INVALID_NAME;
      return nullptr;
    }
    // The start is the folder the user chose: a link there is followed.
    HANDLE handle = openForListing(nullptr, ntPathOf(widen(full)), 0, false, error);
    if (!handle) return nullptr;
    return std::make_unique<Win32DirectoryStream>(handle, true, nullptr, mounts);
  }

  std::unique_ptr<DirectoryStream> openSubdirectory(DirectoryStream& parent, std::string_view name,
                                                    int& error) override {
    auto& stream = static_cast<Win32DirectoryStream&>(parent);
    // A plain directory is opened as itself, never through a reparse point:
    // should a link have taken its name since it was listed, the link is
    // opened, not followed. A reparse point the walk enters (a cloud
    // placeholder) is opened through its file-system filter, which fills it.
    const bool volume = stream.listedAsVolumeMountPoint(name);
    if (volume && stream.mounts() != Mounts::All) {
      error = kErrorOtherFileSystem;
      return nullptr;
    }
    // A volume mount point opens as the root of its volume.
    const bool throughFilter = volume || stream.listedAsEnterableReparsePoint(name);
    HANDLE handle = openForListing(stream.handle(), widen(name),
                                   throughFilter ? 0 : FILE_OPEN_REPARSE_POINT, true, error);
    if (!handle) return nullptr;
    auto child = std::make_unique<Win32DirectoryStream>(handle, stream.listsExtended(), &stream,
                                                        stream.mounts());
    if (volume && showsAncestor(stream, *child)) {
      error = kErrorFileSystemLoop;
      return nullptr;
    }
    return child;
  }

  // Whether `child` is `parent` or one of its ancestors up to the walk's
  // start, on the same volume: entering it would walk them again.
  static bool showsAncestor(Win32DirectoryStream& parent, Win32DirectoryStream& child) {
    std::uint64_t volume = 0, file = 0;
    if (!child.identity(volume, file)) return false;
    for (Win32DirectoryStream* s = &parent; s; s = s->parent()) {
      std::uint64_t v = 0, f = 0;
      if (s->identity(v, f) && v == volume && f == file) return true;
    }
    return false;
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

  bool seeksAreSlow(const std::string& path) override {
    const std::string full = fullPathName(path);
    if (full.empty()) return false;
    const std::wstring wide = widen(full);
    std::wstring mountPoint(std::max<std::size_t>(wide.size() + 2, MAX_PATH + 1), L'\0');
    if (!::GetVolumePathNameW(wide.c_str(), mountPoint.data(),
                              static_cast<DWORD>(mountPoint.size())) ||
        ::GetDriveTypeW(mountPoint.c_str()) == DRIVE_REMOTE) {
      return false;
    }
    // \\?\Volume{...}\ without its last backslash names the volume itself.
    wchar_t volume[MAX_PATH + 1];
    if (!::GetVolumeNameForVolumeMountPointW(mountPoint.c_str(), volume, MAX_PATH + 1))
      return false;
    std::wstring device = volume;
    if (device.ends_with(L'\\')) device.pop_back();
    // No access asked: a property query needs none, and so no rights.
    const HANDLE handle = ::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR penalty{};
    DWORD bytes = 0;
    const BOOL answered = ::DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                            sizeof query, &penalty, sizeof penalty, &bytes,
                                            nullptr);
    ::CloseHandle(handle);
    // A volume over several disks (a spanned or mirrored one, Storage
    // Spaces) answers for none of them: it cannot be told.
    return answered &&
           bytes >= offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, IncursSeekPenalty) + sizeof(BOOLEAN) &&
           penalty.IncursSeekPenalty;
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

DirectoryQuery systemDirectoryQuery() { return queryDirectory; }

void setDirectoryQuery(DirectoryQuery query) {
  g_directoryQuery.store(query ? query : queryDirectory);
}

bool isEnterableDirectory(std::uint32_t attributes, std::uint32_t reparseTag) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  return reparseTag != 0 && !IsReparseTagNameSurrogate(reparseTag);
}

bool isVolumeTarget(std::wstring_view substituteName) {
  // \??\Volume{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\ ; the "\\?\" form is
  // the same name in Win32 spelling.
  constexpr std::wstring_view kNt = L"\\??\\", kWin32 = L"\\\\?\\", kVolume = L"Volume{";
  std::wstring_view rest = substituteName;
  if (rest.starts_with(kNt)) rest.remove_prefix(kNt.size());
  else if (rest.starts_with(kWin32)) rest.remove_prefix(kWin32.size());
  else return false;
  if (rest.size() < kVolume.size() || ::_wcsnicmp(rest.data(), kVolume.data(), kVolume.size()) != 0)
    return false;
  rest.remove_prefix(kVolume.size());
  const std::size_t close = rest.find(L'}');
  if (close != 36) return false;
  rest.remove_prefix(close + 1);
  return rest.empty() || rest == L"\\";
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
