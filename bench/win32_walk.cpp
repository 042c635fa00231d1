// The Win32 walk under Wine or Windows: a sanity figure, not a target.
// Wine is not Windows; its file system runs on top of the Unix one.
//
// Makes, under the temporary directory, a wide tree (DIRS directories of
// FILES files each) and a chain of 50-unit directory names as deep as the
// system lets it be made (at most 32,000 UTF-16 units), then
//   - walks the wide tree with the product's walk and prints entries per
//     second;
//   - walks the chain with the product's walk, and with FindFirstFileExW on
//     extended-length (\\?\) paths, and prints the longest path each reached.
//
// Usage: win32_walk [DIRS FILES]   (default 200 100)
// Prints "entries=N seconds=S entries_per_second=R" and
// "chain_units=N walk_deepest=N find_deepest=N".

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "platform/os/NarrowText.h"
#include "platform/os/win32/WideText.h"
#include "search/Search.h"

namespace {

using spanwick::os::win32::narrowOf;

class Count : public spanwick::WalkObserver {
 public:
  long long entries = 0;
  std::int64_t deepest = 0;
  void pump() override { ++entries; }
  bool cancelRequested() override { return false; }
  void cancelSeen() override {}
  std::int64_t threshold() override { return 0; }
  void enteringDirectory(std::string_view) override {}
  void report(std::string_view, std::uint64_t, std::string_view, std::int64_t units) override {
    if (units > deepest) deepest = units;
  }
  void enumerationClosed() override {}
  void directoryNotRead(std::string_view) override {}
  void mountNotEntered(std::string_view, spanwick::NotEntered) override {}
};

HANDLE createDirectory(HANDLE parent, const std::wstring& name) {
  UNICODE_STRING objectName{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                            const_cast<wchar_t*>(name.data())};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, parent ? 0 : OBJ_CASE_INSENSITIVE, parent,
                             nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = nullptr;
  const NTSTATUS status = ::NtCreateFile(
      &handle, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN_IF,
      FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  return status >= 0 ? handle : nullptr;
}

// The deepest path FindFirstFileExW lists below `dir` (an extended-length
// path), in UTF-16 units of the plain path.
std::size_t findDeepest(const std::wstring& dir, std::size_t prefixUnits) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return 0;
  std::size_t deepest = 0;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = dir + L"\\" + name;
    deepest = std::max(deepest, path.size() - prefixUnits);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      deepest = std::max(deepest, findDeepest(path, prefixUnits));
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return deepest;
}

}  // namespace

int main(int argc, char** argv) {
  const int dirs = argc > 2 ? std::atoi(argv[1]) : 200;
  const int files = argc > 2 ? std::atoi(argv[2]) : 100;

  wchar_t temp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring base = std::wstring(temp) + L"spanwick-bench";
  const std::wstring wide = base + L"\\wide", chain = base + L"\\chain";
  ::CreateDirectoryW(base.c_str(), nullptr);

  if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ::CreateDirectoryW(wide.c_str(), nullptr);
    for (int d = 0; d < dirs; ++d) {
      const std::wstring dir = wide + L"\\dir" + std::to_wstring(d);
      ::CreateDirectoryW(dir.c_str(), nullptr);
      for (int f = 0; f < files; ++f) {
        HANDLE h = ::CreateFileW((dir + L"\\file-with-a-longer-name-" + std::to_wstring(f) + L".txt").c_str(),
                                 GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
      }
    }
  }
  Count count;
  const auto start = std::chrono::steady_clock::now();
  spanwick::searchTree(spanwick::os::localFileSystem(), narrowOf(wide), count);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("entries=%lld seconds=%.3f entries_per_second=%.0f\n", count.entries, seconds,
              count.entries / seconds);

  // The chain: made relative to each parent's handle, as deep as it goes.
  std::size_t chainUnits = chain.size();
  {
    ::CreateDirectoryW(chain.c_str(), nullptr);
    std::vector<HANDLE> levels{createDirectory(nullptr, L"\\??\\" + chain)};
    for (int level = 0; levels.back() && chainUnits + 51 <= 32000; ++level) {
      std::wstring name = std::to_wstring(level);
      name.insert(0, 50 - name.size(), L'd');
      HANDLE next = createDirectory(levels.back(), name);
      if (!next) break;
      levels.push_back(next);
      chainUnits += 51;
    }
    for (HANDLE h : levels)
      if (h) ::CloseHandle(h);
  }
  Count deep;
  spanwick::searchTree(spanwick::os::localFileSystem(), narrowOf(chain), deep);
  const std::size_t findDeep = findDeepest(L"\\\\?\\" + chain, 4);
  std::printf("chain_units=%zu walk_deepest=%lld find_deepest=%zu\n", chainUnits,
              static_cast<long long>(deep.deepest), findDeep);
  return 0;
}
