// What Windows and SharePoint refuse in a name, and how the Problem column
// tells it: a table of names for each rule, each read for both
// destinations.

#include "ui/RefusedNames.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace spanwick::ui {
namespace {

struct Case {
  std::string_view name;
  std::string_view windows;     // the Problem column's text for a Windows destination
  std::string_view sharePoint;  // and for SharePoint
  NamePlace place = {};
};

constexpr NamePlace kTopFolder{true, true};
constexpr NamePlace kFolderBelow{true, false};
constexpr NamePlace kTopFile{false, true};

std::string told(std::string_view name, Destination destination, NamePlace place, bool wtf8 = false) {
  return problemText(false, nameProblems(name, destination, place, wtf8), {});
}

TEST(RefusedNames, EachRuleForEachDestination) {
  static constexpr Case kCases[] = {
      // Names both take.
      {"Report.docx", "", ""},
      {"a.b.c", "", ""},
      {"...x", "", ""},
      {"名前.txt", "", ""},
      {"\xF0\x9F\x98\x80", "", ""},  // 😀, outside the BMP
      {"Fullwidth\xEF\xBC\x9A", "", ""},  // ：, which only looks like a colon
      {"#hash% & {x}", "", ""},
      // Refused characters, each once, in the order met.
      {"Meeting 10:30.docx", "invalid character \":\"", "invalid character \":\""},
      {"What?.txt", "invalid character \"?\"", "invalid character \"?\""},
      {"a*b", "invalid character \"*\"", "invalid character \"*\""},
      {"a<b>c", "invalid character \"<\"; invalid character \">\"",
       "invalid character \"<\"; invalid character \">\""},
      {"say \"hi\"", "invalid character \"\"\"", "invalid character \"\"\""},
      {"back\\slash", "invalid character \"\\\"", "invalid character \"\\\""},
      {"a|b|c", "invalid character \"|\"", "invalid character \"|\""},
      {"?:?:", "invalid character \"?\"; invalid character \":\"",
       "invalid character \"?\"; invalid character \":\""},
      {"tab\there", "invalid character U+0009", "invalid character U+0009"},
      {"bell\x07\x1F", "invalid character U+0007; invalid character U+001F",
       "invalid character U+0007; invalid character U+001F"},
      // The end of a name; SharePoint also refuses a space at its start.
      {"Draft.", "ends with a dot", "ends with a dot"},
      {"Draft...", "ends with a dot", "ends with a dot"},
      {"Budget ", "ends with a space", "ends with a space"},
      {"x. ", "ends with a space", "ends with a space"},
      {" lead", "", "begins with a space"},
      {" ", "ends with a space", "begins with a space; ends with a space"},
      // Reserved device names (the edges are WindowsNamesTest's).
      {"CON", "reserved name", "reserved name"},
      {"prn.txt", "reserved name", "reserved name"},
      {"CON.tar.gz", "reserved name", "reserved name"},
      {"con .txt", "reserved name", "reserved name"},
      {"COM\xC2\xB9", "reserved name", "reserved name"},
      {"nul.", "ends with a dot; reserved name", "ends with a dot; reserved name"},
      {"AUX ", "ends with a space; reserved name", "ends with a space; reserved name"},
      // COM0 and LPT0: SharePoint's list, not Windows'.
      {"LPT0", "", "blocked on SharePoint"},
      {"com0.log", "", "blocked on SharePoint"},
      {"COM00", "", ""},
      // SharePoint's own names, in any case.
      {".lock", "", "blocked on SharePoint"},
      {".LOCK", "", "blocked on SharePoint"},
      {"x.lock", "", ""},
      {"desktop.ini", "", "blocked on SharePoint"},
      {"Desktop.INI", "", "blocked on SharePoint"},
      {"desktop.ini.bak", "", ""},
      {"_vti_", "", "blocked on SharePoint"},
      {"my_vti_cnf.txt", "", "blocked on SharePoint"},
      {"x_VTI_y", "", "blocked on SharePoint"},
      {"_vti", "", ""},
      {"~$Budget.xlsx", "", "blocked on SharePoint"},
      {"~Budget.xlsx", "", ""},
      {"a~$b", "", ""},
      // "forms" only as a folder at the library's top.
      {"forms", "", "blocked on SharePoint", kTopFolder},
      {"Forms", "", "blocked on SharePoint", kTopFolder},
      {"forms", "", "", kFolderBelow},
      {"forms", "", "", kTopFile},
      {"forms2", "", "", kTopFolder},
      // Not UTF-8: a stray byte, a cut sequence, an overlong form, a
      // surrogate written out, past U+10FFFF.
      {"\xFF.bin", "not valid UTF-8", "not valid UTF-8"},
      {"caf\xC3", "not valid UTF-8", "not valid UTF-8"},
      {"\xC0\xAF", "not valid UTF-8", "not valid UTF-8"},
      {"\xED\xA0\x80", "not valid UTF-8", "not valid UTF-8"},
      {"\xF4\x90\x80\x80", "not valid UTF-8", "not valid UTF-8"},
      // Several rules at once, in the column's order.
      {"~$a:b.", "invalid character \":\"; ends with a dot",
       "invalid character \":\"; ends with a dot; blocked on SharePoint"},
      {"\xFF:", "invalid character \":\"; not valid UTF-8", "invalid character \":\"; not valid UTF-8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(told(c.name, Destination::Windows, c.place), c.windows);
    EXPECT_EQ(told(c.name, Destination::SharePoint, c.place), c.sharePoint);
    EXPECT_EQ(nameProblems(c.name, Destination::Windows, c.place, false).any(), !c.windows.empty());
    EXPECT_EQ(nameProblems(c.name, Destination::SharePoint, c.place, false).any(),
              !c.sharePoint.empty());
  }
}

TEST(RefusedNames, AnUnpairedSurrogateIsAWindowsNameButNotASharePointOne) {
  // Narrow text on Windows: WTF-8, where ED A0 80 is the lone unit D800.
  const std::string_view lone = "x\xED\xA0\x80";
  EXPECT_EQ(told(lone, Destination::Windows, {}, /*wtf8=*/true), "");
  EXPECT_EQ(told(lone, Destination::SharePoint, {}, /*wtf8=*/true), "not valid UTF-8");
}

TEST(RefusedNames, TheColumnPutsLengthFirstAndTheCaseTwinBeforeTheEncoding) {
  EXPECT_EQ(problemText(true, {}, {}), "too long");
  EXPECT_EQ(problemText(false, {}, "Report.docx"), "same name but for case as Report.docx");
  const NameProblems problems = nameProblems("\xFF?", Destination::SharePoint, {}, false);
  EXPECT_EQ(problemText(true, problems, "\xFE?"),
            "too long; invalid character \"?\"; same name but for case as \xFE?; not valid UTF-8");
}

TEST(RefusedNames, DestinationsByName) {
  EXPECT_EQ(readDestination("windows"), Destination::Windows);
  EXPECT_EQ(readDestination("sharepoint"), Destination::SharePoint);
  for (std::string_view refused : {"", "Windows", "onedrive", "windows ", "share"})
    EXPECT_FALSE(readDestination(refused)) << refused;
}

}  // namespace
}  // namespace spanwick::ui
