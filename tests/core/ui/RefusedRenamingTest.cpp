// The renaming plan with names the destination refuses: each one renamed
// whatever its length, to a name the destination takes, and its rename
// carrying the cuts the paths through it need at no further step.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/NarrowText.h"
#include "ui/RefusedNames.h"
#include "ui/RenamingPlan.h"
#include "ui/ValidNames.h"

namespace spanwick::ui {
namespace {

constexpr std::string_view kRoot = "/r/";  // three units

// Paths written with "/" on every system.
RenamingPlanner slashPlanner(std::int64_t threshold, std::int32_t keep = kDefaultKeep) {
  return RenamingPlanner(threshold, keep, '/', '/');
}

std::int64_t units(std::string_view text) { return static_cast<std::int64_t>(os::utf16Length(text)); }

// A refused name as the program adds it: its nearest valid name, a suffix
// where that is still refused.
void addRefused(RenamingPlanner& planner, std::string_view below, std::int64_t room,
                bool twin = false) {
  const std::string_view name = below.substr(below.rfind('/') + 1);
  const ValidName valid = validName(name, Destination::SharePoint, {}, false);
  planner.addRefused(kRoot, below, valid.name, valid.needsSuffix || twin, room);
}

bool takenBySharePoint(std::string_view name, bool atTop) {
  return nameProblems(name, Destination::SharePoint, {true, atTop}, false).any();
}

TEST(RefusedRenaming, ARefusedFolderTakesTheCutAPathThroughItNeedsAtNoFurtherStep) {
  // /r/Quarterly reports 2024/Meeting 10:30 minutes/<file>: the file's path
  // is 10 over. For the length alone the plan cuts the folder higher up (a
  // tie, the higher name first); the refused folder is renamed anyway, so
  // its rename takes the cut and the plan is one step, not two.
  const std::string file = "Quarterly reports 2024/Meeting 10:30 minutes/agenda-final.docx";
  const std::int64_t threshold = units(kRoot) + units(file) - 10;
  {
    RenamingPlanner lengthOnly = slashPlanner(threshold);
    lengthOnly.add(kRoot, file, units(kRoot) + units(file));
    const RenamingPlan plan = lengthOnly.plan();
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].path, "/r/Quarterly reports 2024");
  }
  RenamingPlanner planner = slashPlanner(threshold);
  planner.setRefusedNewName(takenBySharePoint);
  planner.add(kRoot, file, units(kRoot) + units(file));
  addRefused(planner, "Quarterly reports 2024/Meeting 10:30 minutes", 0);
  const RenamingPlan plan = planner.plan();
  ASSERT_EQ(plan.steps.size(), 1u);
  const RenamingStep& step = plan.steps[0];
  EXPECT_EQ(step.path, "/r/Quarterly reports 2024/Meeting 10:30 minutes");
  EXPECT_EQ(step.shortenBy, 10);
  EXPECT_EQ(step.fixes, 1);
  EXPECT_LE(units(step.newName), units("Meeting 10:30 minutes") - 10);
  EXPECT_EQ(step.newName.find(':'), std::string::npos);
  EXPECT_FALSE(takenBySharePoint(step.newName, false)) << step.newName;
  EXPECT_TRUE(plan.leftovers.empty());
}

TEST(RefusedRenaming, ARefusedNameNoPathNeedsCutIsRenamedByShortenByZero) {
  struct Case {
    std::string below;
    std::int64_t room;
    std::string newName;
  };
  const Case cases[] = {
      {"What?.txt", 100, "What_.txt"},
      {"Draft.", 100, "Draft"},
      {" Budget ", 100, "Budget"},
      {"~$Budget.xlsx", 100, "~_Budget.xlsx"},
      {"a/my_vti_cnf", 100, "my_vti-cnf"},
      // Still refused as a whole: a suffix, where there is room for it ...
      {"CON", 100, "CON~2"},
      {"prn.txt", 100, "prn~2.txt"},
      {"desktop.ini", 100, "desktop~2.ini"},
      {"LPT0", 100, "LPT0~2"},
      // ... else within the name's own length.
      {"CON", 0, "C~2"},
      {"desktop.ini", 0, "deskt~2.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below + " room " + std::to_string(c.room));
    RenamingPlanner planner = slashPlanner(400);
    planner.setRefusedNewName(takenBySharePoint);
    addRefused(planner, c.below, c.room);
    const RenamingPlan plan = planner.plan();
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].newName, c.newName);
    EXPECT_EQ(plan.steps[0].shortenBy, 0);
    EXPECT_EQ(plan.steps[0].fixes, 0);
    EXPECT_EQ(plan.steps[0].path, std::string(kRoot) + c.below);
  }
}

TEST(RefusedRenaming, NewNamesDifferIgnoringCaseFromEveryNameOfTheirFolder) {
  RenamingPlanner planner = slashPlanner(400);
  planner.setRefusedNewName(takenBySharePoint);
  // The folder also holds "Report.docx" and "a_b", which no row names.
  planner.setFolderLister([](std::string_view, std::string_view folder, const auto& name) {
    if (folder.empty()) {
      name("Report.docx");
      name("a_b");
    }
  });
  addRefused(planner, "report.docx", 100, /*twin=*/true);
  addRefused(planner, "a:b", 100);
  addRefused(planner, "A?B", 100);
  const RenamingPlan plan = planner.plan();
  ASSERT_EQ(plan.steps.size(), 3u);
  std::vector<std::string> made;
  for (const RenamingStep& step : plan.steps) made.push_back(step.newName);
  EXPECT_EQ(made, (std::vector<std::string>{"report~2.docx", "a_b~2", "A_B~3"}));
}

TEST(RefusedRenaming, ACutThatWouldMakeANameTheDestinationRefusesMakesAnother) {
  // "forms" at a library's top is SharePoint's own: a long name cut to it
  // is not given it.
  const std::string name = "formsXXXXXXXXXX";
  RenamingPlanner planner = slashPlanner(units(kRoot) + 5, /*keep=*/5);
  planner.setRefusedNewName(takenBySharePoint);
  planner.add(kRoot, name, units(kRoot) + units(name));
  const RenamingPlan plan = planner.plan();
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_NE(plan.steps[0].newName, "forms");
  EXPECT_EQ(units(plan.steps[0].newName), 5);
  EXPECT_FALSE(takenBySharePoint(plan.steps[0].newName, true)) << plan.steps[0].newName;
}

}  // namespace
}  // namespace spanwick::ui
