#include "ui/ResultsText.h"

#include "platform/os/NarrowText.h"

namespace spanwick::ui {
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

namespace {

// Grows `out` once, early, to about the size the whole text will have, so
// that a long text is not copied over and over as it grows: from the units
// that the first `done` of `total` rows took.
void reserveFor(std::u16string& out, std::size_t done, std::size_t total) {
  if (done == 0 || total <= done) return;
  const double perRow = static_cast<double>(out.size()) / static_cast<double>(done);
  out.reserve(static_cast<std::size_t>(perRow * static_cast<double>(total) * 1.05) + 64);
}

constexpr std::size_t kRowsBeforeReserve = 64;

}  // namespace

std::u16string pathLines(const CellReader& cell, int pathCol, int first, int last,
                         std::u16string_view lineBreak) {
  std::u16string text;
  bool any = false;
  std::size_t done = 0;
  std::string path;
  for (int row = first; row <= last; ++row) {
    path.clear();
    cell(pathCol, row, path);
    if (++done == kRowsBeforeReserve) reserveFor(text, done, static_cast<std::size_t>(last - first + 1));
    if (path.empty()) continue;
    if (any) text += lineBreak;
    os::appendDecoded(path, text);
    any = true;
  }
  return text;
}

std::u16string resultsTable(const CellReader& cell, int first, int last,
                            std::u16string_view lineBreak) {
  std::u16string text;
  for (std::size_t col = 0; col < std::size(kTableHeadings); ++col) {
    if (col > 0) text.push_back(u'\t');
    os::appendDecoded(kTableHeadings[col], text);
  }
  text += lineBreak;
  std::string fields[3];
  std::string quoted;
  std::size_t done = 0;
  for (int row = first; row <= last; ++row) {
    if (++done == kRowsBeforeReserve) reserveFor(text, done, static_cast<std::size_t>(last - first + 1));
    bool any = false;
    for (int col = 0; col < 3; ++col) {
      fields[col].clear();
      cell(col, row, fields[col]);
      any = any || !fields[col].empty();
    }
    if (!any) continue;
    for (int col = 0; col < 3; ++col) {
      if (col > 0) text.push_back(u'\t');
      if (fields[col].find_first_of("\t\r\n\"") == std::string::npos) {
        os::appendDecoded(fields[col], text);
        continue;
      }
      quoted.clear();
      appendTableField(quoted, fields[col]);
      os::appendDecoded(quoted, text);
    }
    text += lineBreak;
  }
  return text;
}

std::u16string lines(const std::vector<std::string>& texts, std::u16string_view lineBreak) {
  std::u16string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += lineBreak;
    os::appendDecoded(texts[i], text);
  }
  return text;
}

}  // namespace spanwick::ui
