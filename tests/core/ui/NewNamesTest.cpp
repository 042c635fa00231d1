// The names the renaming plan gives: a table of names, the room each gets,
// the names already in the folder, and the name that must come out.

#include "ui/NewNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace spanwick::ui {
namespace {

struct Case {
  const char* what;
  std::string name;
  std::int32_t most;
  std::int32_t least;
  std::vector<std::string> taken;
  std::string expected;
};

// U+1F600 (two units), e and U+0301 (a combining acute accent).
const std::string kGrin = "\xf0\x9f\x98\x80";
const std::string kAcute = "\xcc\x81";

TEST(NewNames, TheRulesForANewName) {
  const Case cases[] = {
      {"a plain cut where it is free", "abcdefghij", 7, 4, {}, "abcdefg"},
      {"the extension kept, the part before it cut", "Quarterly Report.docx", 19, 8, {},
       "Quarterly Repo.docx"},
      {"a collision with a sibling: a suffix within the length", "Quarterly Report.docx", 19, 8,
       {"Quarterly Repo.docx"}, "Quarterly Re~2.docx"},
      {"the collision ignores case", "Quarterly Report.docx", 19, 8, {"QUARTERLY REPO.DOCX"},
       "Quarterly Re~2.docx"},
      {"the next suffix when the first is taken too", "Quarterly Report.docx", 19, 8,
       {"quarterly repo.docx", "Quarterly Re~2.docx"}, "Quarterly Re~3.docx"},
      {"a case-only collision outside ASCII", "\xc3\x84pfel-und-Birnen", 6, 4, {"\xc3\xa4pfel-"},
       "\xc3\x84pfe~2"},
      {"a long extension is no extension", "notes.markdowns", 10, 4, {}, "notes.mark"},
      {"no room for the extension and a character before it: a plain cut", "ab.docx", 5, 3, {},
       "ab.do"},
      {"a leading dot is no extension", ".bashrc-local", 7, 4, {}, ".bashrc"},
      {"an emoji at the cut stays whole, the name filled by a suffix", "abcdefg" + kGrin, 8, 8, {},
       "abcdef~2"},
      {"an emoji at the cut stays whole, shorter where the keep allows", "abcdefg" + kGrin, 8, 6, {},
       "abcdefg"},
      {"a base character keeps its combining mark", "abcde" + kAcute + "fgh", 5, 4, {}, "abcd"},
      {"a base character and its mark fit together", "abcde" + kAcute + "fgh", 6, 4, {},
       "abcde" + kAcute},
      {"a trailing space is cut off", "Project plan final", 13, 8, {}, "Project plan"},
      {"a trailing dot is cut off", "version 1.2.3 beta", 10, 6, {}, "version 1"},
      {"dots before the extension are cut off", "a...........txt.bak", 9, 4, {}, "a.bak"},
      {"a reserved device name is never made", "CONFIGURATION", 3, 3, {}, "C~2"},
      {"a reserved name before an extension", "nullable.txt", 7, 6, {}, "n~2.txt"},
      {"an extension holds no space", "version 1.2.3 beta", 10, 6, {}, "version 1"},
      {"COM1 with an extension", "com1port.log", 8, 8, {}, "co~2.log"},
      {"LPT9 in another case", "Lpt9-printer", 4, 4, {}, "Lp~2"},
      {"AUX alone", "auxiliary", 3, 3, {}, "a~2"},
      {"PRN", "PRNTR", 3, 3, {}, "P~2"},
      {"a name shorter than keep is not made: the keep is the least", "abcdefghij", 5, 5,
       {"abcde"}, "abc~2"},
      {"the new names given before are taken too", "report-2023-final", 6, 4,
       {"report", "repo~2"}, "repo~3"},
      {"bytes that are not UTF-8 are kept as they are", "ab\xff\xfe" "cdefgh", 4, 4, {}, "ab\xff\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderNames taken;
    for (const std::string& t : c.taken) taken.add(t);
    EXPECT_EQ(newName(c.name, c.most, c.least, taken), c.expected);
  }
}

TEST(NewNames, NoNameLeftInAFolderOfOneUnitNames) {
  // One unit and every digit taken: nothing to give.
  FolderNames taken;
  for (char c = '1'; c <= '9'; ++c) taken.add(std::string(1, c));
  taken.add("a");
  EXPECT_EQ(newName("abc", 1, 1, taken), "");
}

TEST(NewNames, NamesAreComparedWithoutCase) {
  const std::pair<std::string, std::string> same[] = {
      {"README.TXT", "readme.txt"},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89"},              // Été, éTÉ
      {"\xd0\x9c\xd0\xb8\xd1\x80", "\xd0\xbc\xd0\x98\xd0\xa0"},  // Мир, мИР
      {"\xce\xa3\xce\xbf\xcf\x86", "\xcf\x83\xce\x9f\xce\xa6"},  // Σοφ, σΟΦ
  };
  for (const auto& [a, b] : same) {
    SCOPED_TRACE(a);
    FolderNames names;
    names.add(a);
    EXPECT_TRUE(names.holds(b));
  }
  FolderNames names;
  names.add("readme.txt");
  EXPECT_FALSE(names.holds("readme.txt2"));
  EXPECT_FALSE(names.holds("readme.tx"));
}

}  // namespace
}  // namespace spanwick::ui
