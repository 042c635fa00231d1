// spanwick-scan's own logic: the command line, the text of the rows in each
// format, paths as if under another folder, the progress line, and the
// program over a fake file system (the walk itself is tested in core/; the
// real program on real trees in scan_e2e.py).

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "scan/Arguments.h"
#include "scan/AsIfUnder.h"
#include "scan/PlanScript.h"
#include "scan/RowFormat.h"
#include "scan/Scan.h"
#include "support/FakeFileSystem.h"
#include "support/FakeVolumes.h"
#include "support/Paths.h"

namespace spanwick::scan {
namespace {

using test::dir;
using test::file;
using test::nativePath;

// ---- the command line ------------------------------------------------------

TEST(ScanArguments, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t threshold;
    Format format;
    std::vector<std::string> folders;
    std::string asIfUnder;
    bool allFixedDrives;
    bool oneFileSystem = false;
  };
  const Case cases[] = {
      {{"a"}, 255, Format::Tsv, {"a"}, "", false},
      {{"-t", "1", "a"}, 1, Format::Tsv, {"a"}, "", false},
      {{"-t32767", "a"}, 32767, Format::Tsv, {"a"}, "", false},
      {{"--threshold", "0400", "a", "b"}, 400, Format::Tsv, {"a", "b"}, "", false},
      {{"a", "--threshold=260", "b"}, 260, Format::Tsv, {"a", "b"}, "", false},
      {{"--format", "csv", "a"}, 255, Format::Csv, {"a"}, "", false},
      {{"--format=jsonl", "a"}, 255, Format::Jsonl, {"a"}, "", false},
      {{"--format=tsv", "--format", "csv", "a"}, 255, Format::Csv, {"a"}, "", false},
      {{"--as-if-under", "\\\\srv\\share", "a"}, 255, Format::Tsv, {"a"}, "\\\\srv\\share", false},
      {{"a", "--as-if-under=https://x/y z"}, 255, Format::Tsv, {"a"}, "https://x/y z", false},
      {{"--all-fixed-drives", "-t", "260"}, 260, Format::Tsv, {}, "", true},
      {{"--", "-t", "--help"}, 255, Format::Tsv, {"-t", "--help"}, "", false},
      {{"-"}, 255, Format::Tsv, {"-"}, "", false},
      {{"-x", "a"}, 255, Format::Tsv, {"a"}, "", false, true},
      {{"a", "--one-file-system", "b"}, 255, Format::Tsv, {"a", "b"}, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedArguments parsed = parseArguments(c.args);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.threshold, c.threshold);
    EXPECT_EQ(parsed.options.format, c.format);
    EXPECT_EQ(parsed.options.folders, c.folders);
    EXPECT_EQ(parsed.options.asIfUnderGiven, !c.asIfUnder.empty());
    EXPECT_EQ(parsed.options.asIfUnder, c.asIfUnder);
    EXPECT_EQ(parsed.options.allFixedDrives, c.allFixedDrives);
    EXPECT_EQ(parsed.options.oneFileSystem, c.oneFileSystem);
  }
}

// --timeout: whole seconds from 0 (for ever) to a million; 60 by default.
TEST(ScanArguments, TimeoutIsWholeSecondsFromZero) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t seconds;  // -1: refused
  };
  const Case cases[] = {
      {{"a"}, 60},
      {{"--timeout", "0", "a"}, 0},
      {{"--timeout=5", "a"}, 5},
      {{"--timeout", "007", "a"}, 7},
      {{"--timeout", "1000000", "a"}, 1000000},
      {{"--timeout", "1000001", "a"}, -1},
      {{"--timeout", "-1", "a"}, -1},
      {{"--timeout", "1.5", "a"}, -1},
      {{"--timeout", "", "a"}, -1},
      {{"--timeout", "99999999999999999999", "a"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedArguments parsed = parseArguments(c.args);
    if (c.seconds < 0) {
      EXPECT_EQ(parsed.error, "timeout \"" + c.args[1] + "\" is not a whole number of seconds from 0 to 1000000");
    } else {
      EXPECT_EQ(parsed.error, "");
      EXPECT_EQ(parsed.options.timeoutSeconds, c.seconds);
    }
  }
}

TEST(ScanArguments, RefusedCommandLinesNameWhatWasWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-t", "0", "a"}, "threshold \"0\" is not a whole number from 1 to 32767"},
      {{"-t", "32768", "a"}, "threshold \"32768\" is not a whole number from 1 to 32767"},
      {{"-t", "99999999999999999999", "a"},
       "threshold \"99999999999999999999\" is not a whole number from 1 to 32767"},
      {{"-t", "-5", "a"}, "threshold \"-5\" is not a whole number from 1 to 32767"},
      {{"-t", "+5", "a"}, "threshold \"+5\" is not a whole number from 1 to 32767"},
      {{"-t", " 5", "a"}, "threshold \" 5\" is not a whole number from 1 to 32767"},
      {{"-t", "2.5", "a"}, "threshold \"2.5\" is not a whole number from 1 to 32767"},
      {{"-t", "", "a"}, "threshold \"\" is not a whole number from 1 to 32767"},
      {{"--threshold=abc", "a"}, "threshold \"abc\" is not a whole number from 1 to 32767"},
      {{"-t"}, "option \"-t\" needs a value"},
      {{"a", "--threshold"}, "option \"--threshold\" needs a value"},
      {{"--format", "xml", "a"}, "format \"xml\" is not one of tsv, csv, jsonl"},
      {{"--format=TSV", "a"}, "format \"TSV\" is not one of tsv, csv, jsonl"},
      {{"--bogus", "a"}, "unknown option \"--bogus\""},
      {{"--bogus=1", "a"}, "unknown option \"--bogus\""},
      {{"-y", "a"}, "unknown option \"-y\""},
      {{"--one-file-system=yes", "a"}, "option \"--one-file-system\" takes no value"},
      {{"--Threshold", "5", "a"}, "unknown option \"--Threshold\""},
      {{}, "no FOLDER given (name one or more, or --all-fixed-drives)"},
      {{"-t", "5"}, "no FOLDER given (name one or more, or --all-fixed-drives)"},
      {{"--as-if-under", "p", "a", "b"}, "--as-if-under needs exactly one FOLDER"},
      {{"--as-if-under", "p"}, "--as-if-under needs exactly one FOLDER"},
      {{"--as-if-under", "p", "--all-fixed-drives"}, "--as-if-under needs exactly one FOLDER"},
      {{"--as-if-under=", "a"}, "--as-if-under needs a PREFIX that is not empty"},
      {{"--all-fixed-drives", "a"}, "--all-fixed-drives takes no FOLDER"},
      {{"--script", "sh", "a"}, "--script needs --plan"},
      {{"--plan", "--script", "bash", "a"}, "script \"bash\" is not one of sh, powershell"},
      {{"--plan", "--script", "PowerShell", "a"}, "script \"PowerShell\" is not one of sh, powershell"},
      {{"--plan", "--script"}, "option \"--script\" needs a value"},
      {{"--no-rename", "node_modules", "a"}, "--no-rename needs --plan"},
      {{"--plan", "--no-rename=", "a"}, "--no-rename needs a GLOB that is not empty"},
      // The first refusal wins, even over --help after it.
      {{"--bogus", "--help"}, "unknown option \"--bogus\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(parseArguments(c.args).error, c.message);
  }
}

// Short options bundled as getopt takes them: switches first, the first
// one that takes a value takes the rest of the word or the next word.
TEST(ScanArguments, ShortOptionsBundleAndSwitchesAddUp) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t threshold;
    bool oneFileSystem, hidden, print0;
    std::vector<std::string> excluded;
    std::vector<std::string> folders;
  };
  const Case cases[] = {
      {{"-xt", "50", "a"}, 50, true, false, false, {}, {"a"}},
      {{"-xt50", "a"}, 50, true, false, false, {}, {"a"}},
      {{"-Hx0", "a"}, 255, true, true, true, {}, {"a"}},
      {{"-H", "--hidden", "a"}, 255, false, true, false, {}, {"a"}},
      {{"-0", "--print0", "a"}, 255, false, false, true, {}, {"a"}},
      // A value may begin with what looks like an option.
      {{"-E", "-x", "a"}, 255, false, false, false, {"-x"}, {"a"}},
      {{"-E", "node_modules", "--exclude=.snapshot", "-E~$*.docx", "a"},
       255, false, false, false, {"node_modules", ".snapshot", "~$*.docx"}, {"a"}},
      {{"-HE", "x y", "a"}, 255, false, true, false, {"x y"}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedArguments parsed = parseArguments(c.args);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.threshold, c.threshold);
    EXPECT_EQ(parsed.options.oneFileSystem, c.oneFileSystem);
    EXPECT_EQ(parsed.options.hidden, c.hidden);
    EXPECT_EQ(parsed.options.print0, c.print0);
    EXPECT_EQ(parsed.options.excluded, c.excluded);
    EXPECT_EQ(parsed.options.folders, c.folders);
  }
}

