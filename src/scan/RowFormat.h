#pragma once
// The text spanwick-scan writes: the heading and the rows in each format,
// the progress line and the texts of its messages. Pure functions of their arguments.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/NarrowText.h"
#include "scan/Arguments.h"
#include "ui/RenamingPlan.h"

namespace spanwick::scan {

using os::kNarrowIsWtf8;

// The heading line for TSV and CSV ("Order", "File Name Length", "Full File
// Name"); nothing for JSON Lines.
void appendHeading(std::string& out, Format format, std::string_view lineBreak);

// One row. TSV and CSV quote a field as a spreadsheet reads it: a field
// holding the separator, a tab, CR, LF or a double quote is put in double
// quotes, its own quotes doubled; the path's bytes are written as they are.
// JSON Lines writes {"order":N,"length":N,"path":"..."}, the path as
// UTF-8 with each ill-formed part (a byte that is not UTF-8; on Windows an
// unpaired surrogate) as U+FFFD; such a path, and only such a one, also
// gets "pathBytes": its bytes as the system holds them, in base64 (from
// WTF-8, its UTF-16 code units, little-endian), so that nothing is lost.
void appendRow(std::string& out, Format format, std::int64_t order, std::int64_t length,
               std::string_view path, std::string_view lineBreak, bool wtf8 = kNarrowIsWtf8);

// With --names: the heading "Order", "File Name Length", "Problem", "Full
// File Name", and rows with the problems of each (ui/RefusedNames.h); in
// JSON Lines {"order":N,"length":N,"problem":"...","path":"..."}.
inline constexpr std::string_view kNamesHeadings[] = {"Order", "File Name Length", "Problem",
                                                      "Full File Name"};
void appendNamesHeading(std::string& out, Format format, std::string_view lineBreak);
void appendNamesRow(std::string& out, Format format, std::int64_t order, std::int64_t length,
                    std::string_view problem, std::string_view path, std::string_view lineBreak,
                    bool wtf8 = kNarrowIsWtf8);

// The renaming plan's lines in each format. TSV and CSV: the plan's table
// (ui/RenamingPlan.h); JSON Lines: {"step":N,"shortenBy":N,"nameLength":N,
// "fixes":N,"newName":"...","path":"..."} for a step, {"overBy":N,"path":"..."} for a path
// left over, and no headings; a new name or a path that is not valid Unicode
// also gets its bytes, as a row's path does ("newNameBytes", "pathBytes").
void appendPlanHeading(std::string& out, Format format, std::string_view lineBreak);
void appendPlanStep(std::string& out, Format format, std::size_t number, const ui::RenamingStep& step,
                    std::string_view lineBreak, bool wtf8 = kNarrowIsWtf8);
void appendLeftoverHeading(std::string& out, Format format, std::string_view lineBreak);
void appendLeftover(std::string& out, Format format, const ui::RenamingLeftover& leftover,
                    std::string_view lineBreak, bool wtf8 = kNarrowIsWtf8);

// `text` as a JSON string, quotes included.
void appendJsonString(std::string& out, std::string_view text, bool wtf8 = kNarrowIsWtf8);

// WTF-8 as strict UTF-8: each unpaired surrogate becomes U+FFFD; all other
// bytes are kept.
std::string strictUtf8(std::string_view wtf8);

// The columns a character takes on the terminal: 0, 1 or 2. The terminal's
// own measure where the system has it (wcwidth on POSIX), else
// consoleColumns.
using CharColumns = int (*)(char32_t);

// A console's measure: two columns for the East Asian wide and fullwidth
// characters (CJK, kana, Hangul, fullwidth forms, emoji), one for every
// other, combining marks included (a console that shows a mark in a cell
// of its own then still fits).
int consoleColumns(char32_t c);

// The columns `text` takes: each character by `columnsOf`, each ill-formed
// part of the UTF-8 as one (the terminal shows U+FFFD for it).
std::size_t terminalColumns(std::string_view text, CharColumns columnsOf);

// The progress line: "N folders, N found: PATH", at most `columns` terminal
// columns wide as `columnsOf` measures them, the path cut at its front,
// where "..." stands for what was cut; control characters shown as "?".
std::string progressLine(std::uint64_t folders, std::uint64_t found, std::string_view path,
                         std::size_t columns, CharColumns columnsOf = consoleColumns);

// A path for a one-line message on stderr, or a row on a terminal: control
// characters (C0, DEL and the C1 controls) as "?".
std::string oneLine(std::string_view text);

}  // namespace spanwick::scan
