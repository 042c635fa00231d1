// The Win32 layer's directory enumeration on real trees, and the walk over
// it: long and deep paths, the entry filter, links, names that are not well
// formed UTF-16, directories that cannot be listed, typed folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/os/NarrowText.h"
#include "platform/os/win32/Win32FileSystem.h"
#include "platform/os/win32/WideText.h"
#include "search/Search.h"
#include "search/TypedFolder.h"
#include "win32/Win32Tree.h"

namespace spanwick {
namespace {

using os::win32::fullPathName;
using os::win32::narrowOf;
using os::win32::widen;
using test::Handle;
using test::TempTree;

// Every entry the walk reports (threshold 0), every directory it enters and
// every one it could not open, with paths as the walk builds them.
class Collect : public WalkObserver {
 public:
  std::map<std::string, std::int64_t> lengths;
  std::vector<std::string> entered;
  std::vector<std::string> notRead;
  std::int64_t limit = 0;

  void pump() override {}
  bool cancelRequested() override { return false; }
  void cancelSeen() override {}
  std::int64_t threshold() override { return limit; }
  void enteringDirectory(std::string_view path) override { entered.emplace_back(path); }
  void report(std::string_view prefix, std::uint64_t, std::string_view name,
              std::int64_t length) override {
    lengths[std::string(prefix) + std::string(name)] = length;
  }
  void enumerationClosed() override {}
  void directoryNotRead(std::string_view path) override { notRead.emplace_back(path); }
  void mountNotEntered(std::string_view path, NotEntered why) override {
    notEntered.emplace_back(std::string(path) + (why == NotEntered::FileSystemLoop ? " loop" : " other"));
  }
  std::vector<std::string> notEntered;
};

Collect walk(const std::string& root, std::int64_t limit = 0) {
  Collect c;
  c.limit = limit;
  searchTree(os::localFileSystem(), root, c);
  return c;
}

// The reported paths below `tree`, relative to it, with their lengths.
std::map<std::wstring, std::int64_t> below(const TempTree& tree, const Collect& c) {
  const std::string prefix = narrowOf(tree.path()) + "\\";
  std::map<std::wstring, std::int64_t> out;
  for (const auto& [path, length] : c.lengths)
    if (path.starts_with(prefix)) out[widen(path.substr(prefix.size()))] = length;
  return out;
}

std::int64_t units(const TempTree& tree, std::wstring_view relative) {
  return static_cast<std::int64_t>(tree.path().size() + 1 + relative.size());
}

TEST(Win32EntryRules, OnlyDirectoriesThatAreNoLinksAreEntered) {
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    bool entered;
  };
  constexpr std::uint32_t kDir = FILE_ATTRIBUTE_DIRECTORY, kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  const Case cases[] = {
      {"plain directory", kDir, 0, true},
      {"file", FILE_ATTRIBUTE_ARCHIVE, 0, false},
      // A volume mount point has the junction's tag: its target tells (below).
      {"junction or volume mount point", kDir | kReparse, IO_REPARSE_TAG_MOUNT_POINT, false},
      {"directory symbolic link", kDir | kReparse, IO_REPARSE_TAG_SYMLINK, false},
      {"Wine's Unix symbolic link (tag 0)", kDir | kReparse, 0, false},
      {"cloud-file placeholder", kDir | kReparse, 0x9000601A /* IO_REPARSE_TAG_CLOUD_6 */, true},
      {"deduplicated folder", kDir | kReparse, IO_REPARSE_TAG_DEDUP, true},
      {"file symbolic link", kReparse, IO_REPARSE_TAG_SYMLINK, false},
      {"a hidden directory is still a directory", kDir | FILE_ATTRIBUTE_HIDDEN, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(os::win32::isEnterableDirectory(c.attributes, c.tag), c.entered);
  }
}

// A mount point whose target is a volume is another volume mounted in a
// folder, entered where the walk enters other file systems; one whose
// target is a folder is a junction, never followed.
TEST(Win32EntryRules, AMountPointIsAVolumeOnlyWhenItsTargetNamesOne) {
  struct Case {
    const wchar_t* target;
    bool volume;
  };
  const Case cases[] = {
      {L"\\??\\Volume{0b1d2c3e-4f50-6172-8394-a5b6c7d8e9f0}\\", true},
      {L"\\??\\Volume{0B1D2C3E-4F50-6172-8394-A5B6C7D8E9F0}", true},
      {L"\\??\\volume{0b1d2c3e-4f50-6172-8394-a5b6c7d8e9f0}\\", true},
      {L"\\\\?\\Volume{0b1d2c3e-4f50-6172-8394-a5b6c7d8e9f0}\\", true},
      {L"\\??\\C:\\Users\\me\\Documents", false},
      {L"\\??\\Volume{0b1d2c3e-4f50-6172-8394-a5b6c7d8e9f0}\\Data", false},
      {L"\\??\\C:\\Volume{0b1d2c3e-4f50-6172-8394-a5b6c7d8e9f0}\\", false},
      {L"\\??\\Volume{short}\\", false},
      {L"Volume{0b1d2c3e-4f50-6172-8394-a5b6c7d8e9f0}\\", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrowOf(c.target));
    EXPECT_EQ(os::win32::isVolumeTarget(c.target), c.volume);
  }
}

TEST(Win32EntryRules, HiddenOrSystemIsFilteredOut) {
  EXPECT_TRUE(os::win32::isFilteredOut(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(os::win32::isFilteredOut(FILE_ATTRIBUTE_SYSTEM));
  EXPECT_TRUE(os::win32::isFilteredOut(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(os::win32::isFilteredOut(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE |
                                        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_FALSE(os::win32::isFilteredOut(FILE_ATTRIBUTE_NORMAL));
}

TEST(Win32FileSystem, ListsATreeWithBackslashesAndUtf16Lengths) {
  TempTree tree(L"names");
  const std::wstring smile = L"\U0001F600";      // two units
  const std::wstring combining = L"e\u0301.txt";  // e and a combining acute
  tree.mkdir(L"sub");
  tree.touch(L"sub\\file.txt");
  tree.touch(smile);
  tree.touch(combining);

  const Collect c = walk(narrowOf(tree.path()));
  const std::map<std::wstring, std::int64_t> expected = {
      {L"sub", units(tree, L"sub")},
      {L"sub\\file.txt", units(tree, L"sub\\file.txt")},
      {smile, units(tree, L"") + 2},
      {combining, units(tree, L"") + 6},
  };
  EXPECT_EQ(below(tree, c), expected);
  EXPECT_EQ(c.entered, std::vector<std::string>{narrowOf(tree / L"sub")});
}

// Names of 50 units, as deep as it takes to pass `units` in all.
std::vector<std::wstring> chainNames(std::size_t rootUnits, std::size_t units) {
  std::vector<std::wstring> names;
  for (std::size_t length = rootUnits; length <= units; length += 51) {
    std::wstring name = std::to_wstring(names.size());
    name.insert(0, 50 - name.size(), L'd');
    names.push_back(name);
  }
  return names;
}

TEST(Win32FileSystem, AChainPastEveryPathLimitIsFoundWhole) {
  TempTree tree(L"deep");
  // Past MAX_PATH (260), past the 4,096 bytes where Wine stops an extended
  // path, and on to 5,000 units.
  const std::vector<std::wstring> names = chainNames(tree.path().size(), 5000);
  {
    std::vector<Handle> levels;
    levels.push_back(test::ntDirectory(nullptr, L"\\??\\" + tree.path(), false));
    for (const std::wstring& name : names) {
      levels.push_back(test::ntDirectory(levels.back().get(), name, true));
      ASSERT_TRUE(levels.back()) << "level " << levels.size();
    }
    ASSERT_TRUE(test::ntFile(levels.back().get(), L"end.txt"));
  }

  const Collect c = walk(narrowOf(tree.path()), 260);
  std::wstring relative;
  std::size_t expectedReports = 0;
  for (const std::wstring& name : names) {
    relative += (relative.empty() ? L"" : L"\\") + name;
    if (units(tree, relative) > 260) ++expectedReports;
  }
  const std::int64_t deepest = units(tree, relative + L"\\end.txt");
  ++expectedReports;
  ASSERT_GT(deepest, 5000);
  EXPECT_EQ(c.lengths.size(), expectedReports);
  const auto longest = std::max_element(c.lengths.begin(), c.lengths.end(),
                                        [](auto& a, auto& b) { return a.second < b.second; });
  ASSERT_NE(longest, c.lengths.end());
  EXPECT_EQ(longest->second, deepest);
  EXPECT_EQ(widen(longest->first), tree / (relative + L"\\end.txt"));
  EXPECT_EQ(c.entered.size(), names.size());
}

// Sets `attributes` on `path`; false where the file system keeps no such
// attribute (Wine on a Unix file system without extended attributes).
bool setAttributes(const std::wstring& path, DWORD attributes) {
  return ::SetFileAttributesW(path.c_str(), attributes) &&
         (::GetFileAttributesW(path.c_str()) & attributes) == attributes;
}

TEST(Win32FileSystem, HiddenAndSystemEntriesAreDroppedWithWhatIsBelowThem) {
  TempTree tree(L"filter");
  tree.touch(L"plain.txt");
  tree.mkdir(L"hid");
  tree.touch(L"hid\\below-hidden.txt");
  tree.touch(L"h.txt");
  tree.mkdir(L"sys");
  tree.touch(L"sys\\below-system.txt");
  tree.touch(L"s.txt");
  if (!setAttributes(tree / L"hid", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY) ||
      !setAttributes(tree / L"h.txt", FILE_ATTRIBUTE_HIDDEN))
    GTEST_SKIP() << "this file system keeps no hidden attribute";
  const bool systemKept = setAttributes(tree / L"sys", FILE_ATTRIBUTE_SYSTEM) &&
                          setAttributes(tree / L"s.txt", FILE_ATTRIBUTE_SYSTEM);

  std::map<std::wstring, std::int64_t> expected = {{L"plain.txt", units(tree, L"plain.txt")}};
  if (!systemKept) {
    // Wine keeps no system attribute: those entries stay ordinary.
    expected[L"sys"] = units(tree, L"sys");
    expected[L"sys\\below-system.txt"] = units(tree, L"sys\\below-system.txt");
    expected[L"s.txt"] = units(tree, L"s.txt");
  }
  EXPECT_EQ(below(tree, walk(narrowOf(tree.path()))), expected);
  if (!systemKept) std::cout << "[ NOTE     ] the system attribute is not kept here\n";
}

TEST(Win32FileSystem, DirectoryLinksAndALinkLoopAreListedNeverEntered) {
  TempTree tree(L"links");
  tree.mkdir(L"target");
  tree.touch(L"target\\inside.txt");
  if (!test::makeDirectoryLink(tree / L"to-target", tree / L"target"))
    GTEST_SKIP() << "no directory symbolic links can be made here";
  // A link to its own folder: entered, it would never end.
  ASSERT_TRUE(test::makeDirectoryLink(tree / L"loop", tree.path()));

  const Collect c = walk(narrowOf(tree.path()));
  const std::map<std::wstring, std::int64_t> expected = {
      {L"target", units(tree, L"target")},
      {L"target\\inside.txt", units(tree, L"target\\inside.txt")},
      {L"to-target", units(tree, L"to-target")},
      {L"loop", units(tree, L"loop")},
  };
  EXPECT_EQ(below(tree, c), expected);
  EXPECT_EQ(c.entered, std::vector<std::string>{narrowOf(tree / L"target")});
}

TEST(Win32FileSystem, NamesWithUnpairedSurrogatesAreFoundCountedAndOpenedAgain) {
  TempTree tree(L"surrogates");
  // Three names that a lossy conversion would merge into one.
  const std::wstring names[] = {L"a\xD800z", L"a\xDC00z", L"a\xFFFDz"};
  if (test::underWine())
    GTEST_SKIP() << "Wine keeps names as UTF-8 and refuses an unpaired surrogate";
  for (const std::wstring& name : names) tree.touch(name);

  const Collect c = walk(narrowOf(tree.path()));
  const auto found = below(tree, c);
  ASSERT_EQ(found.size(), 3u);
  for (const std::wstring& name : names) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(name.begin(), name.end())));
    const auto it = found.find(name);
    ASSERT_NE(it, found.end());
    EXPECT_EQ(it->second, units(tree, name));
    // The reported path opens the same file again.
    const std::string reported = narrowOf(tree / name);
    ASSERT_TRUE(c.lengths.count(reported));
    Handle again(::CreateFileW(widen(reported).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(again) << ::GetLastError();
  }
  // The narrow form keeps the lone surrogate: three bytes, one unit.
  EXPECT_TRUE(c.lengths.count(narrowOf(tree.path()) + "\\a\xED\xA0\x80z"));
}

TEST(Win32FileSystem, AVanishedDirectoryFailsToOpenAndIsPassedOver) {
  TempTree tree(L"vanished");
  tree.mkdir(L"gone");
  int error = 0;
  auto stream = os::localFileSystem().openDirectory(narrowOf(tree.path()), error);
  ASSERT_TRUE(stream) << error;
  os::DirEntry entry;
  bool listed = false;
  while (!listed && stream->next(entry)) listed = entry.name == "gone";
  ASSERT_TRUE(listed);
  ASSERT_TRUE(::RemoveDirectoryW((tree / L"gone").c_str()));
  EXPECT_FALSE(os::localFileSystem().openSubdirectory(*stream, "gone", error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

  EXPECT_FALSE(os::localFileSystem().openDirectory(narrowOf(tree / L"missing"), error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  const Collect missing = walk(narrowOf(tree / L"missing"));
  EXPECT_TRUE(missing.lengths.empty());
  EXPECT_EQ(missing.notRead, std::vector<std::string>{narrowOf(tree / L"missing")});
}

TEST(Win32FileSystem, AnUnreadableDirectoryIsListedButNothingBelowIt) {
  TempTree tree(L"locked");
  tree.mkdir(L"locked");
  tree.touch(L"locked\\inside.txt");
  // Everyone is denied listing; deletion stays allowed, for the clean-up.
  SECURITY_DESCRIPTOR descriptor;
  ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  alignas(8) char aclBuffer[256];
  auto* acl = reinterpret_cast<ACL*>(aclBuffer);
  ::InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION);
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                         &everyone));
  ::AddAccessDeniedAce(acl, ACL_REVISION, FILE_LIST_DIRECTORY, everyone);
  ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, everyone);
  ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  const bool set = ::SetFileSecurityW((tree / L"locked").c_str(), DACL_SECURITY_INFORMATION,
                                      &descriptor);
  ::FreeSid(everyone);
  ASSERT_TRUE(set) << ::GetLastError();
  // Listing is allowed again at the end, so that the tree can be removed.
  struct Unlock {
    std::wstring path;
    ~Unlock() {
      SECURITY_DESCRIPTOR open;
      ::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
      ::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);  // no list: all allowed
      ::SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &open);
    }
  } unlock{tree / L"locked"};

  int error = 0;
  if (os::localFileSystem().openDirectory(narrowOf(tree / L"locked"), error))
    GTEST_SKIP() << "access control lists are not enforced here";
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  const Collect c = walk(narrowOf(tree.path()));
  EXPECT_EQ(below(tree, c),
            (std::map<std::wstring, std::int64_t>{{L"locked", units(tree, L"locked")}}));
  EXPECT_EQ(c.notRead, std::vector<std::string>{narrowOf(tree / L"locked")});
}

// The process's current directory is `dir` while it lives, and what it
// was again after, whatever assertion ends the test first.
struct InDirectory {
  explicit InDirectory(const std::wstring& dir) {
    ::GetCurrentDirectoryW(MAX_PATH + 1, saved);
    entered = ::SetCurrentDirectoryW(dir.c_str()) != 0;
  }
  ~InDirectory() { ::SetCurrentDirectoryW(saved); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  wchar_t saved[MAX_PATH + 1] = {};
  bool entered = false;
};

TEST(Win32FileSystem, TypedFoldersAreMadeAbsolute) {
  TempTree tree(L"typed");
  tree.mkdir(L"sub");
  tree.mkdir(L"sub\\inner");
  const InDirectory inTree(tree.path());
  ASSERT_TRUE(inTree.entered);
  const std::string base = narrowOf(tree.path());
  struct Case {
    std::string typed;
    std::string full;
  };
  const Case cases[] = {
      {"sub", base + "\\sub"},
      {"sub/inner", base + "\\sub\\inner"},
      {".\\sub\\..\\sub\\inner\\", base + "\\sub\\inner\\"},
      {".", base},
      {base + "/sub", base + "\\sub"},
      {"\\\\server\\share\\dir", "\\\\server\\share\\dir"},
      {"//server/share/dir", "\\\\server\\share\\dir"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(fullPathName(c.typed), c.full);
  }
  // A relative folder is walked as its absolute form: same paths, same lengths.
  tree.touch(L"sub\\inner\\f.txt");
  EXPECT_EQ(walk(fullPathName("sub")).lengths, walk(base + "\\sub").lengths);
  EXPECT_TRUE(os::localFileSystem().isDirectory("sub/inner"));
  EXPECT_FALSE(os::localFileSystem().isDirectory("sub/none"));
}

// A typed folder in any spelling is one canonical full path, as on POSIX:
// the system's rule for drives, shares, "/", "." and "..", and then no
// doubled or trailing separator but at a root. The same file then has the
// same row and length however its folder was typed.
TEST(Win32FileSystem, TypedFoldersAreMadeCanonical) {
  TempTree tree(L"canonical");
  tree.mkdir(L"x");
  tree.touch(L"x\\f.txt");
  const InDirectory inTree(tree.path());
  ASSERT_TRUE(inTree.entered);
  const std::string base = narrowOf(tree.path());
  const std::string x = base + "\\x";
  const std::string drive = base.substr(0, 3);  // "C:\\"
  struct Case {
    std::string typed;
    std::string full;
  };
  const Case cases[] = {
      {x, x},
      {base + "\\\\x", x},
      {base + "\\.\\x\\", x},
      {base + "\\x\\..\\x", x},
      {base + "\\x\\\\", x},
      {base + "/x/", x},
      {base + "//x//.", x},
      {"x\\", x},
      {".\\x\\.", x},
      {drive, drive},
      {drive + "\\", drive},
      {drive + "..", drive},
      {drive.substr(0, 2) + "/", drive},
      {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
      {"//server/share/", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\?\\" + x + "\\", "\\\\?\\" + x},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(absoluteTypedFolder(c.typed, "", ""), c.full);
  }
  const auto expected = walk(x).lengths;
  ASSERT_EQ(expected.size(), 1u);
  for (const char* spelling : {"\\\\x", "\\.\\x\\", "\\x\\..\\x", "/x//"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(walk(absoluteTypedFolder(base + spelling, "", "")).lengths, expected);
  }
}

TEST(Win32FileSystem, PathsInTheSystemsNamespace) {
  struct Case {
    std::wstring full;
    std::wstring nt;
  };
  const Case cases[] = {
      {L"C:\\Data", L"\\??\\C:\\Data"},
      {L"C:\\", L"\\??\\C:\\"},
      {L"\\\\server\\share\\dir", L"\\??\\UNC\\server\\share\\dir"},
      {L"\\\\?\\C:\\Data", L"\\??\\C:\\Data"},
      {L"\\\\?\\UNC\\server\\share", L"\\??\\UNC\\server\\share"},
      {L"\\\\.\\C:\\Data", L"\\??\\C:\\Data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrowOf(c.full));
    EXPECT_EQ(os::win32::ntPathOf(c.full), c.nt);
  }
}

TEST(Win32FileSystem, AnExtendedLengthStartIsWalkedAndKeptInThePaths) {
  TempTree tree(L"extended");
  tree.touch(L"f.txt");
  const std::string start = "\\\\?\\" + narrowOf(tree.path());
  const Collect c = walk(start);
  EXPECT_EQ(c.lengths, (std::map<std::string, std::int64_t>{
                           {start + "\\f.txt", units(tree, L"f.txt") + 4}}));
}

// --- listing classes ---------------------------------------------------------

constexpr long kStatusAccessDenied = static_cast<long>(0xC0000022);

// Stand-ins for the system's directory query: each counts the classes it is
// asked for and answers as the system does, except that the refusing one
// answers the extended class with `g_refusal`.
std::atomic<int> g_extendedAsked{0};
std::atomic<int> g_bothAsked{0};
std::atomic<long> g_refusal{0};

long countingQuery(void* handle, void* buffer, unsigned long bytes, int infoClass, bool restart) {
  ++(infoClass == os::win32::kListExtendedClass ? g_extendedAsked : g_bothAsked);
  return os::win32::systemDirectoryQuery()(handle, buffer, bytes, infoClass, restart);
}

long refusingQuery(void* handle, void* buffer, unsigned long bytes, int infoClass, bool restart) {
  if (infoClass == os::win32::kListExtendedClass) {
    ++g_extendedAsked;
    return g_refusal;
  }
  ++g_bothAsked;
  return os::win32::systemDirectoryQuery()(handle, buffer, bytes, infoClass, restart);
}

// Where the system refuses the extended class (Wine does), its answers are
// made here from the older class's, entry by entry, so that the layer's
// reading of the extended class is tried all the same.
long extendingQuery(void* handle, void* buffer, unsigned long bytes, int infoClass, bool restart) {
  if (infoClass != os::win32::kListExtendedClass)
    return countingQuery(handle, buffer, bytes, infoClass, restart);
  ++g_extendedAsked;
  std::vector<std::uint64_t> older(bytes / sizeof(std::uint64_t));
  const long status = os::win32::systemDirectoryQuery()(handle, older.data(), bytes,
                                                        os::win32::kListBothClass, restart);
  if (status < 0) return status;  // the end of the listing among them
  const auto* in = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(older.data());
  auto* out = static_cast<char*>(buffer);
  for (;;) {
    // Each record of the extended class is shorter: they fit where the
    // older ones did.
    auto* info = reinterpret_cast<FILE_ID_EXTD_DIR_INFO*>(out);
    std::memset(info, 0, sizeof *info);
    info->FileIndex = in->FileIndex;
    info->CreationTime = in->CreationTime;
    info->LastAccessTime = in->LastAccessTime;
    info->LastWriteTime = in->LastWriteTime;
    info->ChangeTime = in->ChangeTime;
    info->EndOfFile = in->EndOfFile;
    info->AllocationSize = in->AllocationSize;
    info->FileAttributes = in->FileAttributes;
    info->FileNameLength = in->FileNameLength;
    const bool reparse = in->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    info->EaSize = reparse ? 0 : in->EaSize;
    info->ReparsePointTag = reparse ? in->EaSize : 0;
    std::memcpy(&info->FileId, &in->FileId, sizeof in->FileId);
    std::memcpy(info->FileName, in->FileName, in->FileNameLength);
    const std::size_t size =
        (offsetof(FILE_ID_EXTD_DIR_INFO, FileName) + in->FileNameLength + 7) & ~std::size_t{7};
    if (!in->NextEntryOffset) return status;
    info->NextEntryOffset = static_cast<ULONG>(size);
    out += size;
    in = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<const char*>(in) +
                                                        in->NextEntryOffset);
  }
}

// Lists with `query` while it lives, counting from zero.
class QueryScope {
 public:
  explicit QueryScope(os::win32::DirectoryQuery query, long refusal = 0) {
    g_extendedAsked = 0;
    g_bothAsked = 0;
    g_refusal = refusal;
    os::win32::setDirectoryQuery(query);
  }
  ~QueryScope() { os::win32::setDirectoryQuery(nullptr); }
};

// A tree with folders three deep, a hidden file, a directory link where one
// can be made, and a folder of more entries than one buffer holds.
void fillListingTree(const TempTree& tree) {
  tree.mkdir(L"a");
  tree.mkdir(L"a\\b");
  tree.mkdir(L"a\\b\\c");
  tree.touch(L"a\\b\\c\\deepest.txt");
  tree.touch(L"a\\file.txt");
  tree.touch(L"hidden.txt");
  ::SetFileAttributesW((tree / L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
  test::makeDirectoryLink(tree / L"link", tree / L"a");
  tree.mkdir(L"many");
  for (int i = 0; i < 800; ++i) {
    std::wstring name = std::to_wstring(i);
    name.insert(0, 60 - name.size(), L'n');  // some 220 bytes an entry
    tree.touch(L"many\\" + name);
  }
}

TEST(Win32Listing, ARefusedExtendedClassListsTheSameEntriesWithTheOlderOne) {
  TempTree tree(L"classes");
  fillListingTree(tree);
  const std::string root = narrowOf(tree.path());

  // What the system answers for the extended class.
  long systemAnswer = 0;
  {
    test::Handle dir = test::ntDirectory(nullptr, L"\\??\\" + tree.path(), false);
    ASSERT_TRUE(dir);
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    systemAnswer = os::win32::systemDirectoryQuery()(dir.get(), buffer.data(), 64 * 1024,
                                                     os::win32::kListExtendedClass, true);
  }
  Collect usual;
  {
    QueryScope scope(systemAnswer >= 0 ? countingQuery : extendingQuery);
    usual = walk(root);
    if (systemAnswer < 0) {
      std::cout << "[ NOTE     ] the system refuses the extended class here (status 0x" << std::hex
                << static_cast<unsigned long>(systemAnswer) << std::dec
                << "); its answers are made from the older class's\n";
    }
    EXPECT_EQ(g_bothAsked, 0);
    EXPECT_GT(g_extendedAsked, 5);  // every folder, and "many" more than once
  }
  // Three folders, two files, "many" and its 800; the link where one could
  // be made, the hidden file where its attribute is not kept.
  ASSERT_GE(below(tree, usual).size(), 806u);
  ASSERT_EQ(usual.entered.size(), 4u);  // a, a\b, a\b\c, many

  const long refusals[] = {
      static_cast<long>(0xC0000003),  // STATUS_INVALID_INFO_CLASS
      static_cast<long>(0xC000000D),  // STATUS_INVALID_PARAMETER
      static_cast<long>(0xC00000BB),  // STATUS_NOT_SUPPORTED
  };
  for (const long refusal : refusals) {
    SCOPED_TRACE(testing::Message() << std::hex << refusal);
    QueryScope scope(refusingQuery, refusal);
    const Collect refused = walk(root);
    EXPECT_EQ(refused.lengths, usual.lengths);
    EXPECT_EQ(refused.entered, usual.entered);
    EXPECT_EQ(refused.notRead, usual.notRead);
    // Asked once, at the start: the folders below start with the older class.
    EXPECT_EQ(g_extendedAsked, 1);
    EXPECT_GT(g_bothAsked, 5);
  }
}

TEST(Win32Listing, AnotherErrorOfTheExtendedClassIsNoRefusal) {
  TempTree tree(L"denied");
  tree.touch(L"f.txt");
  QueryScope scope(refusingQuery, kStatusAccessDenied);
  int error = 0;
  auto stream = os::localFileSystem().openDirectory(narrowOf(tree.path()), error);
  ASSERT_TRUE(stream) << error;
  os::DirEntry entry;
  EXPECT_FALSE(stream->next(entry));
  EXPECT_EQ(stream->error(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(g_bothAsked, 0);
}

// --- seek penalty ---------------------------------------------------------------

TEST(Win32SeekPenalty, IsFalseWhereItCannotBeTold) {
  TempTree tree(L"seek");
  os::FileSystem& fs = os::localFileSystem();
  const bool temp = fs.seeksAreSlow(narrowOf(tree.path()));
  std::cout << "[ NOTE     ] the temporary folder's volume "
            << (temp ? "pays" : "does not pay, or cannot tell,") << " for seeks\n";
  // Wine's volumes answer no storage property queries.
  if (test::underWine()) {
    EXPECT_FALSE(temp);
  }
  // The same answer for any path on the volume, a file's included.
  tree.touch(L"f.txt");
  EXPECT_EQ(fs.seeksAreSlow(narrowOf(tree / L"f.txt")), temp);

  const DWORD drives = ::GetLogicalDrives();
  char unused = 0;
  for (char letter = 'Z'; letter >= 'D' && !unused; --letter)
    if (!(drives & (1u << (letter - 'A')))) unused = letter;
  if (unused) {
    EXPECT_FALSE(fs.seeksAreSlow(std::string(1, unused) + ":\\dir"));
  }
  EXPECT_FALSE(fs.seeksAreSlow(""));

  // Every volume handle it opens is closed again.
  const auto handles = [] {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return count;
  };
  const DWORD before = handles();
  for (int i = 0; i < 50; ++i) fs.seeksAreSlow(narrowOf(tree.path()));
  EXPECT_EQ(handles(), before);
}

}  // namespace
}  // namespace spanwick
