#pragma once
// The results as text for the clipboard: the paths of some rows, one per
// line, or the rows as a table a spreadsheet pastes into three columns.
//
// The texts are narrow text (NarrowText.h): the exact bytes the grid holds
// for each cell, so that a path that is not valid UTF-8 comes out as the
// grid shows it, with U+FFFD, when the clipboard decodes it. A million rows
// make a text of some 200 MB: it is grown once, not row by row.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace spanwick::ui {

// Appends the cell at (col, row), as narrow text, to `out`.
using CellReader = std::function<void(int col, int row, std::string& out)>;

// The headings of the table's first line.
inline constexpr std::string_view kTableHeadings[] = {"Order", "File Name Length", "Full File Name"};

// The path column of rows first..last, skipping empty cells, each line
// ended by `lineBreak` except the last.
std::string pathLines(const CellReader& cell, int pathCol, int first, int last,
                      std::string_view lineBreak);

// The heading line, then rows first..last that hold anything, three
// tab-separated fields each, every line ended by `lineBreak`. A field that
// holds a tab, a line break or a double quote is put in double quotes, its
// own quotes doubled, as spreadsheets read and write tab-separated text.
std::string resultsTable(const CellReader& cell, int first, int last, std::string_view lineBreak);

// Appends `field` to `out`, quoted when it needs to be.
void appendTableField(std::string& out, std::string_view field);
// The same for a table whose fields are separated by `separator` (a comma
// for comma-separated text): a field that holds it is quoted too.
void appendTableField(std::string& out, std::string_view field, char separator);

// Texts one per line, each line ended by `lineBreak` except the last.
std::string lines(const std::vector<std::string>& texts, std::string_view lineBreak);

}  // namespace spanwick::ui
