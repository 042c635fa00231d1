#include "ui/ResultsText.h"

#include <algorithm>
#include <initializer_list>

#include "platform/os/MemoryBlocks.h"

namespace spanwick::ui {
namespace {

// Whether a field must be quoted: it holds a tab, a line break or a quote.
// A plain loop: find_first_of asks memchr once per byte of the field.
bool needsQuotes(std::string_view field, char separator = '\t') {
  for (const char c : field)
    if (c == '\t' || c == '\n' || c == '\r' || c == '"' || c == separator) return true;
  return false;
}

// Makes room in `out`, once and up front, for about the text that rows
// first..last will make, so that a long text is never copied as it grows:
// from the bytes of the columns `cols` of up to 64 rows spread evenly over
// the range (order numbers and names grow longer towards its end), with
// `perRow` bytes added to each for separators, and a tenth to spare.
void reserveFor(std::string& out, const CellReader& cell, std::initializer_list<int> cols,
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
  os::preferHugePages(out.data() + out.size(), out.capacity() - out.size());
}

}  // namespace

void appendTableField(std::string& out, std::string_view field) {
  appendTableField(out, field, '\t');
}

void appendTableField(std::string& out, std::string_view field, char separator) {
  if (!needsQuotes(field, separator)) {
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

std::string pathLines(const CellReader& cell, int pathCol, int first, int last,
                      std::string_view lineBreak) {
  std::string text;
  reserveFor(text, cell, {pathCol}, lineBreak.size(), first, last);
  for (int row = first; row <= last; ++row) {
    const std::size_t before = text.size();
    if (before > 0) text.append(lineBreak);
    const std::size_t start = text.size();
    cell(pathCol, row, text);
    if (text.size() == start) text.resize(before);  // an empty cell adds no line
  }
  return text;
}

std::string resultsTable(const CellReader& cell, int first, int last, std::string_view lineBreak) {
  std::string text;
  for (std::size_t col = 0; col < std::size(kTableHeadings); ++col) {
    if (col > 0) text.push_back('\t');
    text.append(kTableHeadings[col]);
  }
  text.append(lineBreak);
  reserveFor(text, cell, {0, 1, 2}, 2 + lineBreak.size(), first, last);
  std::string field;
  for (int row = first; row <= last; ++row) {
    const std::size_t rowStart = text.size();
    for (int col = 0; col < 3; ++col) {
      if (col > 0) text.push_back('\t');
      const std::size_t start = text.size();
      cell(col, row, text);
      const std::string_view written(text.data() + start, text.size() - start);
      if (!needsQuotes(written)) continue;
      field.assign(written);
      text.resize(start);
      appendTableField(text, field);
    }
    // Two tabs alone: a row that holds nothing.
    if (text.size() == rowStart + 2) {
      text.resize(rowStart);
      continue;
    }
    text.append(lineBreak);
  }
  return text;
}

std::string lines(const std::vector<std::string>& texts, std::string_view lineBreak) {
  std::string text;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text.append(lineBreak);
    text.append(texts[i]);
  }
  return text;
}

}  // namespace spanwick::ui
