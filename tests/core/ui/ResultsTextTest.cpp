// The results as clipboard text: a table that a spreadsheet pastes into
// the same three columns, whatever the paths hold, and the plain lists.

#include "ui/ResultsText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/os/NarrowText.h"
#ifndef _WIN32
#include "support/TempTree.h"
#endif

namespace spanwick::ui {
namespace {

using Row = std::vector<std::string>;  // the three cells, as the grid holds them

// Reads tab-separated text the way a spreadsheet pastes it: a field that
// begins with a double quote runs to the matching quote ("" inside stands
// for one), tabs and line breaks included; otherwise a tab ends a field
// and a line break ends a row. Lines end in CR LF or LF.
std::vector<std::vector<std::u16string>> parseAsSpreadsheet(std::u16string_view text) {
  std::vector<std::vector<std::u16string>> rows;
  std::vector<std::u16string> row;
  std::u16string field;
  std::size_t i = 0;
  bool fieldStarted = false;
  const auto endField = [&] {
    row.push_back(field);
    field.clear();
    fieldStarted = false;
  };
  while (i < text.size()) {
    const char16_t c = text[i];
    if (!fieldStarted && c == u'"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == u'"') {
          if (i + 1 < text.size() && text[i + 1] == u'"') {
            field.push_back(u'"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(text[i++]);
      }
      fieldStarted = true;
      continue;
    }
    if (c == u'\t') {
      endField();
      ++i;
    } else if (c == u'\r' || c == u'\n') {
      endField();
      rows.push_back(std::move(row));
      row.clear();
      i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
    } else {
      field.push_back(c);
      fieldStarted = true;
      ++i;
    }
  }
  if (fieldStarted || !row.empty()) {
    endField();
    rows.push_back(std::move(row));
  }
  return rows;
}

CellReader readerOf(const std::map<int, Row>& rows) {
  return [&rows](int col, int row, std::string& out) {
    const auto it = rows.find(row);
    if (it != rows.end()) out += it->second[static_cast<std::size_t>(col)];
  };
}

// Each awkward path, as its bytes, and the text a spreadsheet cell must
// show for it.
struct AwkwardPath {
  const char* what;
  std::string bytes;
  std::u16string shown;
};

const std::vector<AwkwardPath>& awkwardPaths() {
  static const std::vector<AwkwardPath> paths = {
      {"plain", "/data/report.txt", u"/data/report.txt"},
      {"tab", "/data/a\tb.txt", u"/data/a\tb.txt"},
      {"line feed", "/data/two\nlines", u"/data/two\nlines"},
      {"carriage return", "/data/cr\rhere", u"/data/cr\rhere"},
      {"CR LF", "/data/crlf\r\nhere", u"/data/crlf\r\nhere"},
      {"quote inside", "/data/say \"hi\".txt", u"/data/say \"hi\".txt"},
      {"quote first", "\"quoted\"", u"\"quoted\""},
      {"lone quote", "\"", u"\""},
      {"invalid UTF-8", "/data/bad\xff\xfe.txt", u"/data/bad\uFFFD\uFFFD.txt"},
      {"truncated sequence before a tab", "/data/cut\xe2\x82\tx", u"/data/cut\uFFFD\tx"},
      {"non-BMP", "/data/\xf0\x9f\x93\x81 folder", u"/data/\U0001F4C1 folder"},
      {"accents", "/donn\xc3\xa9" "es/caf\xc3\xa9", u"/donn\u00e9es/caf\u00e9"},
      {"leading and trailing blanks", " /x ", u" /x "},
  };
  return paths;
}

TEST(ResultsTable, ASpreadsheetReadsBackTheSameThreeColumns) {
  std::map<int, Row> rows;
  int row = 0;
  for (const AwkwardPath& path : awkwardPaths()) {
    ++row;
    rows[row] = {std::to_string(row), std::to_string(100 + row), path.bytes};
  }
  for (const std::string_view lineBreak : {std::string_view("\r\n"), std::string_view("\n")}) {
    const auto parsed = parseAsSpreadsheet(os::decodeNarrow(resultsTable(readerOf(rows), 1, row, lineBreak)));
    ASSERT_EQ(parsed.size(), awkwardPaths().size() + 1);
    EXPECT_EQ(parsed[0], (std::vector<std::u16string>{u"Order", u"File Name Length", u"Full File Name"}));
    for (std::size_t i = 0; i < awkwardPaths().size(); ++i) {
      SCOPED_TRACE(awkwardPaths()[i].what);
      const std::u16string number = os::decodeNarrow(std::to_string(i + 1));
      const std::u16string length = os::decodeNarrow(std::to_string(101 + i));
      EXPECT_EQ(parsed[i + 1], (std::vector<std::u16string>{number, length, awkwardPaths()[i].shown}));
    }
  }
}

TEST(ResultsTable, PlainFieldsStayUnquotedAndEveryLineIsEnded) {
  const std::map<int, Row> rows = {{1, {"1", "12", "/a/b/c.txt"}}, {2, {"2", "9", "/a/\"q\""}}};
  EXPECT_EQ(resultsTable(readerOf(rows), 1, 2, "\r\n"),
            "Order\tFile Name Length\tFull File Name\r\n"
            "1\t12\t/a/b/c.txt\r\n"
            "2\t9\t\"/a/\"\"q\"\"\"\r\n");
}

TEST(ResultsTable, RowsThatHoldNothingAreLeftOut) {
  const std::map<int, Row> rows = {{2, {"2", "5", "/x/y"}}, {4, {"4", "5", "/x/z"}}};
  EXPECT_EQ(resultsTable(readerOf(rows), 1, 5, "\n"),
            "Order\tFile Name Length\tFull File Name\n2\t5\t/x/y\n4\t5\t/x/z\n");
  EXPECT_EQ(resultsTable(readerOf(rows), 3, 3, "\n"), "Order\tFile Name Length\tFull File Name\n");
}

#ifndef _WIN32
// An independent reader: Python's csv module with its tab dialect, which
// is how spreadsheets exchange tab-separated text.
TEST(ResultsTable, PythonsCsvReaderAgrees) {
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  std::map<int, Row> rows;
  int row = 0;
  for (const AwkwardPath& path : awkwardPaths()) {
    ++row;
    rows[row] = {std::to_string(row), "7", path.bytes};
  }
  const std::string table = resultsTable(readerOf(rows), 1, row, "\r\n");
  test::TempTree dir;
  const std::string in = dir.path("table.tsv");
  const std::string out = dir.path("paths.txt");
  std::ofstream(in, std::ios::binary) << table;
  // Writes each row's third field as UTF-8, NUL-terminated, for the test to
  // compare; fails when a row does not have three fields.
  const std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8',errors='replace'),dialect='excel-tab'))\n"
      "assert all(len(r)==3 for r in rows), rows\n"
      "open(sys.argv[2],'wb').write(b''.join(r[2].encode('utf-8')+b'\\0' for r in rows))\n";
  const std::string scriptPath = dir.path("read.py");
  std::ofstream(scriptPath) << script;
  ASSERT_EQ(std::system(("python3 " + scriptPath + " " + in + " " + out).c_str()), 0);
  std::ifstream result(out, std::ios::binary);
  std::vector<std::string> fields;
  for (std::string field; std::getline(result, field, '\0');) fields.push_back(field);
  ASSERT_EQ(fields.size(), awkwardPaths().size() + 1);
  EXPECT_EQ(fields[0], "Full File Name");
  for (std::size_t i = 0; i < awkwardPaths().size(); ++i)
    EXPECT_EQ(os::decodeNarrow(fields[i + 1]), awkwardPaths()[i].shown) << awkwardPaths()[i].what;
}
#endif

TEST(PathLines, OnePathPerLineSkippingEmptyCells) {
  const std::map<int, Row> rows = {
      {1, {"1", "5", "/a/one"}}, {2, {"", "", ""}}, {3, {"3", "5", "/a/th\xffree"}}};
  EXPECT_EQ(pathLines(readerOf(rows), 2, 1, 3, "\r\n"), "/a/one\r\n/a/th\xffree");
  EXPECT_EQ(pathLines(readerOf(rows), 2, 2, 3, "\n"), "/a/th\xffree");
  EXPECT_EQ(pathLines(readerOf(rows), 2, 2, 2, "\n"), "");
}

TEST(Lines, JoinedWithTheLineBreakAndNoneAfterTheLast) {
  EXPECT_EQ(lines({"/a", "/b\xc3\xa9"}, "\n"), "/a\n/b\xc3\xa9");
  EXPECT_EQ(lines({}, "\n"), "");
}

}  // namespace
}  // namespace spanwick::ui
