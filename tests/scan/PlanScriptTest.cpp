// The plan's scripts: each shell's quoting as a table of hostile names (and,
// for sh, through the real shell where there is one), Windows' extended
// paths, and the scripts' text.

#include "scan/PlanScript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace spanwick::scan {
namespace {

struct Quoting {
  const char* what;
  std::string name;
  std::string quoted;
};

TEST(PlanScript, ShQuotesEveryNameAsOneWord) {
  const Quoting cases[] = {
      {"plain", "report.docx", "'report.docx'"},
      {"empty", "", "''"},
      {"a single quote", "it's", "'it'\\''s'"},
      {"quotes only", "''", "''\\'''\\'''"},
      {"double quotes, dollars, backquotes, backslashes stay inside", "\"$HOME\" `id` $(id) \\n",
       "'\"$HOME\" `id` $(id) \\n'"},
      {"a leading dash is the word's own", "-rf", "'-rf'"},
      {"a newline stays as it is", "new\nline", "'new\nline'"},
      {"a control character by printf", "a\x1b[31mb", "'a'\"$(printf '\\033')\"'[31mb'"},
      {"a tab by printf", "a\tb", "'a'\"$(printf '\\011')\"'b'"},
      {"a C1 control by printf", "a\xc2\x9b" "b", "'a'\"$(printf '\\302\\233')\"'b'"},
      {"bytes that are not UTF-8 as they are", "a\xff\xfe", "'a\xff\xfe'"},
      {"UTF-8 as it is", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "'\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80'"},
  };
  for (const Quoting& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shQuoted(c.name), c.quoted);
  }
}

