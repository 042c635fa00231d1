// The nearest name a destination takes, for each rule that refuses one.

#include "ui/ValidNames.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ui/RefusedNames.h"

namespace spanwick::ui {
namespace {

TEST(ValidNames, EachRefusedNameBecomesOneTheDestinationTakes) {
  struct Case {
    std::string_view name;
    Destination destination;
    std::string_view valid;
    bool needsSuffix;
    NamePlace place = {};
  };
  constexpr Destination W = Destination::Windows;
  constexpr Destination S = Destination::SharePoint;
  static constexpr Case kCases[] = {
      {"Report.docx", W, "Report.docx", false},
      {"Meeting 10:30.docx", W, "Meeting 10_30.docx", false},
      {"a<b>c|d*e?\"f\\g", W, "a_b_c_d_e__f_g", false},
      {"tab\there\x1F", W, "tab_here_", false},
      {"Draft.", W, "Draft", false},
      {"Budget . .", W, "Budget", false},
      {"...", W, "_", false},
      {" lead", W, " lead", false},
      {" lead ", S, "lead", false},
      {"caf\xE9.txt", W, "caf_.txt", false},
      {"\xFF\xFE", W, "__", false},
      {"x\xED\xA0\x80", W, "x___", false},  // a surrogate written out, on POSIX three stray bytes
      {"CON", W, "CON~2", false},
      {"CON.tar.gz", W, "CON~2.tar.gz", false},
      {"Com\xC2\xB9.log", W, "Com\xC2\xB9~2.log", false},
      {"con .txt", W, "con~2.txt", false},
      {"nul.", W, "nul~2", false},
      {"COM1:", W, "COM1_", false},
      {"LPT0", W, "LPT0", false},
      {"LPT0", S, "LPT0~2", false},
      {"com0.tar.gz", S, "com0~2.tar.gz", false},
      {"desktop.ini", S, "desktop.ini", true},
      {"desktop.ini", W, "desktop.ini", false},
      {".lock", S, ".lock", true},
      {"~$Budget.xlsx", S, "~_Budget.xlsx", false},
      {"~$Budget.xlsx", W, "~$Budget.xlsx", false},
      {"my_vti_cnf_VTI_x", S, "my_vti-cnf_VTI-x", false},
      {"forms", S, "forms", true, {true, true}},
      {"forms", S, "forms", false, {true, false}},
      {"forms:", S, "forms_", false, {true, true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    const ValidName valid = validName(c.name, c.destination, c.place, false);
    EXPECT_EQ(valid.name, c.valid);
    EXPECT_EQ(valid.needsSuffix, c.needsSuffix);
    // What is left is refused, if at all, only as a whole.
    NameProblems left = nameProblems(valid.name, c.destination, c.place, false);
    left.reservedName = left.blockedOnSharePoint = false;
    EXPECT_FALSE(left.any()) << problemText(false, left, {});
  }
}

TEST(ValidNames, AnUnpairedSurrogateIsReplacedOnlyForSharePoint) {
  const std::string_view lone = "x\xED\xA0\x80";
  EXPECT_EQ(validName(lone, Destination::Windows, {}, /*wtf8=*/true).name, lone);
  EXPECT_EQ(validName(lone, Destination::SharePoint, {}, /*wtf8=*/true).name, "x_");
}

}  // namespace
}  // namespace spanwick::ui
