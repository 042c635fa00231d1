// The renaming plan: small sets of rows whose plans are worked out by hand,
// then random trees checked against what any plan must do (every path not
// left over within the threshold once the steps are applied) and against
// the fewest steps found by trying every set of names.

#include "ui/RenamingPlan.h"
#include "ui/RenamingPlanTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/os/NarrowText.h"

namespace spanwick::ui {
namespace {

constexpr std::string_view kRoot = "/r/";  // three units

std::string repeat(std::size_t n, char c) { return std::string(n, c); }
const std::string A20 = repeat(20, 'a');
const std::string B20 = repeat(20, 'b');
const std::string A14 = repeat(14, 'a');
const std::string B14 = repeat(14, 'b');
const std::string A30 = repeat(30, 'a');
// U+1F4C1, two units each.
const std::string kFolderSign = "\xf0\x9f\x93\x81";
std::string folderSigns(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kFolderSign;
  return s;
}

}  // namespace

void PrintTo(const RenamingStep& step, std::ostream* os) {
  *os << "{" << step.path << ", " << step.shortenBy << ", " << step.nameLength << ", " << step.fixes << ", "
      << step.newName << "}";
}
void PrintTo(const RenamingLeftover& leftover, std::ostream* os) {
  *os << "{" << leftover.path << ", " << leftover.overBy << "}";
}

namespace {

std::int64_t units(std::string_view text) { return static_cast<std::int64_t>(os::utf16Length(text)); }

struct Case {
  const char* what;
  std::int64_t threshold;
  std::int32_t keep;
  std::vector<std::string> below;  // under kRoot; lengths as the paths have them
  std::vector<RenamingStep> steps;
  std::vector<RenamingLeftover> leftovers;
};

std::string at(std::string_view below) { return std::string(kRoot) + std::string(below); }

RenamingPlan planOf(std::int64_t threshold, std::int32_t keep, const std::vector<std::string>& below) {
  RenamingPlanner planner(threshold, keep, '/', '/');
  for (const std::string& b : below) planner.add(kRoot, b, units(at(b)));
  return planner.plan();
}

TEST(RenamingPlan, HandWorkedPlans) {
  const Case cases[] = {
      {"one folder above everything: one step, the largest excess",
       // 3 + 30 + 1 + 12 = 46, 46 and 3 + 30 + 1 + 5 = 39 against 36.
       36,
       8,
       {A30 + "/file-one.txt", A30 + "/file-two.txt", A30 + "/x.txt"},
       {{at(A30), 10, 30, 3, repeat(20, 'a')}},
       {}},
      {"two branches, a step each, the earlier first on a tie",
       // 3 + 20 + 1 + 12 = 36 against 31: five over each.
       31,
       8,
       {A20 + "/file-one.txt", B20 + "/file-two.txt"},
       {{at(A20), 5, 20, 1, A14 + "a"}, {at(B20), 5, 20, 1, B14 + "b"}},
       {}},
      {"the step that brings in the most paths first",
       31,
       8,
       {A20 + "/file-one.txt", B20 + "/file-two.txt", B20 + "/file-333.txt", B20 + "/file-4.txt"},
       {{at(B20), 5, 20, 3, B14 + "b"}, {at(A20), 5, 20, 1, A14 + "a"}},
       {}},
      {"two steps on one chain: the lower one as small as the upper allows",
       // 3 + 14 + 1 + 14 + 1 + 5 = 38 against 28: ten over; each folder can
       // lose six. The first step alone brings nothing within the limit.
       28,
       8,
       {A14 + "/" + B14 + "/c.txt"},
       {{at(A14), 6, 14, 0, repeat(8, 'a')}, {at(repeat(8, 'a') + "/" + B14), 4, 14, 1, repeat(10, 'b')}},
       {}},
      {"a step that an earlier one made worth more moves up",
       // The deep path, 3 + 20 + 1 + 38 + 1 + 21 = 84 against 44, is 40
       // over and needs both folders; "x" is 20 over and the lower folder
       // alone brings it in; the other branch is 1 over. Once the lower
       // folder is cut, the upper one brings in the deep path, and goes
       // before the other branch (the earlier on a tie).
       44,
       8,
       {A20 + "/" + repeat(38, 'b') + "/a/b/c/d/e/f/g/h/i/j/c", A20 + "/" + repeat(38, 'b') + "/x",
        repeat(40, 'c') + "/z"},
       {{at(A20 + "/" + repeat(38, 'b')), 28, 38, 1, repeat(10, 'b')},
        {at(A20), 12, 20, 1, repeat(8, 'a')},
        {at(repeat(40, 'c')), 1, 40, 1, repeat(39, 'c')}},
       {}},
      {"a folder shared with a shorter path: the upper one takes all it can, the lower the rest",
       // 3 + 20 + 1 + 12 + 1 + 5 = 42 against 27 is 15 over, more than the
       // upper folder's 12; the other path (3 + 20 + 1 + 5 = 29) is 2 over.
       27,
       8,
       {A20 + "/" + repeat(12, 'b') + "/c.txt", A20 + "/x.txt"},
       {{at(A20), 12, 20, 1, repeat(8, 'a')}, {at(repeat(8, 'a') + "/" + repeat(12, 'b')), 3, 12, 1, repeat(9, 'b')}},
       {}},
      {"a file's own name is a candidate too",
       // 3 + 4 + 1 + 20 = 28 against 25.
       25,
       8,
       {"docs/" + repeat(16, 'n') + ".txt"},
       {{at("docs/" + repeat(16, 'n') + ".txt"), 3, 20, 1, repeat(13, 'n') + ".txt"}},
       {}},
      {"a name at the minimum is never planned; one unit more can lose one",
       // "abcdefgh" is 8 units: nothing; "abcdefghi" is 9: one. The first
       // path, 3 + 8 + 1 + 8 + 1 + 5 = 26, is 6 over; the second, 3 + 9 + 1
       // + 8 = 21, is 1 over.
       20,
       8,
       {"abcdefgh/abcdefgh/x.txt", "abcdefghi/file.txt"},
       // Cut plainly it would be its sibling's name.
       {{at("abcdefghi"), 1, 9, 1, "abcdef~2"}},
       {{at("abcdefgh/abcdefgh/x.txt"), 6}}},
      {"a keep of 4 lets the same names go further",
       // 3 + 8 + 1 + 8 = 20 against 17; both names could, the upper is cut.
       17,
       4,
       {"abcdefgh/file.txt"},
       {{at("abcdefgh"), 3, 8, 1, "abcde"}},
       {}},
      {"a deep path of short names cannot be helped",
       10,
       8,
       {"a/b/c/d/e/f.txt"},
       {},
       {{at("a/b/c/d/e/f.txt"), 8}}},
      {"a path left over shares a step with the others and is still over by the rest",
       // 3 + 30 + 1 + 12 = 46 against 40 is 6 over; the deep one, 3 + 30 +
       // 3 * 9 + 2 * 2 = 64, is 24 over, more than all of A30 (22) can give.
       40,
       8,
       {A30 + "/file-one.txt", A30 + "/abcdefgh/abcdefgh/abcdefgh/x/y"},
       {{at(A30), 6, 30, 1, repeat(24, 'a')}},
       // Shown by its path once the plan is carried out.
       {{at(repeat(24, 'a') + "/abcdefgh/abcdefgh/abcdefgh/x/y"), 18}}},
      {"three units asked of pairs: the new name keeps whole characters, a unit more off",
       // Six folder signs (12 units) keep at least 8: 3 + 12 + 1 + 5 = 21.
       18,
       8,
       {folderSigns(6) + "/f.txt"},
       {{at(folderSigns(6)), 3, 12, 1, folderSigns(4)}},
       {}},
      {"a keep that ends inside a pair: the name is one step, filled to the keep by a suffix",
       // With keep 7 the signs may lose 5; three signs are 6 units, so the
       // name is two signs, "~" and "~2".
       16,
       7,
       {folderSigns(6) + "/f.txt"},
       {{at(folderSigns(6)), 5, 12, 1, folderSigns(2) + "~~2"}},
       {}},
      {"an emoji at the cut: one step, not a path left over",
       // "abcdefg" and U+1F600 are 9 units, keep 8: 3 + 9 + 1 + 1 = 14.
       13,
       8,
       {"abcdefg\xf0\x9f\x98\x80/x"},
       {{at("abcdefg\xf0\x9f\x98\x80"), 1, 9, 1, "abcdef~2"}},
       {}},
      {"paths within the threshold take no part; the same path twice counts once",
       40,
       8,
       {A30 + "/file-one.txt", A30 + "/file-one.txt", "short.txt"},
       {{at(A30), 6, 30, 1, repeat(24, 'a')}},
       {}},
      {"nothing over: no steps",
       100,
       8,
       {A30 + "/file-one.txt"},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RenamingPlan plan = planOf(c.threshold, c.keep, c.below);
    EXPECT_EQ(plan.steps, c.steps);
    EXPECT_EQ(plan.leftovers, c.leftovers);
  }
}

TEST(RenamingPlan, TheSearchedFolderAndWhatIsAboveItAreNeverRenamed) {
  // Two searched folders; the same name below each is two names. A path
  // that is the searched folder itself has nothing to shorten.
  RenamingPlanner planner(20, 8, '/', '/');
  const std::string longRoot = "/" + repeat(30, 'R') + "/";  // 32 units
  planner.add(longRoot, "", 31);
  planner.add(longRoot, "file.txt", 40);
  planner.add("/s/", A20 + "/f", 25);
  planner.add("/t/", A20 + "/f", 25);
  const RenamingPlan plan = planner.plan();
  EXPECT_EQ(plan.steps, (std::vector<RenamingStep>{{"/s/" + A20, 5, 20, 1, A14 + "a"}, {"/t/" + A20, 5, 20, 1, A14 + "a"}}));
  EXPECT_EQ(plan.leftovers, (std::vector<RenamingLeftover>{{"/" + repeat(30, 'R') + "/", 11},
                                                           {longRoot + "file.txt", 20}}));
}

TEST(RenamingPlan, NewNamesInOneFolderNeverMeet) {
  // Two reports whose plain cuts are the same name but for case, and a
  // third name in the folder that no row lists (the lister tells it).
  // 3 + 4 + 1 + 27 = 35 against 28: 7 over each.
  RenamingPlanner planner(28, 8, '/', '/');
  planner.setFolderLister([](std::string_view root, std::string_view folder,
                             const std::function<void(std::string_view)>& name) {
    if (root == kRoot && folder == "docs") name("QUARTERLY REP~2.DOCX");
  });
  planner.add(kRoot, "docs/Quarterly report final.docx", 35);
  planner.add(kRoot, "docs/quarterly Report draft.docx", 35);
  const RenamingPlan plan = planner.plan();
  EXPECT_EQ(plan.steps, (std::vector<RenamingStep>{
                            {at("docs/Quarterly report final.docx"), 7, 27, 1, "Quarterly repor.docx"},
                            {at("docs/quarterly Report draft.docx"), 7, 27, 1, "quarterly Rep~3.docx"}}));
  EXPECT_TRUE(plan.leftovers.empty());
}

TEST(RenamingPlan, NamesLeftAloneAreCutAboveOrBelowThemOrLeftOver) {
  struct Case {
    const char* what;
    std::vector<std::string> alone;
    std::vector<RenamingStep> steps;
    std::vector<RenamingLeftover> leftovers;
  };
  const std::string modules = "node_modules_of_the_app";
  const std::string package = repeat(20, 'p');
  // 3 + 23 + 1 + 20 + 1 + 8 = 56 against 51: 5 over.
  const std::string below = modules + "/" + package + "/index.js";
  const Case cases[] = {
      {"nothing left alone: the name highest up", {}, {{at(modules), 5, 23, 1, "node_modules_of_th"}}, {}},
      {"node_modules left alone: the package below it", {modules},
       {{at(modules + "/" + package), 5, 20, 1, repeat(15, 'p')}}, {}},
      {"both left alone: the file's own name keeps its extension, too short to help", {modules, package},
       {},
       {{at(below), 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenamingPlanner planner(51, 8, '/', '/');
    const std::vector<std::string> alone = c.alone;
    planner.leaveAlone([alone](std::string_view name) {
      return std::find(alone.begin(), alone.end(), name) != alone.end();
    });
    planner.add(kRoot, below, units(at(below)));
    const RenamingPlan plan = planner.plan();
    EXPECT_EQ(plan.steps, c.steps);
    EXPECT_EQ(plan.leftovers, c.leftovers);
  }
}

TEST(RenamingPlan, PathsAsIfUnderAnotherFolderAreSplitAsOnDiskAndShownAsThere) {
  // On disk names are joined by "/", and one of them holds a backslash;
  // there the destination joins them with its own backslash.
  const std::string prefix = "\\\\server\\departments\\finance\\";
  const std::string below = "Quarterly reports 2023/summary\\final.docx";
  // The names are 22 and 18 units; the path is 9 over.
  const std::int64_t length = units(prefix) + 22 + 1 + 18;
  RenamingPlanner planner(length - 9, 8, '/', '\\');
  planner.add(prefix, below, length);
  const RenamingPlan plan = planner.plan();
  EXPECT_EQ(plan.steps,
            (std::vector<RenamingStep>{{prefix + "Quarterly reports 2023", 9, 22, 1, "Quarterly rep"}}));
  EXPECT_TRUE(plan.leftovers.empty());
}

TEST(RenamingPlan, TheTableASpreadsheetReads) {
  RenamingPlan plan;
  plan.steps = {{"/r/a\tb", 5, 20, 3, "new\tname"}, {"/r/plain", 2, 9, 1, "pla,n"}};
  std::string tsv;
  appendRenamingPlanTable(tsv, plan, '\t', "\r\n");
  EXPECT_EQ(tsv,
            "Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name\r\n"
            "1\t5\t20\t3\t\"new\tname\"\t\"/r/a\tb\"\r\n"
            "2\t2\t9\t1\tpla,n\t/r/plain\r\n");
  plan.leftovers = {{"/r/x,y", 7}};
  std::string csv;
  appendRenamingPlanTable(csv, plan, ',', "\n");
  EXPECT_EQ(csv,
            "Step,Shorten By,Name Length,Fixes,New Name,Full File Name\n"
            "1,5,20,3,\"new\tname\",\"/r/a\tb\"\n"
            "2,2,9,1,\"pla,n\",/r/plain\n"
            "\n"
            "Over By,Full File Name\n"
            "7,\"/r/x,y\"\n");
}

// Random trees: what the plan must do, worked out from the rows and the
// steps alone.

struct Tree {
  std::vector<std::string> below;  // the rows, under kRoot
};

// Names of 1 to 16 units, now and then a pair.
Tree randomTree(std::mt19937& random, int rows, int depth) {
  Tree tree;
  std::vector<std::string> folders{""};
  const auto name = [&] {
    std::string s(std::uniform_int_distribution<int>(1, 16)(random), 'a');
    for (char& c : s) c = static_cast<char>('a' + random() % 3);
    if (random() % 5 == 0) s += kFolderSign;
    return s;
  };
  for (int i = 0; i < rows; ++i) {
    std::string parent = folders[random() % folders.size()];
    if (static_cast<int>(std::count(parent.begin(), parent.end(), '/')) >= depth) parent = "";
    const std::string path = parent + name();
    tree.below.push_back(path);
    if (random() % 2 == 0) folders.push_back(path + "/");
  }
  return tree;
}

// The names above and at a path, as their full paths.
std::vector<std::string> namesOf(const std::string& below) {
  std::vector<std::string> names;
  for (std::size_t at = 0;; ++at) {
    at = below.find('/', at);
    names.push_back(at == std::string::npos ? below : below.substr(0, at));
    if (at == std::string::npos) return names;
  }
}

std::int64_t lastNameUnits(const std::string& path) {
  return units(path.substr(path.rfind('/') + 1));
}

// The most a name can lose keeping `keep` units: how the new name keeps
// whole characters is its own business.
std::int64_t mostOff(const std::string& path, std::int32_t keep) {
  return std::max<std::int64_t>(lastNameUnits(path) - keep, 0);
}

// The fewest names that cover every coverable row, each cut as far as it
// can be, by trying every set in order of size.
// kTooMany when there are too many names to try.
constexpr std::size_t kTooMany = ~std::size_t{0};
std::size_t fewestSteps(std::int64_t threshold, std::int32_t keep, const Tree& tree) {
  std::vector<std::string> candidates;
  std::map<std::string, std::int64_t> off;
  for (const std::string& b : tree.below) {
    if (units(at(b)) <= threshold) continue;
    for (const std::string& n : namesOf(b))
      if (mostOff(n, keep) > 0 && !off.count(n)) {
        off[n] = mostOff(n, keep);
        candidates.push_back(n);
      }
  }
  if (candidates.size() > 14) return kTooMany;
  const auto covers = [&](unsigned set) {
    for (const std::string& b : tree.below) {
      const std::int64_t excess = units(at(b)) - threshold;
      if (excess <= 0) continue;
      std::int64_t all = 0, cut = 0;
      for (const std::string& n : namesOf(b)) {
        const auto it = std::find(candidates.begin(), candidates.end(), n);
        if (it == candidates.end()) continue;
        all += off[n];
        if (set >> (it - candidates.begin()) & 1) cut += off[n];
      }
      if (all >= excess && cut < excess) return false;
    }
    return true;
  };
  std::size_t best = candidates.size();
  for (unsigned set = 0; set < (1u << candidates.size()); ++set)
    if (static_cast<std::size_t>(__builtin_popcount(set)) < best && covers(set))
      best = static_cast<std::size_t>(__builtin_popcount(set));
  return best;
}

// One step per listed path: the fewest of its own names, largest cuts
// first, that bring it within the threshold.
std::size_t naiveSteps(std::int64_t threshold, std::int32_t keep, const Tree& tree) {
  std::size_t steps = 0;
  for (const std::string& b : tree.below) {
    std::int64_t excess = units(at(b)) - threshold;
    if (excess <= 0) continue;
    std::vector<std::int64_t> cuts;
    for (const std::string& n : namesOf(b)) cuts.push_back(mostOff(n, keep));
    std::sort(cuts.rbegin(), cuts.rend());
    std::size_t used = 0;
    std::int64_t all = 0;
    for (const std::int64_t c : cuts) all += c;
    if (all < excess) continue;
    while (excess > 0) excess -= cuts[used++];
    steps += used;
  }
  return steps;
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Follows the plan as a person would, row by row over the rows' paths
// (under kRoot): each step's path is there when it is reached, its new name
// fits and is free in its folder, ignoring case; each step brings within
// what it says; once all are done, the paths still over are exactly the
// leftovers, by their paths then and over by what they say.
// Returns each step's path as it was before the plan.
std::vector<std::string> expectThePlanCanBeFollowed(std::int64_t threshold, std::int32_t keep,
                                                    std::vector<std::string> below,
                                                    const RenamingPlan& plan) {
  const std::vector<std::string> original = below;
  std::vector<std::string> originalOfStep;
  const auto isOver = [&](const std::string& b) { return units(at(b)) > threshold; };
  const auto nameOf = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  const auto folderOf = [](const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  };
  std::vector<std::uint8_t> wasOver;
  for (const std::string& b : below) wasOver.push_back(isOver(b));
  for (const RenamingStep& step : plan.steps) {
    SCOPED_TRACE(step.path);
    if (step.path.rfind(kRoot, 0) != 0) {
      ADD_FAILURE() << "not under the root";
      return originalOfStep;
    }
    const std::string path = step.path.substr(kRoot.size());
    const std::string folder = folderOf(path);
    const std::int64_t nameUnits = units(nameOf(path));
    // There when reached, a name of the rows' paths.
    bool there = false;
    std::vector<std::string> inFolder;
    for (std::size_t i = 0; i < below.size(); ++i) {
      for (const std::string& n : namesOf(below[i])) {
        if (n == path && !there) {
          there = true;
          const auto depth = std::count(path.begin(), path.end(), '/');
          originalOfStep.push_back(namesOf(original[i])[static_cast<std::size_t>(depth)]);
        }
        if (folderOf(n) == folder) inFolder.push_back(lowerAscii(nameOf(n)));
      }
    }
    if (!there) {
      ADD_FAILURE() << "not there when reached";
      return originalOfStep;
    }
    EXPECT_EQ(step.nameLength, nameUnits);
    EXPECT_GE(step.shortenBy, 1);
    EXPECT_LE(step.shortenBy, nameUnits - keep);
    EXPECT_LE(units(step.newName), nameUnits - step.shortenBy);
    EXPECT_GE(units(step.newName), keep);
    EXPECT_EQ(std::count(inFolder.begin(), inFolder.end(), lowerAscii(step.newName)), 0)
        << step.newName << " is taken";
    // Carried out.
    std::int64_t fixes = 0;
    for (std::string& b : below) {
      const bool before = isOver(b);
      if (b == path || b.rfind(path + "/", 0) == 0) b = folder + step.newName + b.substr(path.size());
      if (before && !isOver(b)) ++fixes;
    }
    EXPECT_EQ(step.fixes, fixes);
  }
  std::vector<RenamingLeftover> leftovers;
  std::set<std::string> seen;
  for (const std::string& b : below)
    if (isOver(b) && seen.insert(b).second) leftovers.push_back({at(b), units(at(b)) - threshold});
  EXPECT_EQ(plan.leftovers, leftovers);
  return originalOfStep;
}

TEST(RenamingPlan, RandomTreesAreCoveredInTheFewestSteps) {
  std::mt19937 random(31);
  int checked = 0;
  for (int round = 0; round < 400; ++round) {
    const Tree tree = randomTree(random, 3 + round % 9, 1 + round % 5);
    const std::int32_t keep = static_cast<std::int32_t>(1 + round % 9);
    const std::int64_t threshold = 8 + static_cast<std::int64_t>(random() % 40);
    SCOPED_TRACE("round " + std::to_string(round));
    const RenamingPlan plan = planOf(threshold, keep, tree.below);
    const std::vector<std::string> was = expectThePlanCanBeFollowed(threshold, keep, tree.below, plan);
    ASSERT_EQ(was.size(), plan.steps.size());
    EXPECT_LE(plan.steps.size(), naiveSteps(threshold, keep, tree));
    // Trying every set is only for few names.
    if (const std::size_t fewest = fewestSteps(threshold, keep, tree); fewest != kTooMany) {
      EXPECT_EQ(plan.steps.size(), fewest);
      ++checked;
    }
    // Steps bring in the most first.
    for (std::size_t i = 1; i < plan.steps.size(); ++i)
      if (plan.steps[i].fixes > plan.steps[i - 1].fixes) {
        // Only a step that an earlier one made count for more may follow
        // with more: never two on separate branches out of order.
        const std::string& earlier = was[i - 1];
        const std::string& later = was[i];
        EXPECT_TRUE(later.rfind(earlier + "/", 0) == 0 || earlier.rfind(later + "/", 0) == 0 ||
                    std::any_of(was.begin(), was.begin() + static_cast<long>(i),
                                [&](const std::string& s) {
                                  return later.rfind(s + "/", 0) == 0 || s.rfind(later + "/", 0) == 0;
                                }))
            << earlier << " before " << later;
      }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace spanwick::ui