#ifndef _WIN32
// What sh makes of a word: printf '%s' WORD, read back.
std::string throughSh(const std::string& word) {
  const std::string command = "printf '%s' " + word;
  const std::string line = "sh -c " + shQuoted(command);
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return "(no sh)";
  std::string out;
  char buffer[256];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(PlanScript, ShGivesBackEveryNameExactly) {
  const std::string names[] = {
      "it's \"quoted\" $HOME `id` $(id) \\ back",
      "-leading dash",
      "--",
      "new\nline",
      "trailing newline\n",
      "esc \x1b[31m bell \x07 del \x7f c1 \xc2\x9b",
      "not UTF-8 \xff\xfe\x80",
      "* ? [a-z] ; & | < > ( ) { } ~ # !",
      "\xe2\x80\x98" "curly" "\xe2\x80\x99",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(throughSh(shQuoted(name)), name);
  }
}
#endif

TEST(PlanScript, PowerShellQuotesEveryNameAsOneString) {
  const Quoting cases[] = {
      {"plain", "report.docx", "'report.docx'"},
      {"a single quote doubled", "it's", "'it''s'"},
      {"the curly quotes PowerShell also reads as quotes, doubled", "\xe2\x80\x98" "a" "\xe2\x80\x99" "b\xe2\x80\x9a\xe2\x80\x9b",
       "'\xe2\x80\x98\xe2\x80\x98" "a" "\xe2\x80\x99\xe2\x80\x99" "b\xe2\x80\x9a\xe2\x80\x9a\xe2\x80\x9b\xe2\x80\x9b'"},
      {"double curly quotes are no single quotes", "\xe2\x80\x9c" "a" "\xe2\x80\x9d", "'\xe2\x80\x9c" "a" "\xe2\x80\x9d'"},
      {"dollars, backquotes and brackets stay inside", "$env:HOME `n [a]*?", "'$env:HOME `n [a]*?'"},
      {"a leading dash is the string's own", "-Force", "'-Force'"},
      {"a control character joined in", "a\nb", "('a' + [char]0x000A + 'b')"},
      {"UTF-8 as it is", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80", "'\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80'"},
#ifdef _WIN32
      {"an unpaired surrogate (WTF-8) joined in", "a\xed\xa0\xbd" "b", "('a' + [char]0xD83D + 'b')"},
#endif
  };
  for (const Quoting& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(powerShellQuoted(c.name), c.quoted);
  }
  // Bytes that are not Unicode: no string PowerShell can hold names them.
  EXPECT_EQ(powerShellQuoted("a\xff"), std::nullopt);
}

TEST(PlanScript, WindowsPathsInTheirExtendedForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\me\\", "\\\\?\\C:\\Users\\me\\"},
      {"d:\\", "\\\\?\\d:\\"},
      {"\\\\server\\share\\dept\\", "\\\\?\\UNC\\server\\share\\dept\\"},
      {"\\\\?\\C:\\already\\", "\\\\?\\C:\\already\\"},
      {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
      {"/home/me/", "/home/me/"},
  };
  for (const auto& [path, extended] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(extendedLengthPath(path), extended);
  }
}

// Two renames, the second below the first as it is when reached.
PlanScript twoSteps(ScriptKind kind) {
  PlanScript script(kind, "\r\n");
  script.add(1, "C:\\data", '\\', "Quarterly reports 2023", "Quarterly rep");
  script.add(2, "C:\\data\\Quarterly rep\\", '\\', "it's final.docx", "it's f.docx");
  return script;
}

TEST(PlanScript, ThePowerShellScriptsLines) {
  const std::string text = twoSteps(ScriptKind::PowerShell).text();
  // Read as UTF-8 by Windows PowerShell too; lines end as asked.
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF# ")) << text.substr(0, 20);
  EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
  const std::string lines[] = {
      // -WhatIf as the dry run, -Undo as the undo.
      "[CmdletBinding(SupportsShouldProcess = $true)]\r\n",
      "param([switch]$Undo)\r\n",
      // Renames by literal paths, never over anything, stopping at the first failure.
      "Rename-Item -LiteralPath $path -NewName $NewName -Force -WhatIf:$false -Confirm:$false",
      "if (Test-There ($Folder + $NewName)) { Stop-Plan $Step",
      "if (-not (Test-There $path)) { Stop-Plan $Step",
      "  exit 1\r\n",
      // The steps in order, by \\?\ paths, the folder as it is when reached.
      "Rename-Step 1 '\\\\?\\C:\\data\\' 'Quarterly reports 2023' 'Quarterly rep'\r\n"
      "Rename-Step 2 '\\\\?\\C:\\data\\Quarterly rep\\' 'it''s final.docx' 'it''s f.docx'\r\n",
      // Undone last first.
      "Undo-Step 2 '\\\\?\\C:\\data\\Quarterly rep\\' 'it''s final.docx' 'it''s f.docx'\r\n"
      "Undo-Step 1 '\\\\?\\C:\\data\\' 'Quarterly reports 2023' 'Quarterly rep'\r\n",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
  // The undo's block comes before the renames' and is chosen by -Undo.
  EXPECT_LT(text.find("if ($Undo) {"), text.find("Undo-Step 2"));
  EXPECT_LT(text.find("} else {"), text.find("Rename-Step 1 "));
}

TEST(PlanScript, AStepPowerShellCannotNameStopsThereAndHasNothingToUndo) {
  PlanScript script(ScriptKind::PowerShell, "\n");
  script.add(1, "/data", '/', "good name here", "good");
  script.add(2, "/data", '/', "bad \xff name", "bad");
  const std::string text = script.text();
  EXPECT_NE(text.find("Stop-Plan 2 'a name on its path is not valid UTF-8"), std::string::npos);
  EXPECT_EQ(text.find("Undo-Step 2"), std::string::npos);
  EXPECT_NE(text.find("Undo-Step 1 '/data/' 'good name here' 'good'\n"), std::string::npos);
}

TEST(PlanScript, TheShScriptsLinesEndInLineFeedsWherever) {
  const std::string text = twoSteps(ScriptKind::Sh).text();
  EXPECT_TRUE(text.starts_with("#!/bin/sh\n"));
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find("\nr 1 'C:\\data\\' 'Quarterly reports 2023' 'Quarterly rep'\n"
                      "r 2 'C:\\data\\Quarterly rep\\' 'it'\\''s final.docx' 'it'\\''s f.docx'\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nu 2 'C:\\data\\Quarterly rep\\' 'it'\\''s final.docx' 'it'\\''s f.docx'\n"
                      "u 1 'C:\\data\\' 'Quarterly reports 2023' 'Quarterly rep'\n"),
            std::string::npos);
}

}  // namespace
}  // namespace spanwick::scan