// What the user typed wrong about the command line itself points to
// --help; a value refused, or options that do not go together, name
// what is wrong and no more.
TEST(ScanArguments, MisuseOfTheCommandLinePointsToHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool pointToHelp;
  };
  const Case cases[] = {
      {{"--bogus", "a"}, "unknown option \"--bogus\"", true},
      {{"-xy", "a"}, "unknown option \"-y\"", true},
      {{"-x", "-t"}, "option \"-t\" needs a value", true},
      {{"a", "-xt"}, "option \"-t\" needs a value", true},
      {{"--plan=yes", "a"}, "option \"--plan\" takes no value", true},
      {{"-t", "0", "a"}, "threshold \"0\" is not a whole number from 1 to 32767", false},
      {{"-tx", "a"}, "threshold \"x\" is not a whole number from 1 to 32767", false},
      {{""}, "an empty folder name", false},
      {{"a", "--", ""}, "an empty folder name", false},
      {{"-E", "", "a"}, "--exclude needs a GLOB that is not empty", false},
      {{"-0", "--plan", "a"}, "-0 writes the paths alone: it takes neither --plan nor --format", false},
      {{"--format=tsv", "-0", "a"}, "-0 writes the paths alone: it takes neither --plan nor --format", false},
      {{"-0"}, "no FOLDER given (name one or more, or --all-fixed-drives)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ParsedArguments parsed = parseArguments(c.args);
    EXPECT_EQ(parsed.error, c.message);
    EXPECT_EQ(parsed.pointToHelp, c.pointToHelp);
  }
}

TEST(ScanArguments, PlanAndKeep) {
  const ParsedArguments plain = parseArguments({"a"});
  EXPECT_FALSE(plain.options.plan);
  EXPECT_EQ(plain.options.keep, 8);
  const ParsedArguments plan = parseArguments({"--plan", "--keep", "12", "a"});
  ASSERT_EQ(plan.error, "");
  EXPECT_TRUE(plan.options.plan);
  EXPECT_EQ(plan.options.keep, 12);
  EXPECT_EQ(parseArguments({"a", "--keep=1", "--plan"}).options.keep, 1);
  EXPECT_EQ(parseArguments({"--plan", "--keep", "0", "a"}).error,
            "keep \"0\" is not a whole number from 1 to 32767");
  EXPECT_EQ(parseArguments({"--keep", "4", "a"}).error, "--keep needs --plan");
  EXPECT_EQ(parseArguments({"--plan=1", "a"}).error, "option \"--plan\" takes no value");
}

TEST(ScanArguments, HelpAndVersionWinOverWhatFollows) {
  EXPECT_TRUE(parseArguments({"--help", "--bogus"}).options.help);
  EXPECT_TRUE(parseArguments({"-t", "5", "-h"}).options.help);
  EXPECT_TRUE(parseArguments({"--version", "-t", "0"}).options.version);
  EXPECT_EQ(parseArguments({"--version"}).error, "");
  EXPECT_TRUE(parseArguments({"-V"}).options.version);
  EXPECT_TRUE(parseArguments({"-xV", "--bogus"}).options.version);
  // "/?" is Windows' own way to ask; elsewhere it is a folder's name.
  const ParsedArguments slash = parseArguments({"/?"});
#ifdef _WIN32
  EXPECT_TRUE(slash.options.help);
#else
  EXPECT_FALSE(slash.options.help);
  EXPECT_EQ(slash.options.folders, std::vector<std::string>{"/?"});
#endif
  EXPECT_FALSE(parseArguments({"--", "/?"}).options.help);
}

// ---- rows ----------------------------------------------------------------

std::string row(Format format, std::int64_t order, std::int64_t length, std::string_view path,
                bool wtf8 = false) {
  std::string out;
  appendRow(out, format, order, length, path, "\n", wtf8);
  return out;
}

TEST(ScanRows, EachFormatQuotesWhatItsReaderNeedsQuoted) {
  struct Case {
    Format format;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {Format::Tsv, "/a/b c", "7\t300\t/a/b c\n"},
      {Format::Tsv, "/a,b", "7\t300\t/a,b\n"},
      {Format::Tsv, "/a\tb", "7\t300\t\"/a\tb\"\n"},
      {Format::Tsv, "/a\nb", "7\t300\t\"/a\nb\"\n"},
      {Format::Tsv, "/a\rb", "7\t300\t\"/a\rb\"\n"},
      {Format::Tsv, "/\"q\"", "7\t300\t\"/\"\"q\"\"\"\n"},
      {Format::Tsv, "/bad\xff", "7\t300\t/bad\xff\n"},
      {Format::Csv, "/a/b c", "7,300,/a/b c\n"},
      {Format::Csv, "/a,b", "7,300,\"/a,b\"\n"},
      {Format::Csv, "/a\tb", "7,300,\"/a\tb\"\n"},
      {Format::Csv, "/a\r\nb", "7,300,\"/a\r\nb\"\n"},
      {Format::Csv, "/\"", "7,300,\"/\"\"\"\n"},
      {Format::Csv, "/bad\xff", "7,300,/bad\xff\n"},
      {Format::Jsonl, "/a/b c", "{\"order\":7,\"length\":300,\"path\":\"/a/b c\"}\n"},
      {Format::Jsonl, "C:\\x\\\"q\"", "{\"order\":7,\"length\":300,\"path\":\"C:\\\\x\\\\\\\"q\\\"\"}\n"},
      {Format::Jsonl, "/\t\n\r\b\f\x01\x1f\x7f",
       "{\"order\":7,\"length\":300,\"path\":\"/\\t\\n\\r\\b\\f\\u0001\\u001f\x7f\"}\n"},
      {Format::Jsonl, "/caf\xc3\xa9 \xf0\x9f\x93\x81",
       "{\"order\":7,\"length\":300,\"path\":\"/caf\xc3\xa9 \xf0\x9f\x93\x81\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(row(c.format, 7, 300, c.path), c.expected);
  }
}

TEST(ScanRows, HeadingsAreTheTablesOwn) {
  std::string tsv, csv, jsonl;
  appendHeading(tsv, Format::Tsv, "\r\n");
  appendHeading(csv, Format::Csv, "\n");
  appendHeading(jsonl, Format::Jsonl, "\n");
  EXPECT_EQ(tsv, "Order\tFile Name Length\tFull File Name\r\n");
  EXPECT_EQ(csv, "Order,File Name Length,Full File Name\n");
  EXPECT_EQ(jsonl, "");
}

// JSON gets U+FFFD for each maximal ill-formed part, as the length counts
// it; on Windows an unpaired surrogate (three bytes of WTF-8) is one part.
TEST(ScanRows, JsonReplacesIllFormedPartsOneByOne) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    bool wtf8;
    std::string expected;
  };
  const Case cases[] = {
      {"bad\xff", false, "bad" + r},
      {"\xc0\xaf", false, r + r},
      {"\xe2\x82", false, r},
      {"\xe2\x82x", false, r + "x"},
      {"\xed\xa0\x80s", false, r + r + r + "s"},
      {"\xed\xa0\x80s", true, r + "s"},
      {"\xed\x9f\xbf", true, "\xed\x9f\xbf"},
      {"\xf4\x90\x80\x80", false, r + r + r + r},
      {"\xf0\x9f\x98", false, r},
      {"\x80lone", false, r + "lone"},
      {"\xf8\x88\x80\x80\x80", false, r + r + r + r + r},
      {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", false, "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::string out;
    appendJsonString(out, c.bytes, c.wtf8);
    EXPECT_EQ(out, "\"" + c.expected + "\"");
  }
}

