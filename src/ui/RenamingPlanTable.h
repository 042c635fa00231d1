#pragma once
// The renaming plan as text: a table a spreadsheet reads, as the window
// copies it and the terminal program writes it in TSV and CSV.

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/RenamingPlan.h"

namespace spanwick::ui {

// The plan as a table a spreadsheet reads, fields separated by `separator`
// (a tab, or a comma) and quoted where they must be, every line ended by
// `lineBreak`: the heading "Step", "Shorten By", "Name Length", "Fixes",
// "New Name", "Full File Name" and a line per step; then, when paths are left over, an
// empty line, the heading "Over By", "Full File Name" and a line for each.
void appendRenamingPlanTable(std::string& out, const RenamingPlan& plan, char separator,
                             std::string_view lineBreak);
// The table's lines one by one, for a writer that sends them on in pieces.
void appendPlanHeading(std::string& out, char separator, std::string_view lineBreak);
void appendPlanStep(std::string& out, std::size_t number, const RenamingStep& step, char separator,
                    std::string_view lineBreak);
// The empty line and the heading before the leftovers.
void appendLeftoverHeading(std::string& out, char separator, std::string_view lineBreak);
void appendLeftover(std::string& out, const RenamingLeftover& leftover, char separator,
                    std::string_view lineBreak);

inline constexpr std::string_view kPlanHeadings[] = {"Step", "Shorten By", "Name Length", "Fixes",
                                                    "New Name", "Full File Name"};
inline constexpr std::string_view kLeftoverHeadings[] = {"Over By", "Full File Name"};

}  // namespace spanwick::ui
