#include "ui/ResultsText.h"

#include "platform/os/NarrowText.h"

namespace spanwick::ui {
namespace {

// The line break is ASCII, so its narrow form is its code units as bytes.
std::string narrowBreak(std::u16string_view lineBreak) {
  return std::string(lineBreak.begin(), lineBreak.end());
}

}  // namespace

void appendTableField(std::string& out, std::string_view field) {
  if (field.find_first_of("\t\r\n\"") == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::u16string pathLines(const CellReader& cell, int pathCol, int first, int last,
                         std::u16string_view lineBreak) {
  const std::string separator = narrowBreak(lineBreak);
  std::string text;
  bool any = false;
  for (int row = first; row <= last; ++row) {
    const std::string path = cell(pathCol, row);
    if (path.empty()) continue;
    if (any) text += separator;
    text += path;
    any = true;
  }
  return os::decodeNarrow(text);
}

std::u16string resultsTable(const CellReader& cell, int first, int last,
                            std::u16string_view lineBreak) {
  const std::string separator = narrowBreak(lineBreak);
  std::string text;
  for (std::size_t col = 0; col < std::size(kTableHeadings); ++col) {
    if (col > 0) text.push_back('\t');
    text.append(kTableHeadings[col]);
  }
  text += separator;
  std::string fields[3];
  for (int row = first; row <= last; ++row) {
    bool any = false;
    for (int col = 0; col < 3; ++col) {
      fields[col] = cell(col, row);
      any = any || !fields[col].empty();
    }
    if (!any) continue;
    for (int col = 0; col < 3; ++col) {
      if (col > 0) text.push_back('\t');
      appendTableField(text, fields[col]);
    }
    text += separator;
  }
  return os::decodeNarrow(text);
}

std::u16string lines(const std::vector<std::string>& texts, std::u16string_view lineBreak) {
  const std::string separator = narrowBreak(lineBreak);
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += separator;
    text += texts[i];
  }
  return os::decodeNarrow(text);
}

}  // namespace spanwick::ui