// A row whose path JSON cannot hold exactly also carries the system's
// bytes, so that a script can act on that very path; a valid one does not.
TEST(ScanRows, JsonKeepsTheBytesOfAPathThatIsNotUnicode) {
  struct Case {
    std::string path;
    bool wtf8;
    std::string pathFields;  // what follows "length"
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"/t/caf\xc3\xa9", false, ",\"path\":\"/t/caf\xc3\xa9\""},
      {"/t/\tx\n", false, ",\"path\":\"/t/\\tx\\n\""},
      // POSIX: the bytes as they are ("a" 0xFF; base64 pads to four).
      {"a\xff", false, ",\"path\":\"a" + r + "\",\"pathBytes\":\"Yf8=\""},
      {"ab\xfe", false, ",\"path\":\"ab" + r + "\",\"pathBytes\":\"YWL+\""},
      {"\xc0", false, ",\"path\":\"" + r + "\",\"pathBytes\":\"wA==\""},
      // Windows: a lone surrogate U+D800 after "a": 61 00 00 D8.
      {"a\xed\xa0\x80", true, ",\"path\":\"a" + r + "\",\"pathBytes\":\"YQAA2A==\""},
      // ... beside "é" (E9 00) and "😀" (a pair: 3D D8 00 DE).
      {"\xc3\xa9\xf0\x9f\x98\x80\xed\xb0\x80", true,
       ",\"path\":\"\xc3\xa9\xf0\x9f\x98\x80" + r + "\",\"pathBytes\":\"6QA92ADeANw=\""},
      {"\xc3\xa9\xf0\x9f\x98\x80", true, ",\"path\":\"\xc3\xa9\xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.path));
    EXPECT_EQ(row(Format::Jsonl, 1, 9, c.path, c.wtf8), "{\"order\":1,\"length\":9" + c.pathFields + "}\n");
    // A new name made of the same units keeps its bytes the same way.
    std::string newNameFields = c.pathFields;
    newNameFields.replace(newNameFields.find("\"path\""), 6, "\"newName\"");
    if (const std::size_t bytes = newNameFields.find("\"pathBytes\""); bytes != std::string::npos)
      newNameFields.replace(bytes, 11, "\"newNameBytes\"");
    std::string step;
    appendPlanStep(step, Format::Jsonl, 2, ui::RenamingStep{c.path, 3, 4, 5, c.path}, "\n", c.wtf8);
    EXPECT_EQ(step,
              "{\"step\":2,\"shortenBy\":3,\"nameLength\":4,\"fixes\":5" + newNameFields + c.pathFields + "}\n");
    std::string leftover;
    appendLeftover(leftover, Format::Jsonl, ui::RenamingLeftover{c.path, 7}, "\n", c.wtf8);
    EXPECT_EQ(leftover, "{\"overBy\":7" + c.pathFields + "}\n");
  }
}

