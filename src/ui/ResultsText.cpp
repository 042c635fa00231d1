#include "ui/ResultsText.h"

#include <algorithm>
#include <initializer_list>

#include "platform/os/MemoryBlocks.h"
#include "platform/os/NarrowText.h"

namespace spanwick::ui {
namespace {

// Whether a field must be quoted: it holds a tab, a line break or a quote.
// A plain loop: find_first_of asks memchr once per byte of the field.
bool needsQuotes(std::string_view field) {
  for (const char c : field)
    if (c == '\t' || c == '\n' || c == '\r' || c == '"') return true;
  return false;
}

}  // namespace

void appendTableField(std::string& out, std::string_view field) {
  if (!needsQuotes(field)) {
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

// Makes room in `out`, once and up front, for about the text that rows
// first..last will make, so that a long text is never copied as it grows:
// from the bytes of the columns `cols` of up to 64 rows spread evenly over
// the range (order numbers and names grow longer towards its end), with
// `perRow` units added to each for separators, and a tenth to spare.
void reserveFor(std::u16string& out, const CellReader& cell, std::initializer_list<int> cols,
                std::size_t perRow, int first, int last) {
  if (last < first) return;
  const std::size_t rows = static_cast<std::size_t>(last - first) + 1;
  const std::size_t samples = std::min<std::size_t>(rows, 64);
  std::string bytes;
  for (std::size_t i = 0; i < samples; ++i) {
    const int row = first + static_cast<int>(samples == 1 ? 0 : i * (rows - 1) / (samples - 1));
    for (const int col : cols) cell(col, row, bytes);
  }
  const double sampled = static_cast<double>(bytes.size()) / static_cast<double>(samples);
  out.reserve(out.size() + static_cast<std::size_t>((sampled + static_cast<double>(perRow)) *
                                                    static_cast<double>(rows) * 1.1) + 64);
  // Not yet written: filled page by page, it would cost a fault per 4 KiB.
  os::preferHugePages(out.data() + out.size(), (out.capacity() - out.size()) * sizeof(char16_t));
}

}  // namespace

std::u16string pathLines(const CellReader& cell, int pathCol, int first, int last,
                         std::u16string_view lineBreak) {
  std::u16string text;
  bool any = false;
  std::string path;
  reserveFor(text, cell, {pathCol}, lineBreak.size(), first, last);
  for (int row = first; row <= last; ++row) {
    path.clear();
    cell(pathCol, row, path);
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
  reserveFor(text, cell, {0, 1, 2}, 2 + lineBreak.size(), first, last);
  for (int row = first; row <= last; ++row) {
    bool any = false;
    for (int col = 0; col < 3; ++col) {
      fields[col].clear();
      cell(col, row, fields[col]);
      any = any || !fields[col].empty();
    }
    if (!any) continue;
    for (int col = 0; col < 3; ++col) {
      if (col > 0) text.push_back(u'\t');
      if (!needsQuotes(fields[col])) {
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
