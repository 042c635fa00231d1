#include "ui/RenamingPlanTable.h"

#include "ui/ResultsText.h"

namespace spanwick::ui {
namespace {

void appendNumber(std::string& out, std::int64_t value) { out.append(std::to_string(value)); }

template <std::size_t N>
void appendHeadings(std::string& out, const std::string_view (&texts)[N], char separator,
                    std::string_view lineBreak) {
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out.push_back(separator);
    out.append(texts[i]);
  }
  out.append(lineBreak);
}

}  // namespace

void appendPlanHeading(std::string& out, char separator, std::string_view lineBreak) {
  appendHeadings(out, kPlanHeadings, separator, lineBreak);
}

void appendPlanStep(std::string& out, std::size_t number, const RenamingStep& step, char separator,
                    std::string_view lineBreak) {
  appendNumber(out, static_cast<std::int64_t>(number));
  out.push_back(separator);
  appendNumber(out, step.shortenBy);
  out.push_back(separator);
  appendNumber(out, step.nameLength);
  out.push_back(separator);
  appendNumber(out, step.fixes);
  out.push_back(separator);
  appendTableField(out, step.newName, separator);
  out.push_back(separator);
  appendTableField(out, step.path, separator);
  out.append(lineBreak);
}

void appendLeftoverHeading(std::string& out, char separator, std::string_view lineBreak) {
  out.append(lineBreak);
  appendHeadings(out, kLeftoverHeadings, separator, lineBreak);
}

void appendLeftover(std::string& out, const RenamingLeftover& leftover, char separator,
                    std::string_view lineBreak) {
  appendNumber(out, leftover.overBy);
  out.push_back(separator);
  appendTableField(out, leftover.path, separator);
  out.append(lineBreak);
}

void appendRenamingPlanTable(std::string& out, const RenamingPlan& plan, char separator,
                             std::string_view lineBreak) {
  appendPlanHeading(out, separator, lineBreak);
  for (std::size_t i = 0; i < plan.steps.size(); ++i)
    appendPlanStep(out, i + 1, plan.steps[i], separator, lineBreak);
  if (plan.leftovers.empty()) return;
  appendLeftoverHeading(out, separator, lineBreak);
  for (const RenamingLeftover& leftover : plan.leftovers) appendLeftover(out, leftover, separator, lineBreak);
}

}  // namespace spanwick::ui
