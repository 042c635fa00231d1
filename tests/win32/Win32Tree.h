#pragma once
// Real trees for the Win32 layer's tests, made with the system's own calls
// in a fresh folder under the temporary directory (under Wine: inside the
// prefix). Directories deeper than the Win32 path functions reach are made
// and removed relative to their parent's handle.

#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace spanwick::test {

// A handle closed when it goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  ~Handle() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_ = nullptr;
};

// Opens (creating when `create`) the directory `name` relative to `parent`,
// or the full NT path `name` when parent is null.
inline Handle ntDirectory(HANDLE parent, std::wstring_view name, bool create,
                          ACCESS_MASK access = FILE_LIST_DIRECTORY | SYNCHRONIZE | DELETE |
                                               FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES) {
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<wchar_t*>(name.data());
  objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, parent ? 0 : OBJ_CASE_INSENSITIVE, parent,
                             nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = nullptr;
  const NTSTATUS status = ::NtCreateFile(
      &handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, create ? FILE_OPEN_IF : FILE_OPEN,
      FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT |
          FILE_OPEN_REPARSE_POINT,
      nullptr, 0);
  return Handle(status >= 0 ? handle : nullptr);
}

// Creates the empty file `name` relative to `parent`.
inline bool ntFile(HANDLE parent, std::wstring_view name) {
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<wchar_t*>(name.data());
  objectName.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  objectName.MaximumLength = objectName.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, 0, parent, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = nullptr;
  const NTSTATUS status =
      ::NtCreateFile(&handle, GENERIC_WRITE | SYNCHRONIZE, &attributes, &io, nullptr,
                     FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) return false;
  ::CloseHandle(handle);
  return true;
}

// Deletes everything below the open directory `dir`, never following a
// link, then the directory itself.
inline void removeTree(HANDLE dir) {
  alignas(8) char buffer[16 * 1024];
  std::vector<std::wstring> names;
  std::vector<bool> directories;
  while (::GetFileInformationByHandleEx(dir, FileIdBothDirectoryInfo, buffer, sizeof buffer)) {
    for (auto* info = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buffer);;
         info = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<char*>(info) +
                                                          info->NextEntryOffset)) {
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        names.push_back(name);
        directories.push_back((info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              !(info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
      }
      if (!info->NextEntryOffset) break;
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    UNICODE_STRING objectName;
    objectName.Buffer = names[i].data();
    objectName.Length = static_cast<USHORT>(names[i].size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, 0, dir, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE child = nullptr;
    if (::NtOpenFile(&child, DELETE | FILE_LIST_DIRECTORY | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                     &attributes, &io, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT |
                         FILE_OPEN_FOR_BACKUP_INTENT) < 0)
      continue;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;  // a read-only entry can go too
    ::SetFileInformationByHandle(child, FileBasicInfo, &basic, sizeof basic);
    if (directories[i]) removeTree(child);
    FILE_DISPOSITION_INFO disposition = {TRUE};
    ::SetFileInformationByHandle(child, FileDispositionInfo, &disposition, sizeof disposition);
    ::CloseHandle(child);
  }
}

// Whether the program runs under Wine rather than Windows.
inline bool underWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Makes `link` a directory symbolic link to `target`: through the Win32 API
// where it works, else, under Wine (whose CreateSymbolicLinkW changes
// nothing), as a Unix symbolic link made by ln, which Wine lists as a
// reparse point. False when neither is possible.
inline bool makeDirectoryLink(const std::wstring& link, const std::wstring& target) {
  const auto exists = [&] {
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  if (::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY |
                                SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      exists())
    return true;
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"),
                                               "wine_get_unix_file_name")));
  if (!unixName) return false;
  const auto toUnix = [&](const std::wstring& path) {
    char* name = unixName(path.c_str());
    std::string out = name ? name : "";
    ::HeapFree(::GetProcessHeap(), 0, name);
    return std::wstring(out.begin(), out.end());  // ASCII paths in these tests
  };
  std::wstring command = L"Z:\\usr\\bin\\ln -s " + toUnix(target) + L" " + toUnix(link);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!::CreateProcessW(L"Z:\\usr\\bin\\ln", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
    return false;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // The wait may end before the Unix process has; look until the link shows.
  for (int tries = 0; tries < 6000 && !exists(); ++tries) ::Sleep(10);
  return exists();
}

// A fresh folder under the temporary directory, removed with all it holds
// (under Wine, not below 4,096 bytes of Unix path, which Wine cannot remove;
// scripts/test-windows clears what is left).
class TempTree {
 public:
  explicit TempTree(std::wstring_view tag) {
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = temp;
    if (path_.back() != L'\\') path_ += L'\\';
    path_ += L"spanwick-" + std::wstring(tag) + L"-" + std::to_wstring(::GetCurrentProcessId());
    EXPECT_TRUE(::CreateDirectoryW(path_.c_str(), nullptr)) << ::GetLastError();
  }
  ~TempTree() {
    Handle root = ntDirectory(nullptr, L"\\??\\" + path_, false);
    if (!root) return;
    removeTree(root.get());
    FILE_DISPOSITION_INFO disposition = {TRUE};
    ::SetFileInformationByHandle(root.get(), FileDispositionInfo, &disposition, sizeof disposition);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring operator/(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }

  void mkdir(std::wstring_view relative) const {
    EXPECT_TRUE(::CreateDirectoryW((*this / relative).c_str(), nullptr))
        << "mkdir " << ::GetLastError();
  }
  void touch(std::wstring_view relative) const {
    Handle h(::CreateFileW((*this / relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(h) << "touch " << ::GetLastError();
  }

 private:
  std::wstring path_;
};

}  // namespace spanwick::test
