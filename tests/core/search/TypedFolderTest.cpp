// A typed folder made a full path: home, working directory, the lexical
// steps, the texts that cannot be made one, and the one canonical form of
// a folder however it is spelt, by the POSIX rule and by the Windows rule
// (both pure, so both run on every host).

#include <gtest/gtest.h>

#include <string>

#include "search/TypedFolder.h"

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>

#include "platform/os/UserFolders.h"
#include "support/TempTree.h"
#endif

namespace spanwick {
namespace {

TEST(TypedFolder, MadeFull) {
  const struct {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"Documents", "/home/ana/work/Documents"},
      {"Documents/", "/home/ana/work/Documents"},
      {"Documents/Letters", "/home/ana/work/Documents/Letters"},
      {".", "/home/ana/work"},
      {"./x", "/home/ana/work/x"},
      {"../x", "/home/ana/x"},
      {"..", "/home/ana"},
      {"../../../../..", "/"},  // never above the root
      {"a//b/./c/..", "/home/ana/work/a/b"},
      {"~", "/home/ana"},
      {"~/", "/home/ana"},
      {"~/Music/../Pictures", "/home/ana/Pictures"},
      {"~ana", "/home/ana/work/~ana"},  // no other user's home: a plain name
      {"~x/y", "/home/ana/work/~x/y"},
      {"a~", "/home/ana/work/a~"},
      {"Caf\xC3\xA9 \xE6\x97\xA5", "/home/ana/work/Caf\xC3\xA9 \xE6\x97\xA5"},
      {"bad\xFF", "/home/ana/work/bad\xFF"},  // bytes kept as they are
      {" lead", "/home/ana/work/ lead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(posixTypedFolder(c.typed, "/home/ana/work", "/home/ana"), c.expected);
  }
}

// A full path typed in any spelling is the same folder, made canonical the
// same lexical way as a relative one: the same rows, the same lengths.
TEST(TypedFolder, AFullPathIsMadeCanonicalLikeARelativeOne) {
  const struct {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"/tmp/T/x", "/tmp/T/x"},
      {"/tmp/T//x", "/tmp/T/x"},
      {"/tmp/T/./x/", "/tmp/T/x"},
      {"/tmp/T/x/../x", "/tmp/T/x"},
      {"/tmp/T/x//", "/tmp/T/x"},
      {"//tmp/T/x", "/tmp/T/x"},
      {"/tmp/T/x/.", "/tmp/T/x"},
      {"/tmp/T/x/link/..", "/tmp/T/x"},  // by name: "link" is not looked at
      {"/srv/./data/../x", "/srv/x"},
      {"/a/b/../../..", "/"},  // never above the root
      {"/", "/"},               // the root keeps its separator
      {"//", "/"},
      {"/.", "/"},
      {"/..", "/"},
      {"/./", "/"},
      {"/~/x", "/~/x"},  // "~" inside a full path is a plain name
      {"/caf\xC3\xA9 /x", "/caf\xC3\xA9 /x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(posixTypedFolder(c.typed, "/home/ana/work", "/home/ana"), c.expected);
    // Where it is known neither the working directory nor home matters.
    EXPECT_EQ(posixTypedFolder(c.typed, "", ""), c.expected);
  }
}

// The Windows rule over what GetFullPathNameW gives: that function has
// turned "/" into "\" and taken "." and ".." away, but keeps a trailing
// separator, and a share's root may come with or without one.
TEST(TypedFolder, TheWindowsFullPathMadeCanonical) {
  const struct {
    const char* systemFull;
    const char* expected;
  } cases[] = {
      {"C:\\T\\x", "C:\\T\\x"},
      {"C:\\T\\x\\", "C:\\T\\x"},
      {"C:\\T\\\\x", "C:\\T\\x"},
      {"C:\\T\\x\\\\", "C:\\T\\x"},
      {"C:\\", "C:\\"},  // a drive's root keeps its separator
      {"C:\\\\", "C:\\"},
      {"\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
      {"\\\\server\\share\\\\dir", "\\\\server\\share\\dir"},
      {"\\\\server\\share", "\\\\server\\share\\"},  // a share's root: one form
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\?\\C:\\x\\", "\\\\?\\C:\\x"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\a\\.\\..", "\\\\?\\C:\\a\\.\\.."},  // literal: "." and ".." are names there
      {"\\\\?\\UNC\\server\\share\\d\\", "\\\\?\\UNC\\server\\share\\d"},
      {"\\\\?\\unc\\server\\share", "\\\\?\\unc\\server\\share\\"},
      {"\\\\.\\C:\\x\\", "\\\\.\\C:\\x"},
      {"\\\\?\\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\\",
       "\\\\?\\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\\"},
      {"C:\\Caf\xC3\xA9\\\xE6\x97\xA5\\", "C:\\Caf\xC3\xA9\\\xE6\x97\xA5"},
      // Nothing a folder can be: as it came.
      {"\\\\server", "\\\\server"},
      {"\\\\server\\", "\\\\server\\"},
      {"\\\\?\\", "\\\\?\\"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.systemFull);
    EXPECT_EQ(windowsTypedFolder(c.systemFull), c.expected);
  }
}

TEST(TypedFolder, AtTheRootAndWithAHomeWrittenLoosely) {
  EXPECT_EQ(posixTypedFolder("etc", "/", "/root"), "/etc");
  EXPECT_EQ(posixTypedFolder("..", "/", "/root"), "/");
  EXPECT_EQ(posixTypedFolder("~/x", "/", "/home//ana/"), "/home/ana/x");
  EXPECT_EQ(posixTypedFolder("~", "/", "/"), "/");
}

TEST(TypedFolder, NothingWhereNoFullPathCanBeMade) {
  const struct {
    const char* typed;
    const char* workingDirectory;
    const char* home;
  } cases[] = {
      {"", "/w", "/h"},
      {"x", "", "/h"},          // working directory unknown
      {"x", "relative", "/h"},  // not a full path either
      {"~", "/w", ""},          // home unknown
      {"~/x", "/w", "home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " in " + c.workingDirectory + ", home " + c.home);
    EXPECT_EQ(posixTypedFolder(c.typed, c.workingDirectory, c.home), "");
  }
}

#ifndef _WIN32
// This system's rule is the POSIX one.
TEST(TypedFolder, ThisSystemsRuleIsThePosixOne) {
  EXPECT_EQ(absoluteTypedFolder("/tmp/T/./x/", "/w", "/h"), "/tmp/T/x");
  EXPECT_EQ(absoluteTypedFolder("x/../y/", "/w", "/h"), "/w/y");
  EXPECT_EQ(absoluteTypedFolder("~/z", "/w", "/h"), "/h/z");
  EXPECT_EQ(absoluteTypedFolder("", "/w", "/h"), "");
}

// The process's own folders, with the working directory and HOME set here.
TEST(UserFolders, WorkingDirectoryAndHomeOfThisProcess) {
  test::TempTree tree;
  tree.makeDir("real");
  tree.makeLink("real", "link");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  const char* previousHome = ::getenv("HOME");
  const std::string savedHome = previousHome ? previousHome : "";

  ASSERT_EQ(::chdir(tree.path("link").c_str()), 0);
  EXPECT_EQ(os::workingDirectory(), tree.path("real"));  // the system's, links resolved
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(os::homeFolder(), "/home/someone");
  ::setenv("HOME", "not/a/full/path", 1);
  EXPECT_TRUE(os::homeFolder().empty() || os::homeFolder().starts_with('/'));
  ::unsetenv("HOME");
  EXPECT_TRUE(os::homeFolder().empty() || os::homeFolder().starts_with('/'));

  ASSERT_EQ(::chdir(previous), 0);
  if (previousHome) ::setenv("HOME", savedHome.c_str(), 1);
}
#endif

}  // namespace
}  // namespace spanwick