TEST(ScanRows, RedirectedWindowsOutputIsStrictUtf8) {
  EXPECT_EQ(strictUtf8("a\xed\xa0\x80z\xed\xbf\xbf"), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
  EXPECT_EQ(strictUtf8("caf\xc3\xa9 \xf0\x9f\x93\x81 \xed\x9f\xbf"), "caf\xc3\xa9 \xf0\x9f\x93\x81 \xed\x9f\xbf");
}

// ---- as if under another folder ------------------------------------------

TEST(ScanAsIfUnder, PrefixReplacesTheStartWithItsOwnSeparator) {
  const std::string start = nativePath("/data/finance/");
  const std::string sub = nativePath("/data/finance/q1/");
  struct Case {
    std::string prefix;
    std::string expected;  // of sub + "report.xlsx"
  };
  const Case cases[] = {
      {"https://tenant.sharepoint.com/sites/Finance/Shared Documents",
       "https://tenant.sharepoint.com/sites/Finance/Shared Documents/q1/report.xlsx"},
      {"https://x/y/", "https://x/y/q1/report.xlsx"},
      {"\\\\newserver\\departments\\finance", "\\\\newserver\\departments\\finance\\q1\\report.xlsx"},
      {"F:\\", "F:\\q1\\report.xlsx"},
      // A drive letter alone is a Windows path wherever the search runs.
      {"X:", "X:\\q1\\report.xlsx"},
      {"x:Archive", "x:Archive\\q1\\report.xlsx"},
      {"C:\\a/b", "C:\\a/b/q1/report.xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    const AsIfUnder under(c.prefix, start);
    std::string out;
    under.appendMapped(out, sub, "report.xlsx");
    EXPECT_EQ(out, c.expected);
    // The walk's length of the path here, shifted, is the length there.
    EXPECT_EQ(static_cast<std::int64_t>((sub + "report.xlsx").size()) + under.lengthShift(),
              static_cast<std::int64_t>(out.size()));
    // An entry right in the start.
    out.clear();
    under.appendMapped(out, start, "x");
    EXPECT_EQ(out, c.expected.substr(0, c.expected.size() - std::string("q1/report.xlsx").size()) + "x");
  }
}

TEST(ScanAsIfUnder, LengthsCountUtf16UnitsOfThePrefix) {
  // "é" is two bytes and one unit, "📁" four bytes and two units.
  const AsIfUnder under("/\xc3\xa9\xf0\x9f\x93\x81", nativePath("/ab/"));
  EXPECT_EQ(under.lengthShift(), 5 - 4);
}

TEST(ScanAsIfUnder, SeparatorIsThePrefixsLastOne) {
  EXPECT_EQ(prefixSeparator("https://x/y"), '/');
  EXPECT_EQ(prefixSeparator("\\\\srv\\share"), '\\');
  EXPECT_EQ(prefixSeparator("a\\b/c"), '/');
  EXPECT_EQ(prefixSeparator("a/b\\c"), '\\');
  EXPECT_EQ(prefixSeparator("X:"), '\\');
  EXPECT_EQ(prefixSeparator("z:"), '\\');
  EXPECT_EQ(prefixSeparator("X:/"), '/');
  // No drive letter: the system's.
  for (const char* prefix : {"archive", "1:", "ab:", ":"}) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(prefixSeparator(prefix), os::kPathSeparator);
  }
}

// ---- the progress line -----------------------------------------------------

TEST(ScanProgress, LineFitsTheWidthKeepingThePathsEnd) {
  struct Case {
    std::uint64_t folders, found;
    std::string path;
    std::size_t columns;
    std::string expected;
  };
  const Case cases[] = {
      {1, 0, "/a", 79, "1 folder, 0 found: /a"},
      {12, 3, "/data/projects/alpha", 79, "12 folders, 3 found: /data/projects/alpha"},
      {12, 3, "/data/projects/alpha", 33, "12 folders, 3 found: ...cts/alpha"},
      {12, 3, "/data/projects/alpha", 41, "12 folders, 3 found: /data/projects/alpha"},
      {12, 3, "/data/projects/alpha", 40, "12 folders, 3 found: ...a/projects/alpha"},
      {12, 3, "/d/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 28, "12 folders, 3 found: /d/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
      {12, 3, "/d/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 27, "12 folders, 3 found: ...\xc3\xa9\xc3\xa9\xc3\xa9"},
      {12, 3, "/a\nb\tc", 79, "12 folders, 3 found: /a?b?c"},
      {12, 3, "/data", 10, "12 folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string line = progressLine(c.folders, c.found, c.path, c.columns);
    EXPECT_EQ(line, c.expected);
  }
}

// A terminal's measure for the tests: kana two columns, the combining
// acute accent none, all else one.
int testColumns(char32_t c) {
  if (c >= 0x3040 && c <= 0x30FF) return 2;
  return c == 0x301 ? 0 : 1;
}

TEST(ScanProgress, LineIsMeasuredAndCutInTerminalColumns) {
  // "ア" (U+30A2) takes two columns; "e" + U+0301 shows as one "é".
  const std::string a = "\xe3\x82\xa2";
  const std::string accent = "\xcc\x81";
  std::string six;
  for (int i = 0; i < 6; ++i) six += a;
  struct Case {
    std::string path;
    std::size_t columns;
    std::string expected;
  };
  // "12 folders, 3 found: " is 21 columns.
  const Case cases[] = {
      {"/" + six, 34, "12 folders, 3 found: /" + six},
      // 12 columns left: "..." and four of them (11) fit, not five (13):
      // never half a wide character.
      {"/" + six, 33, "12 folders, 3 found: ..." + a + a + a + a},
      {"/" + six, 32, "12 folders, 3 found: ..." + a + a + a + a},
      {"/" + six, 31, "12 folders, 3 found: ..." + a + a + a},
      // A combining mark takes no column of its own, and never stands on
      // the dots without the letter it belongs to.
      {"/e" + accent + "e" + accent + "e" + accent, 25, "12 folders, 3 found: /e" + accent + "e" + accent + "e" + accent},
      {"/xxxxe" + accent + "e" + accent, 27, "12 folders, 3 found: ...xe" + accent + "e" + accent},
      {"/xxe" + accent + "y", 25, "12 folders, 3 found: ...y"},
      // An ill-formed byte shows as U+FFFD: a column.
      {"/\xff\xff\xff", 25, "12 folders, 3 found: /\xff\xff\xff"},
      {"/\xff\xff\xff\xff", 25, "12 folders, 3 found: ...\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string line = progressLine(12, 3, c.path, c.columns, testColumns);
    EXPECT_EQ(line, c.expected);
    EXPECT_LE(terminalColumns(line, testColumns), c.columns);
  }
}

TEST(ScanProgress, ConsoleMeasureTakesEastAsianWideAsTwo) {
  struct Case {
    char32_t c;
    int columns;
  };
  const Case cases[] = {
      {U'a', 1},     {U'\u00e9', 1},  {U'\u0301', 1},  {U'\u3042', 2},      {U'\u30a2', 2},
      {U'\u4e00', 2}, {U'\u9fff', 2},  {U'\uac00', 2},  {U'\uff21', 2},      {U'\uff61', 1},
      {U'\u303f', 1}, {U'\U0001F4C1', 2}, {U'\U00020000', 2}, {U'\u1100', 2}, {U'\u2e7f', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(consoleColumns(c.c), c.columns);
  }
}

// ---- the program over a fake file system ----------------------------------

class FakeHost : public Host {
 public:
  test::FakeFileSystem fs;
  test::FakeVolumes volumes_;
  std::string out, err;
  std::vector<std::string> outWrites;
  bool outTerminal = false, errTerminal = false;
  bool failWrites = false;
  bool interruptedFlag = false;
  std::uint64_t clock = 0;
  std::function<void()> onClock;

  os::FileSystem& fileSystem() override { return fs; }
  os::Volumes& volumes() override { return volumes_; }
  std::string workingDirectory() override { return test::typedPath("/home/u"); }
  std::string homeFolder() override { return test::typedPath("/home/u"); }
  bool writeOut(std::string_view text, int& error) override {
    if (failWrites) {
      error = ENOSPC;
      return false;
    }
    out.append(text);
    outWrites.emplace_back(text);
    return true;
  }
  bool writeErr(std::string_view text) override {
    err.append(text);
    return true;
  }
  bool outIsTerminal() override { return outTerminal; }
  bool errIsTerminal() override { return errTerminal; }
  std::size_t errColumns() override { return 40; }
  CharColumns charColumns() override { return consoleColumns; }
  bool interrupted() override { return interruptedFlag; }
  std::uint64_t milliseconds() override {
    if (onClock) onClock();
    return clock += 1000;
  }
  std::string whyNotRead(const std::string&, const std::string&) override { return "Permission denied"; }
  std::string errorText(int code) override {
    return code == ENOSPC ? "No space left on device" : "Permission denied";
  }
  bool isMissing(int code) override { return code == ENOENT; }
  bool isNotADirectory(int code) override { return code == ENOTDIR; }

  void mount(const std::string& path, test::FakeNode node) {
    fs.mount(std::string(test::kTypedDrive) + path, std::move(node));
  }
};

std::string lines(std::initializer_list<std::string> ls) {
  std::string out;
  for (const std::string& l : ls) out += l + std::string(kLineBreak);
  return out;
}

std::string typed(std::string_view path) { return test::typedPath(path); }
std::string len(std::string_view path) { return std::to_string(test::typedLength(path)); }

TEST(ScanProgram, RowsInTheWalksOrderNumberedOnAcrossFolders) {
  FakeHost host;
  host.mount("/t", dir("t", {dir("sub", {file("deep-file")}), file("f")}));
  host.mount("/u", dir("u", {file("other")}));
  const int status = runScan({"-t", std::to_string(test::typedThreshold(3)), typed("/t"), typed("/u")}, host);
  EXPECT_EQ(status, kExitFound);
  EXPECT_EQ(host.out, lines({"Order\tFile Name Length\tFull File Name",
                             "1\t" + len("/t/sub/deep-file") + "\t" + typed("/t/sub/deep-file"),
                             "2\t" + len("/t/sub") + "\t" + typed("/t/sub"),
                             "3\t" + len("/t/f") + "\t" + typed("/t/f"),
                             "4\t" + len("/u/other") + "\t" + typed("/u/other")}));
  EXPECT_EQ(host.err, "");
  // Not a terminal: written in one piece at the end.
  EXPECT_EQ(host.outWrites.size(), 1u);
}

TEST(ScanProgram, ExitStatusIsALintersAndNothingIsWrittenForBadInput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string name = "spanwick-scan: ";
  const Case cases[] = {
      {{"-t", "200", typed("/t")}, kExitNoneFound, ""},
      {{"-t", "1", typed("/t")}, kExitFound, ""},
      {{"-t", "1", typed("/t"), typed("/missing")}, kExitTrouble,
       name + "folder \"" + typed("/missing") + "\" does not exist"},
      {{"-t", "1", typed("/t/f")}, kExitTrouble, name + "\"" + typed("/t/f") + "\" is not a folder"},
      {{"-t", "1", typed("/locked")}, kExitTrouble,
       name + "cannot read folder \"" + typed("/locked") + "\": Permission denied"},
      {{"-t", "x", typed("/t")}, kExitTrouble,
       name + "threshold \"x\" is not a whole number from 1 to 32767"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeHost host;
    host.mount("/t", dir("t", {file("f")}));
    host.mount("/t/f", file("f"));
    host.mount("/locked", test::unreadable(dir("locked")));
    EXPECT_EQ(runScan(c.args, host), c.status);
    EXPECT_EQ(host.err, c.err.empty() ? "" : c.err + std::string(kLineBreak));
    if (c.status == kExitTrouble) {
      EXPECT_EQ(host.out, "");
    }
  }
}

TEST(ScanProgram, FoldersNotReadAreToldInOrderCountedAndMakeTheResultIncomplete) {
  // Whatever was found, a folder not read means the paths below it were
  // not looked at: never "nothing too long", never "only these".
  for (const int threshold : {200, 1}) {
    SCOPED_TRACE(threshold);
    FakeHost host;
    host.mount("/t", dir("t", {test::unreadable(dir("a")), dir("b", {test::unreadable(dir("c"))})}));
    EXPECT_EQ(runScan({"-t", std::to_string(threshold), typed("/t")}, host), kExitTrouble);
    EXPECT_EQ(host.err, lines({"spanwick-scan: cannot read " + typed("/t/a") + ": Permission denied",
                               "spanwick-scan: cannot read " + typed("/t/b/c") + ": Permission denied",
                               "spanwick-scan: 2 folders could not be read"}));
    // The rows found are still written.
    if (threshold == 1) {
      EXPECT_NE(host.out.find(typed("/t/b/c")), std::string::npos);
      EXPECT_NE(host.out.find(typed("/t/a")), std::string::npos);
    }
  }
}

// Below a FOLDER every mounted file system is searched; -x keeps, as find
// -xdev, to the folder's device: a bind mount of the same file system is
// entered, a mount point of another device is told and not entered, and,
// the user's own choice, leaves the result complete. A loop is told and
// makes the result incomplete either way.
TEST(ScanProgram, MountsBelowAFolderAreSearchedAndMinusXKeepsToTheDevice) {
  const auto tree = [](bool loop) {
    std::vector<test::FakeNode> children = {test::mounted(dir("finance", {file("f")})),
                                            test::boundFromSameDevice(dir("bound", {file("h")})),
                                            dir("local", {file("g")})};
    if (loop)
      children.push_back(test::boundFromSameDevice(test::failingToOpen(os::kErrorFileSystemLoop, dir("again"))));
    return dir("s", std::move(children));
  };
  const std::string otherTold =
      "spanwick-scan: did not enter " + typed("/s/finance") + ": another file system (-x)";
  const std::string loopTold = "spanwick-scan: did not enter " + typed("/s/again") +
                               ": a file system loop (a folder above it, mounted again)";
  struct Case {
    std::vector<std::string> options;
    bool loop;
    int threshold;
    int status;
    bool financeListed;
    std::string err;
  };
  const Case cases[] = {
      {{}, false, 1, kExitFound, true, ""},
      {{"-x"}, false, 1, kExitFound, false, lines({otherTold})},
      {{"--one-file-system"}, false, 1, kExitFound, false, lines({otherTold})},
      // Nothing too long where it looked, and it looked where it was asked.
      {{"-x"}, false, 200, kExitNoneFound, false, lines({otherTold})},
      {{}, true, 1, kExitTrouble, true, lines({loopTold, "spanwick-scan: 1 mount point not entered"})},
      {{"-x"}, true, 1, kExitTrouble, false,
       lines({otherTold, loopTold, "spanwick-scan: 1 mount point not entered"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + (c.loop ? " loop" : "") + " -t " +
                 std::to_string(c.threshold));
    FakeHost host;
    host.mount("/s", tree(c.loop));
    std::vector<std::string> args = c.options;
    for (const std::string& arg : {std::string("-t"), std::to_string(c.threshold), typed("/s")})
      args.push_back(arg);
    EXPECT_EQ(runScan(args, host), c.status);
    EXPECT_EQ(host.out.find(typed("/s/finance/f")) != std::string::npos, c.financeListed);
    if (c.threshold == 1) {
      EXPECT_NE(host.out.find(typed("/s/bound/h")), std::string::npos);
      EXPECT_NE(host.out.find(typed("/s/local/g")), std::string::npos);
    }
    EXPECT_EQ(host.err, c.err);
  }
}

TEST(ScanProgram, EachFixedDriveIsWalkedOnItsOwn) {
  // The drive mounted in /a is a drive of its own: not entered from /a, and
  // not told.
  FakeHost host;
  for (const char* root : {"/a", "/a/b"}) {
    test::FakeDrive drive;
    drive.root = typed(root);
    drive.kind = os::DriveKind::Fixed;
    host.volumes_.drives.push_back(drive);
  }
  host.mount("/a", dir("a", {test::mounted(dir("b", {file("in-b")})), file("in-a")}));
  host.mount("/a/b", dir("b", {file("in-b")}));
  EXPECT_EQ(runScan({"-t", "1", "--all-fixed-drives"}, host), kExitFound);
  EXPECT_EQ(host.out, lines({"Order\tFile Name Length\tFull File Name",
                             "1\t" + len("/a/b") + "\t" + typed("/a/b"),
                             "2\t" + len("/a/in-a") + "\t" + typed("/a/in-a"),
                             "3\t" + len("/a/b/in-b") + "\t" + typed("/a/b/in-b")}));
  EXPECT_EQ(host.err, "");
  EXPECT_EQ(host.fs.startsMounts(), (std::vector<os::Mounts>{os::Mounts::StartsOwn, os::Mounts::StartsOwn}));
}

TEST(ScanProgram, ADriveThatCannotBeReadMakesTheResultIncomplete) {
  FakeHost host;
  for (const char* root : {"/a", "/b"}) {
    test::FakeDrive drive;
    drive.root = typed(root);
    drive.kind = os::DriveKind::Fixed;
    host.volumes_.drives.push_back(drive);
  }
  host.mount("/a", test::unreadable(dir("a")));
  host.mount("/b", dir("b", {file("file")}));
  EXPECT_EQ(runScan({"-t", "1", "--all-fixed-drives"}, host), kExitTrouble);
  EXPECT_EQ(host.out, lines({"Order\tFile Name Length\tFull File Name",
                             "1\t" + len("/b/file") + "\t" + typed("/b/file")}));
  EXPECT_EQ(host.err, lines({"spanwick-scan: cannot read " + typed("/a") + ": Permission denied",
                             "spanwick-scan: 1 folder could not be read"}));
}

// A listing that broke off is a folder not wholly read: told, counted, and
// the result is incomplete (exit 2), with what came before it listed.
TEST(ScanProgram, ListingThatBreaksOffIsToldCountedAndMakesTheResultIncomplete) {
  FakeHost host;
  host.mount("/t", dir("t", {test::failingAfter(3, dir("d", {file("a"), file("b")})), file("c")}));
  EXPECT_EQ(runScan({"-t", "1", typed("/t")}, host), kExitTrouble);
  EXPECT_EQ(host.err, lines({"spanwick-scan: cannot read all of " + typed("/t/d") + ": Permission denied",
                             "spanwick-scan: 1 folder could not be read"}));
  EXPECT_NE(host.out.find(typed("/t/d/a")), std::string::npos);
  EXPECT_EQ(host.out.find(typed("/t/d/b")), std::string::npos);
  EXPECT_NE(host.out.find(typed("/t/c")), std::string::npos);
}

// Out of memory even reading one folder at a time: the rows found stay
// written, whole, the reason is told, and the result is incomplete.
TEST(ScanProgram, OutOfMemoryKeepsWhatWasFoundAndSaysWhy) {
  FakeHost host;
  host.mount("/t", dir("t", {file("a"), dir("d", {file("b"), file("c")})}));
  host.fs.beforeNext = [](const std::string& name, std::size_t index) {
    if (name == "d" && index == 3) throw std::bad_alloc();
  };
  EXPECT_EQ(runScan({"-t", "1", typed("/t")}, host), kExitTrouble);
  EXPECT_EQ(host.out, lines({"Order\tFile Name Length\tFull File Name",
                             "1\t" + len("/t/a") + "\t" + typed("/t/a"),
                             "2\t" + len("/t/d/b") + "\t" + typed("/t/d/b")}));
  EXPECT_EQ(host.err, lines({"spanwick-scan: out of memory: the search stopped before its end"}));
}

// A name's control characters reach a terminal as "?" (an escape sequence
// in a name would set the terminal's title or clear its screen); a file or
// a pipe gets the name's bytes.
TEST(ScanProgram, ControlCharactersInNamesAreShownOnATerminalOnly) {
  const std::string title = "\x1b]0;owned\x07";
  const std::string clear = "\x1b[2J";
  const std::string csi = "x\xc2\x9b" "31m";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    FakeHost host;
    host.outTerminal = terminal;
    host.mount("/t", dir("t", {file(title), file(clear), file(csi)}));
    EXPECT_EQ(runScan({"-t", "1", typed("/t")}, host), kExitFound);
    const std::string shown = terminal ? "?]0;owned?" : title;
    EXPECT_NE(host.out.find(typed("/t/") + shown + std::string(kLineBreak)), std::string::npos);
    EXPECT_NE(host.out.find(typed("/t/") + (terminal ? "?[2J" : clear) + std::string(kLineBreak)),
              std::string::npos);
    EXPECT_NE(host.out.find(typed("/t/") + (terminal ? "x?31m" : csi) + std::string(kLineBreak)),
              std::string::npos);
    EXPECT_EQ(host.out.find('\x1b') != std::string::npos, !terminal);
  }
}

TEST(ScanProgram, AsIfUnderCountsAndShowsThePathThere) {
  const std::string shorter = "S:";
  const std::string longer = "https://tenant.sharepoint.com/sites/Finance/Shared Documents";
  for (const std::string& prefix : {shorter, longer}) {
    SCOPED_TRACE(prefix);
    FakeHost host;
    host.mount("/data/finance", dir("finance", {dir("q1", {file("r.xlsx")})}));
    const char sep = prefixSeparator(prefix);
    const std::string q1 = prefix + sep + "q1";
    const std::string r = q1 + sep + "r.xlsx";
    // A threshold between the two paths' lengths there.
    const int threshold = static_cast<int>(q1.size());
    EXPECT_EQ(runScan({"--as-if-under", prefix, "-t", std::to_string(threshold), typed("/data/finance")}, host),
              kExitFound);
    EXPECT_EQ(host.out, lines({"Order\tFile Name Length\tFull File Name",
                               "1\t" + std::to_string(r.size()) + "\t" + r}));
  }
}

// Hidden entries passed over are counted and told at the end, the exit
// status unchanged; -H searches them; -E passes entries over, uncounted;
// -0 writes the paths alone, each ended by a NUL, as under PREFIX with
// --as-if-under.
TEST(ScanProgram, HiddenEntriesExclusionsAndNulEndedPaths) {
  const auto tree = [] {
    auto system = file("pagefile");
    system.hidden = true;  // the hidden or system attribute
    return dir("t", {dir(".git", {file("config")}), dir("node_modules", {file("x")}),
                     file("report"), system});
  };
  const std::string note = "spanwick-scan: 2 hidden entries passed over; -H searches them too";
  struct Case {
    std::vector<std::string> options;
    std::string out;
    std::string err;
  };
  const std::string heading = "Order\tFile Name Length\tFull File Name";
  const auto tsv = [](int order, std::string_view path) {
    return std::to_string(order) + "\t" + len(path) + "\t" + typed(path);
  };
  const Case cases[] = {
      {{},
       lines({heading, tsv(1, "/t/node_modules/x"), tsv(2, "/t/node_modules"), tsv(3, "/t/report")}),
       lines({note})},
      {{"-H"},
       lines({heading, tsv(1, "/t/.git/config"), tsv(2, "/t/.git"), tsv(3, "/t/node_modules/x"),
              tsv(4, "/t/node_modules"), tsv(5, "/t/report"), tsv(6, "/t/pagefile")}),
       ""},
      {{"-H", "-E", "node_modules", "-E", ".git"},
       lines({heading, tsv(1, "/t/report"), tsv(2, "/t/pagefile")}),
       ""},
      {{"-E", "node_*"}, lines({heading, tsv(1, "/t/report")}), lines({note})},
      {{"-0"},
       typed("/t/node_modules/x") + '\0' + typed("/t/node_modules") + '\0' + typed("/t/report") + '\0',
       lines({note})},
      {{"-0", "--as-if-under", "X:"}, std::string("X:\\node_modules\\x") + '\0' + "X:\\node_modules" + '\0' +
                                          "X:\\report" + '\0',
       lines({note})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    FakeHost host;
    host.mount("/t", tree());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-t", "1", typed("/t")});
    EXPECT_EQ(runScan(args, host), kExitFound);
    EXPECT_EQ(host.out, c.out);
    EXPECT_EQ(host.err, c.err);
  }
}

// A folder passed over by -E is never opened: one that cannot be read is
// not a folder not read, and the result stays complete.
TEST(ScanProgram, AnExcludedFolderIsNotOneNotRead) {
  for (const bool excluded : {false, true}) {
    SCOPED_TRACE(excluded);
    FakeHost host;
    host.mount("/t", dir("t", {test::unreadable(dir(".snapshot")), file("report")}));
    std::vector<std::string> args = {"-H", "-t", "1", typed("/t")};
    if (excluded) args.insert(args.begin(), {"-E", ".snapshot"});
    EXPECT_EQ(runScan(args, host), excluded ? kExitFound : kExitTrouble);
    EXPECT_EQ(host.err.empty(), excluded) << host.err;
  }
}

// A path as a JSON string's contents: backslashes doubled.
std::string json(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// ---- names the destination refuses ----------------------------------------

TEST(ScanNames, DestinationIsReadAndRefusedByName) {
  EXPECT_EQ(parseArguments({"a"}).options.names, std::nullopt);
  EXPECT_EQ(parseArguments({"--names", "windows", "a"}).options.names, ui::Destination::Windows);
  EXPECT_EQ(parseArguments({"a", "--names=sharepoint"}).options.names, ui::Destination::SharePoint);
  EXPECT_EQ(parseArguments({"--names", "ntfs", "a"}).error,
            "destination \"ntfs\" is not one of windows, sharepoint");
  EXPECT_EQ(parseArguments({"a", "--names"}).error, "option \"--names\" needs a value");
}

TEST(ScanNames, EveryRefusedNameIsARowBesideThePathsTooLong) {
  FakeHost host;
  host.mount("/t", dir("t", {dir("forms", {file("forms"), file("ok"), file("OK")}),
                             file("a:b"), file("fine"), file("Long-enough-to-be-over"),
                             file("desktop.ini"), dir("CON", {file("x.")})}));
  const int threshold = test::typedThreshold(20);
  ASSERT_EQ(runScan({"--names", "sharepoint", "-t", std::to_string(threshold), typed("/t")}, host),
            kExitFound);
  const auto rowOf = [](int order, std::string_view path, std::string_view problem) {
    return std::to_string(order) + "\t" + len(path) + "\t" + std::string(problem) + "\t" + typed(path);
  };
  // In the walk's order; "forms" is refused only at the top, "ok" and "OK"
  // once; "Long-enough-to-be-over" is only too long, "fine" is no row.
  EXPECT_EQ(host.out, lines({"Order\tFile Name Length\tProblem\tFull File Name",
                             rowOf(1, "/t/forms/OK", "same name but for case as ok"),
                             rowOf(2, "/t/forms", "blocked on SharePoint"),
                             // A field that holds a double quote is quoted, as a spreadsheet reads it.
                             rowOf(3, "/t/a:b", "\"invalid character \"\":\"\"\""),
                             rowOf(4, "/t/Long-enough-to-be-over", "too long"),
                             rowOf(5, "/t/desktop.ini", "blocked on SharePoint"),
                             rowOf(6, "/t/CON/x.", "ends with a dot"),
                             rowOf(7, "/t/CON", "reserved name")}));
  EXPECT_EQ(host.err, "");

  FakeHost windows;
  windows.mount("/t", dir("t", {dir("forms"), file("desktop.ini"), file("ok")}));
  EXPECT_EQ(runScan({"--names", "windows", typed("/t")}, windows), kExitNoneFound);
  EXPECT_EQ(windows.out, lines({"Order\tFile Name Length\tProblem\tFull File Name"}));
}

TEST(ScanNames, JsonLinesAndCsvCarryTheProblem) {
  FakeHost host;
  host.mount("/t", dir("t", {file("What?")}));
  ASSERT_EQ(runScan({"--names", "windows", "--format", "jsonl", typed("/t")}, host), kExitFound);
  EXPECT_EQ(host.out, "{\"order\":1,\"length\":" + len("/t/What?") +
                          ",\"problem\":\"invalid character \\\"?\\\"\",\"path\":\"" +
                          json(typed("/t/What?")) + "\"}" + std::string(kLineBreak));
  FakeHost csv;
  csv.mount("/t", dir("t", {file("a;b "), file("x")}));
  const int threshold = test::typedThreshold(4);
  ASSERT_EQ(runScan({"--names", "windows", "--format=csv", "-t", std::to_string(threshold), typed("/t")}, csv),
            kExitFound);
  EXPECT_EQ(csv.out, lines({"Order,File Name Length,Problem,Full File Name",
                            "1," + len("/t/a;b ") + ",too long; ends with a space," + typed("/t/a;b ")}));
}

TEST(ScanNames, LengthIsMeasuredAsIfUnderAnotherFolder) {
  const std::string prefix = "https://tenant.sharepoint.com/sites/Finance/Shared Documents";
  FakeHost host;
  host.mount("/data/finance", dir("finance", {file("r.xlsx"), file("q1?")}));
  const std::string r = prefix + "/r.xlsx";
  const std::string q = prefix + "/q1?";
  // Over the threshold there, and not here.
  const int threshold = static_cast<int>(r.size()) - 1;
  ASSERT_EQ(runScan({"--names", "sharepoint", "--as-if-under", prefix, "-t", std::to_string(threshold),
                     typed("/data/finance")},
                    host),
            kExitFound);
  EXPECT_EQ(host.out, lines({"Order\tFile Name Length\tProblem\tFull File Name",
                             "1\t" + std::to_string(r.size()) + "\ttoo long\t" + r,
                             "2\t" + std::to_string(q.size()) + "\t\"invalid character \"\"?\"\"\"\t" + q}));
}

TEST(ScanNames, ToATerminalTheProblemsControlCharactersAreQuestionMarks) {
  FakeHost host;
  host.outTerminal = true;
  host.mount("/t", dir("t", {file("a\x1B]0;x"), file("A\x1B]0;X")}));
  ASSERT_EQ(runScan({"--names", "windows", typed("/t")}, host), kExitFound);
  EXPECT_EQ(host.out.find('\x1B'), std::string::npos);
  EXPECT_NE(host.out.find("same name but for case as a?]0;x"), std::string::npos) << host.out;
}

TEST(ScanNames, PlanRenamesEveryRefusedNameAndCutsThroughTheRenamesFirst) {
  FakeHost host;
  // /t/Notes: 2024/<long file>: one path too long, through a folder
  // Windows refuses; and a reserved name beside it.
  const std::string minutes = "minutes-of-the-meeting.docx";
  host.mount("/t", dir("t", {dir("Notes: 2024", {file(minutes)}), file("CON")}));
  const std::string path = "/t/Notes: 2024/" + minutes;
  const int threshold = test::typedLength(path) - 3;
  ASSERT_EQ(runScan({"--plan", "--names", "windows", "-t", std::to_string(threshold), typed("/t")}, host),
            kExitFound);
  // The folder's rename takes the cut: two steps, not three.
  EXPECT_EQ(host.out, lines({"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name",
                             "1\t3\t11\t1\tNotes_ 2\t" + typed("/t/Notes: 2024"),
                             "2\t0\t3\t0\tCON~2\t" + typed("/t/CON")}));
}

TEST(ScanProgram, PlanInsteadOfTheRowsInEachFormat) {
  // Two files 6 units over under a folder of 30 units, one path that only
  // the searched folder's name could help, and one within the threshold.
  const std::string folder(30, 'a');
  const auto scan = [&](std::vector<std::string> args, FakeHost& host) {
    host.mount("/t", dir("t", {dir(folder, {file("file-one.txt"), file("file-two.txt")}), file("x"),
                               dir("deep", {dir("d1", {dir("d2", {file("zz")})})})}));
    args.push_back(typed("/t"));
    return runScan(args, host);
  };
  const std::string threshold = std::to_string(test::typedThreshold(40));
  const std::string step = "1\t6\t30\t2\t" + std::string(24, 'a') + "\t" + typed("/t/" + folder);
  // "/t/deep/d1/d2/zz" is 16 units: over a threshold of 13 by 3.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string over = std::to_string(test::typedThreshold(13));
  const Case cases[] = {
      {{"--plan", "-t", threshold}, lines({"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name", step})},
      {{"--plan", "--format", "csv", "-t", threshold},
       lines({"Step,Shorten By,Name Length,Fixes,New Name,Full File Name",
              "1,6,30,2," + std::string(24, 'a') + "," + typed("/t/" + folder)})},
      {{"--plan", "--format", "jsonl", "-t", threshold},
       lines({"{\"step\":1,\"shortenBy\":6,\"nameLength\":30,\"fixes\":2,\"newName\":\"" + std::string(24, 'a') +
              "\",\"path\":\"" +
              json(typed("/t/" + folder)) + "\"}"})},
      // At 13 the folder's own row is 20 over and can lose 22; the paths
      // below it are 33 over, more than it and their names can give; the
      // deep one's names are too short. Left over, in the walk's order, by
      // their paths once the plan is carried out.
      {{"--plan", "-t", over},
       lines({"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name", "1\t20\t30\t1\t" + std::string(10, 'a') + "\t" + typed("/t/" + folder),
              "", "Over By\tFull File Name", "13\t" + typed("/t/" + std::string(10, 'a') + "/file-one.txt"),
              "13\t" + typed("/t/" + std::string(10, 'a') + "/file-two.txt"), "3\t" + typed("/t/deep/d1/d2/zz")})},
      // Names kept at 29 units: the folder can lose one, not enough.
      {{"--plan", "--keep", "29", "-t", threshold},
       lines({"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name", "", "Over By\tFull File Name",
              "6\t" + typed("/t/" + folder + "/file-one.txt"), "6\t" + typed("/t/" + folder + "/file-two.txt")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeHost host;
    EXPECT_EQ(scan(c.args, host), kExitFound);
    EXPECT_EQ(host.out, c.out);
    EXPECT_EQ(host.err, "");
  }
  FakeHost none;
  EXPECT_EQ(scan({"--plan", "-t", "200"}, none), kExitNoneFound);
  EXPECT_EQ(none.out, lines({"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name"}));
}

// What -E passes over is not planned either: the plan is of what a copy
// told to skip it will meet.
TEST(ScanProgram, PlanLeavesOutWhatIsExcluded) {
  const auto plan = [](std::vector<std::string> options, int status) {
    FakeHost host;
    host.mount("/t", dir("t", {dir(std::string(30, 'n'), {file("package.json")}), dir("docs", {file("x")})}));
    options.insert(options.end(), {"--plan", "-t", std::to_string(test::typedThreshold(30)), typed("/t")});
    EXPECT_EQ(runScan(options, host), status);
    return host.out;
  };
  const std::string name(30, 'n');
  EXPECT_NE(plan({}, kExitFound).find(name), std::string::npos);
  EXPECT_EQ(plan({"-E", "n*"}, kExitNoneFound),
            lines({"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name"}));
}

TEST(ScanProgram, PlanToATerminalShowsControlCharactersAsQuestionMarks) {
  const std::string folder = "a\x1b]0;title\x07" + std::string(30, 'a');
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    FakeHost host;
    host.outTerminal = terminal;
    host.mount("/t", dir("t", {dir(folder, {file("file-one.txt")})}));
    const std::string path = typed("/t/" + folder);
    const std::string threshold = std::to_string(path.size() + 13 - 6);
    const std::string newName = folder.substr(0, folder.size() - 6);
    EXPECT_EQ(runScan({"--plan", "-t", threshold, typed("/t")}, host), kExitFound);
    EXPECT_EQ(host.out, lines({"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name",
                               "1\t6\t" + std::to_string(folder.size()) + "\t1\t" +
                                   (terminal ? oneLine(newName) : newName) + "\t" + (terminal ? oneLine(path) : path)}));
  }
}

TEST(ScanProgram, PlanAsIfUnderShowsThePathsThere) {
  FakeHost host;
  const std::string folder(30, 'a');
  host.mount("/data", dir("data", {dir(folder, {file("r.xlsx")})}));
  const std::string prefix = "\\\\srv\\share";
  const std::string there = prefix + "\\" + folder + "\\r.xlsx";
  // 3 over there.
  const std::string threshold = std::to_string(there.size() - 3);
  EXPECT_EQ(runScan({"--plan", "--as-if-under", prefix, "-t", threshold, typed("/data")}, host), kExitFound);
  EXPECT_EQ(host.out, lines({"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name",
                             "1\t3\t30\t1\t" + std::string(27, 'a') + "\t" + prefix + "\\" + folder}));
}

TEST(ScanProgram, PlanNewNamesAreFreeOfWhatTheFolderHoldsOnDisk) {
  // The plain cut of the long folder is the name of a short folder beside
  // it (not a row, and hidden) in another case: a suffix instead.
  const std::string folder(30, 'a');
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    FakeHost host;
    test::FakeNode beside = dir(std::string(24, 'A'), {});
    beside.hidden = hidden;
    host.mount("/t", dir("t", {dir(folder, {file("file-one.txt")}), beside}));
    const std::string threshold = std::to_string(test::typedThreshold(40));
    EXPECT_EQ(runScan({"--plan", "-t", threshold, typed("/t")}, host), kExitFound);
    EXPECT_EQ(host.out, lines({"Step\tShorten By\tName Length\tFixes\tNew Name\tFull File Name",
                               "1\t6\t30\t1\t" + std::string(22, 'a') + "~2\t" + typed("/t/" + folder)}));
  }
}

TEST(ScanProgram, PlanLeavesTheNamesNoRenameMatchesAlone) {
  // node_modules and a scope folder could each take the cut; left alone,
  // the package's own folder below them takes it, or the path is left over.
  const std::string package(30, 'p');
  const auto tree = [&] {
    return dir("t", {dir("node_modules_of_the_project", {dir("@scope-of-packages", {dir(package, {file("index.js")})})})});
  };
  struct Case {
    std::vector<std::string> globs;
    std::string renamed;  // the name cut, as the table shows it
  };
  const Case cases[] = {
      {{}, "node_modules_of_the_project"},
      {{"node_modules*"}, "@scope-of-packages"},
      {{"node_modules*", "@*"}, package},
  };
  const std::string threshold = std::to_string(test::typedThreshold(80));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.globs));
    FakeHost host;
    host.mount("/t", tree());
    std::vector<std::string> args{"--plan", "-t", threshold};
    for (const std::string& g : c.globs) {
      args.push_back("--no-rename");
      args.push_back(g);
    }
    args.push_back(typed("/t"));
    EXPECT_EQ(runScan(args, host), kExitFound);
    const std::string firstStep = host.out.substr(host.out.find(kLineBreak) + kLineBreak.size());
    const std::string line = firstStep.substr(0, firstStep.find(kLineBreak));
    const std::string path = line.substr(line.rfind('\t') + 1);
    EXPECT_TRUE(path.starts_with(typed("/t/")) && path.ends_with(c.renamed)) << line;
  }
  // Every name left alone: nothing to rename, the path left over.
  FakeHost host;
  host.mount("/t", tree());
  EXPECT_EQ(runScan({"--plan", "-t", threshold, "--no-rename", "*", typed("/t")}, host), kExitFound);
  EXPECT_NE(host.out.find("Over By"), std::string::npos);
  EXPECT_EQ(host.out.find("\n1\t"), std::string::npos);
}

TEST(ScanProgram, PlanRefusesFoldersOneInsideAnother) {
  struct Case {
    std::vector<std::string> folders;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {{"/t", "/t/a"}, "--plan: \"" + typed("/t/a") + "\" lies inside \"" + typed("/t") + "\"; plan each tree once (give the outer folder alone)"},
      {{"/t/a", "/t"}, "--plan: \"" + typed("/t/a") + "\" lies inside \"" + typed("/t") + "\"; plan each tree once (give the outer folder alone)"},
      {{"/t", "/t"}, "--plan: \"" + typed("/t") + "\" is the same folder as \"" + typed("/t") + "\"; plan each tree once (give the outer folder alone)"},
      // A name that begins like another's is no folder inside it.
      {{"/t/a", "/t/ab"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.folders));
    FakeHost host;
    host.mount("/t", dir("t", {dir("a", {file("x")}), dir("ab", {file("y")})}));
    host.mount("/t/a", dir("a", {file("x")}));
    host.mount("/t/ab", dir("ab", {file("y")}));
    std::vector<std::string> args{"--plan", "-t", "1"};
    for (const std::string& f : c.folders) args.push_back(typed(f));
    const int status = runScan(args, host);
    if (c.message.empty()) {
      EXPECT_EQ(status, kExitFound);
      EXPECT_EQ(host.err, "");
    } else {
      EXPECT_EQ(status, kExitTrouble);
      EXPECT_EQ(host.err, "spanwick-scan: " + c.message + std::string(kLineBreak));
      EXPECT_EQ(host.out, "");
    }
  }
  // Without --plan each FOLDER is listed as given.
  FakeHost host;
  host.mount("/t", dir("t", {dir("a", {file("x")})}));
  host.mount("/t/a", dir("a", {file("x")}));
  EXPECT_EQ(runScan({"-t", "1", typed("/t"), typed("/t/a")}, host), kExitFound);
}

TEST(ScanProgram, PlanAsAScriptRenamesTheRealPathsAndTellsWhatIsLeftOver) {
  // As if under a share: the table shows the share's paths, the script
  // renames the ones below FOLDER; a path too deep to help is told on
  // stderr.
  const std::string folder(30, 'a');
  const std::string prefix = "\\\\srv\\share";
  const auto run = [&](const std::string& kind, FakeHost& host) {
    host.mount("/data", dir("data", {dir(folder, {file("r.xlsx")}), dir("dddddddd", {dir("eeeeeeee", {dir("gggggggg", {dir("hhhhhhhh", {file("ffffffff")})})})})}));
    const std::string there = prefix + "\\" + folder + "\\r.xlsx";
    return runScan({"--plan", "--script", kind, "--keep", "8", "--as-if-under", prefix, "-t",
                    std::to_string(there.size() - 3), typed("/data")},
                   host);
  };
  FakeHost sh;
  EXPECT_EQ(run("sh", sh), kExitFound);
  EXPECT_TRUE(sh.out.starts_with("#!/bin/sh\n"));
  EXPECT_NE(sh.out.find("\nr 1 " + shQuoted(typed("/data/")) + " '" + folder + "' '" + std::string(27, 'a') + "'\n"),
            std::string::npos)
      << sh.out;
  EXPECT_NE(sh.out.find("\nu 1 "), std::string::npos);
  // The deep file and the folder above it.
  EXPECT_EQ(sh.err, "spanwick-scan: 2 paths no renaming below FOLDER brings within the threshold (--plan without --script lists them)" +
                        std::string(kLineBreak));
  FakeHost ps;
  EXPECT_EQ(run("powershell", ps), kExitFound);
  EXPECT_TRUE(ps.out.starts_with("\xEF\xBB\xBF# The renaming plan")) << ps.out.substr(0, 40);
  EXPECT_NE(ps.out.find("Rename-Step 1 " + *powerShellQuoted(extendedLengthPath(typed("/data/"))) + " '" + folder + "' '" +
                        std::string(27, 'a') + "'"),
            std::string::npos)
      << ps.out;
}

TEST(ScanProgram, CtrlCStopsTheWalkAndKeepsWhatWasFound) {
  // Ctrl+C comes while the walk is inside "b": "a" was listed; nothing
  // after it is, not even "b" on the way back up.
  FakeHost host;
  host.errTerminal = true;  // the progress line reads the clock at pumps
  std::vector<test::FakeNode> many;
  for (int i = 0; i < 200; ++i) many.push_back(file(std::to_string(i)));
  host.mount("/t", dir("t", {file("a"), dir("b", many), file("c")}));
  host.onClock = [&host] { host.interruptedFlag = !host.out.empty() || host.interruptedFlag; };
  host.outTerminal = true;
  EXPECT_EQ(runScan({"-t", "1", typed("/t")}, host), kExitInterrupted);
  const std::string rows = host.out.substr(host.out.find(kLineBreak) + kLineBreak.size());
  EXPECT_EQ(rows.substr(0, 2), "1\t");
  std::string bRow = typed("/t/b");
  bRow.append(kLineBreak);
  EXPECT_EQ(rows.find(bRow), std::string::npos);
  EXPECT_EQ(rows.find(typed("/t/c")), std::string::npos);
}

TEST(ScanProgram, OnATerminalEachRowIsWrittenAsItIsFound) {
  FakeHost host;
  host.outTerminal = true;
  host.mount("/t", dir("t", {file("a"), file("b"), file("c")}));
  EXPECT_EQ(runScan({"-t", "1", typed("/t")}, host), kExitFound);
  ASSERT_EQ(host.outWrites.size(), 4u);
  EXPECT_EQ(host.outWrites[1], "1\t" + len("/t/a") + "\t" + typed("/t/a") + std::string(kLineBreak));
}

TEST(ScanProgram, ProgressLineIsClearedAtTheEndAndOnlyOnATerminal) {
  std::vector<test::FakeNode> many;
  for (int i = 0; i < 300; ++i) many.push_back(file(std::to_string(i)));
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    FakeHost host;
    host.errTerminal = terminal;
    host.mount("/t", dir("t", many));
    EXPECT_EQ(runScan({"-t", "200", typed("/t")}, host), kExitNoneFound);
    if (!terminal) {
      EXPECT_EQ(host.err, "");
      continue;
    }
    ASSERT_FALSE(host.err.empty());
    EXPECT_EQ(host.err.front(), '\r');
    // The last thing written blanks the line and returns to its start.
    EXPECT_EQ(host.err.back(), '\r');
    const std::size_t lastLine = host.err.rfind('\r', host.err.size() - 2);
    EXPECT_EQ(host.err.find_first_not_of(' ', lastLine + 1), host.err.size() - 1);
    std::string shown = "0 found: ";
    shown.append(typed("/t"));
    EXPECT_NE(host.err.find(shown), std::string::npos);
  }
}

TEST(ScanProgram, AllFixedDrivesWalksTheFixedOnesInTheListsOrder) {
  FakeHost host;
  for (const auto& [root, kind] : {std::pair{"/r", os::DriveKind::Removable},
                                   std::pair{"/b", os::DriveKind::Fixed},
                                   std::pair{"/n", os::DriveKind::Remote},
                                   std::pair{"/a", os::DriveKind::Fixed}}) {
    test::FakeDrive drive;
    drive.root = typed(root);
    drive.kind = kind;
    host.volumes_.drives.push_back(drive);
  }
  for (const char* d : {"/r", "/b", "/n", "/a"}) host.mount(d, dir(d + 1, {file("file")}));
  EXPECT_EQ(runScan({"-t", "1", "--all-fixed-drives"}, host), kExitFound);
  EXPECT_EQ(host.out, lines({"Order\tFile Name Length\tFull File Name",
                             "1\t" + len("/b/file") + "\t" + typed("/b/file"),
                             "2\t" + len("/a/file") + "\t" + typed("/a/file")}));
  EXPECT_EQ(host.volumes_.mode, os::ErrorMode::FailCriticalErrors);
}

TEST(ScanProgram, AWriteThatFailsStopsTheSearch) {
  FakeHost host;
  host.failWrites = true;
  host.mount("/t", dir("t", {file("a")}));
  EXPECT_EQ(runScan({"-t", "1", typed("/t")}, host), kExitTrouble);
  EXPECT_EQ(host.err, lines({"spanwick-scan: cannot write the results: No space left on device"}));
}

}  // namespace
}  // namespace spanwick::scan
