// Shell-style patterns, as a shell matches a name, and the exclusions made
// of them: by name at any depth, by path below the folder searched, for
// folders only.

#include <gtest/gtest.h>

#include <string>

#include "search/NameGlob.h"

namespace spanwick {
namespace {

TEST(NameGlob, MatchesANameWholeAsAShellDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"node_modules", "node_modules", true},
      {"node_modules", "node_modules2", false},
      {"node_modules", "my_node_modules", false},
      {"*", "", true},
      {"*", "anything.txt", true},
      {"*.docx", "report.docx", true},
      {"*.docx", "report.docx.bak", false},
      {"*.docx", ".docx", true},
      {"~$*.docx", "~$Quarterly report.docx", true},
      {"~$*.docx", "Quarterly report.docx", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "a-b-b-c", true},
      {"a*b*c", "a-b-c-d", false},
      {"**x", "yyx", true},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"??.txt", "ab.txt", true},
      // A character is a whole UTF-8 sequence: "?" takes "é" (two bytes)
      // and "😀" (four).
      {"caf?", "café", true},
      {"?", "😀", true},
      {"??", "😀", false},
      // A byte that is no UTF-8 is one character.
      {"a?b", "a\xff" "b", true},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[!a-c]", "d", true},
      {"[^a-c]", "b", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[é-ë]", "ê", true},
      {"[é-ë]", "e", false},
      // "[" that opens no set is itself.
      {"[abc", "[abc", true},
      {"[", "[", true},
      {".snapshot", ".snapshot", true},
      {".*", ".git", true},
      {".*", "git", false},
      // "*", "?" and a set never take "/": a pattern with folders matches
      // folder by folder.
      {"a/*", "a/b", true},
      {"a/*", "a/b/c", false},
      {"*/c", "a/b/c", false},
      {"*/*/c", "a/b/c", true},
      {"a?b", "a/b", false},
      {"a[/]b", "a/b", false},
      {"build/cache", "build/cache", true},
      {"build/cache", "sub/build/cache", false},
#ifdef _WIN32
      // Names that differ in case name the same file there.
      {"NODE_MODULES", "node_modules", true},
      {"*.DOCX", "a.docx", true},
      {"[A-C]", "b", true},
#else
      {"NODE_MODULES", "node_modules", false},
      {"[A-C]", "b", false},
      // "\" takes the next character as it is.
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
      {"[\\]]", "]", true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(matchesNameGlob(c.pattern, c.name), c.matches);
  }
}

TEST(NameGlob, AnExclusionMatchesByNameByPathOrFoldersOnly) {
  struct Case {
    const char* pattern;
    const char* name;
    const char* relativePath;
    bool isDirectory;
    bool matches;
  };
  const Case cases[] = {
      // Without "/": the name, at any depth.
      {"node_modules", "node_modules", "node_modules", true, true},
      {"node_modules", "node_modules", "app/web/node_modules", true, true},
      {"node_modules", "node_modules", "app/node_modules", false, true},
      {"*.tmp", "x.tmp", "a/b/x.tmp", false, true},
      // With "/": the path below the folder searched.
      {"app/node_modules", "node_modules", "app/node_modules", true, true},
      {"app/node_modules", "node_modules", "web/app/node_modules", true, false},
      {"*/node_modules", "node_modules", "app/node_modules", true, true},
      {"*/node_modules", "node_modules", "node_modules", true, false},
      // A leading "/" is the folder searched itself.
      {"/build", "build", "build", true, true},
      {"/build", "build", "src/build", true, false},
      // A trailing "/": folders only.
      {"cache/", "cache", "cache", true, true},
      {"cache/", "cache", "x/cache", true, true},
      {"cache/", "cache", "cache", false, false},
      {"a/cache/", "cache", "a/cache", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.relativePath);
    EXPECT_EQ(EntryGlob(c.pattern).matches(c.name, c.relativePath, c.isDirectory), c.matches);
  }
}

}  // namespace
}  // namespace spanwick
