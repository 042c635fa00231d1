// The patterns of entries a search passes over: by name at any depth, by
// path below the folder searched (name by name, "*" never taking a "/"),
// for folders only.

#include <gtest/gtest.h>

#include <string>

#include "search/EntryGlob.h"

namespace spanwick {
namespace {

TEST(EntryGlob, MatchesByNameByPathOrFoldersOnly) {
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
      {"node_modules", "my_node_modules", "my_node_modules", true, false},
      {"*.tmp", "x.tmp", "a/b/x.tmp", false, true},
      {"~$*.docx", "~$Budget 2027.docx", "docs/~$Budget 2027.docx", false, true},
      {"~$*.docx", "Budget 2027.docx", "docs/Budget 2027.docx", false, false},
      // With "/": the path below the folder searched, name by name.
      {"app/node_modules", "node_modules", "app/node_modules", true, true},
      {"app/node_modules", "node_modules", "web/app/node_modules", true, false},
      {"*/node_modules", "node_modules", "app/node_modules", true, true},
      {"*/node_modules", "node_modules", "node_modules", true, false},
      {"*/node_modules", "node_modules", "a/b/node_modules", true, false},
      {"a/*", "b", "a/b", false, true},
      {"a/*", "c", "a/b/c", false, false},
      {"*/*/c", "c", "a/b/c", false, true},
      {"a?b", "a", "a/b", false, false},
      // A leading "/" is the folder searched itself.
      {"/build", "build", "build", true, true},
      {"/build", "build", "src/build", true, false},
      // A trailing "/": folders only.
      {"cache/", "cache", "cache", true, true},
      {"cache/", "cache", "x/cache", true, true},
      {"cache/", "cache", "cache", false, false},
      {"a/cache/", "cache", "a/cache", true, true},
#ifdef _WIN32
      // "\" separates names there, and names match in either case.
      {"App\\Node_Modules", "node_modules", "app/node_modules", true, true},
      {"*.DOCX", "a.docx", "a.docx", false, true},
#else
      {"App/node_modules", "node_modules", "app/node_modules", true, false},
      {"\\*", "*", "*", false, true},
      {"\\*", "a", "a", false, false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.relativePath);
    EXPECT_EQ(EntryGlob(c.pattern).matches(c.name, c.relativePath, c.isDirectory), c.matches);
  }
}

}  // namespace
}  // namespace spanwick
