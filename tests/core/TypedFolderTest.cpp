// A typed folder made a full path: home, working directory, the lexical
// steps, and the texts that cannot be made one.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/os/UserFolders.h"
#include "search/TypedFolder.h"
#include "support/TempTree.h"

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
      // A full path stays as typed.
      {"/srv/data/", "/srv/data/"},
      {"/srv/./data/../x", "/srv/./data/../x"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(absoluteTypedFolder(c.typed, "/home/ana/work", "/home/ana"), c.expected);
  }
}

TEST(TypedFolder, AtTheRootAndWithAHomeWrittenLoosely) {
  EXPECT_EQ(absoluteTypedFolder("etc", "/", "/root"), "/etc");
  EXPECT_EQ(absoluteTypedFolder("..", "/", "/root"), "/");
  EXPECT_EQ(absoluteTypedFolder("~/x", "/", "/home//ana/"), "/home/ana/x");
  EXPECT_EQ(absoluteTypedFolder("~", "/", "/"), "/");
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
    EXPECT_EQ(absoluteTypedFolder(c.typed, c.workingDirectory, c.home), "");
  }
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

}  // namespace
}  // namespace spanwick
