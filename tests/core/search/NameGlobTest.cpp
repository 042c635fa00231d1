// A shell's pattern against one name: a table of patterns, names and
// whether they match, as `case` in sh answers.

#include "search/NameGlob.h"

#include <gtest/gtest.h>

namespace spanwick::search {
namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(NameGlob, MatchesAsTheShellDoes) {
  const Case cases[] = {
      {"node_modules", "node_modules", true},
      {"node_modules", "node_modules2", false},
      {"node_modules", "Node_modules", false},
      {".git", ".git", true},
      {".git", "git", false},
      {"*", "", true},
      {"*", ".hidden", true},
      {"*.txt", "notes.txt", true},
      {"*.txt", "notes.txt.bak", false},
      {"*.txt", ".txt", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"a*b*c", "abcbc", true},
      {"*a*a*a*", "banana", true},
      {"*a*a*a*a*", "banana", false},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"??.md", "ab.md", true},
      // A character, not a byte: é is two bytes, 😀 four.
      {"?", "\xc3\xa9", true},
      {"?", "\xf0\x9f\x98\x80", true},
      {"caf?", "caf\xc3\xa9", true},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[^a-c]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
      {"[", "[", true},
      {"[ab", "[ab", true},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"a\\?", "a?", true},
      {"a\\?", "ab", false},
      {"[\\]]", "]", true},
      {"@types", "@types", true},
      {"*", "ab\xff", true},
      {"ab?", "ab\xff", true},
      {"ab\xff", "ab\xff", true},
      {"ab\xfe", "ab\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    EXPECT_EQ(NameGlob(c.pattern).matches(c.name), c.matches);
  }
}

TEST(NameGlob, IgnoringCase) {
  const Case cases[] = {
      {"node_modules", "NODE_MODULES", true},
      {"*.TXT", "notes.txt", true},
      {"[a-c]x", "BX", true},
      {"[A-C]x", "bX", true},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true},
      {"node_modules", "node_module", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    EXPECT_EQ(NameGlob(c.pattern, true).matches(c.name), c.matches);
  }
}

}  // namespace
}  // namespace spanwick::search
