#include "scan/OptionTable.h"

#include "scan/Arguments.h"

namespace spanwick::scan {
namespace {

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text);
  out.push_back('"');
  return out;
}

std::optional<std::string> applyThreshold(Options& options, std::string_view value) {
  options.threshold = readScanThreshold(value);
  if (options.threshold == 0)
    return "threshold " + quoted(value) + " is not a whole number from 1 to 32767";
  return std::nullopt;
}

std::optional<std::string> applyAsIfUnder(Options& options, std::string_view value) {
  if (value.empty()) return "--as-if-under needs a PREFIX that is not empty";
  options.asIfUnderGiven = true;
  options.asIfUnder = std::string(value);
  return std::nullopt;
}

std::optional<std::string> applyFormat(Options& options, std::string_view value) {
  if (value == "tsv") options.format = Format::Tsv;
  else if (value == "csv") options.format = Format::Csv;
  else if (value == "jsonl") options.format = Format::Jsonl;
  else return "format " + quoted(value) + " is not one of tsv, csv, jsonl";
  options.formatGiven = true;
  return std::nullopt;
}

std::optional<std::string> applyOneFileSystem(Options& options, std::string_view) {
  options.oneFileSystem = true;
  return std::nullopt;
}

std::optional<std::string> applyHidden(Options& options, std::string_view) {
  options.hidden = true;
  return std::nullopt;
}

std::optional<std::string> applyExclude(Options& options, std::string_view value) {
  if (value.empty()) return "--exclude needs a GLOB that is not empty";
  options.excluded.emplace_back(value);
  return std::nullopt;
}

std::optional<std::string> applyPrint0(Options& options, std::string_view) {
  options.print0 = true;
  return std::nullopt;
}

std::optional<std::string> applyPlan(Options& options, std::string_view) {
  options.plan = true;
  return std::nullopt;
}

std::optional<std::string> applyKeep(Options& options, std::string_view value) {
  options.keep = readScanThreshold(value);
  options.keepGiven = true;
  if (options.keep == 0) return "keep " + quoted(value) + " is not a whole number from 1 to 32767";
  return std::nullopt;
}

std::optional<std::string> applyNoRename(Options& options, std::string_view value) {
  if (value.empty()) return "--no-rename needs a GLOB that is not empty";
  options.noRename.emplace_back(value);
  return std::nullopt;
}

std::optional<std::string> applyScript(Options& options, std::string_view value) {
  if (value == "sh") options.script = ScriptKind::Sh;
  else if (value == "powershell") options.script = ScriptKind::PowerShell;
  else return "script " + quoted(value) + " is not one of sh, powershell";
  return std::nullopt;
}

std::optional<std::string> applyNames(Options& options, std::string_view value) {
  options.names = ui::readDestination(value);
  if (!options.names) return "destination " + quoted(value) + " is not one of windows, sharepoint";
  return std::nullopt;
}

std::optional<std::string> applyTimeout(Options& options, std::string_view value) {
  const std::optional<std::int32_t> seconds = readTimeoutSeconds(value);
  if (!seconds)
    return "timeout " + quoted(value) + " is not a whole number of seconds from 0 to " +
           std::to_string(kMaxTimeoutSeconds);
  options.timeoutSeconds = *seconds;
  return std::nullopt;
}

std::optional<std::string> applyAllFixedDrives(Options& options, std::string_view) {
  options.allFixedDrives = true;
  return std::nullopt;
}

std::optional<std::string> applyHelp(Options& options, std::string_view) {
  options.help = true;
  return std::nullopt;
}

std::optional<std::string> applyVersion(Options& options, std::string_view) {
  options.version = true;
  return std::nullopt;
}

using enum OptionCategory;
using enum ValueCompletion;

const OptionDefinition kOptions[] = {
    {.longName = "threshold",
     .shortName = 't',
     .valueName = "N",
     .category = Search,
     .completion = Free,
     .brief = "list paths longer than N units",
     .summary = "list paths longer than N units, 1 to 32767 (default 255)",
     .manual = "List paths longer than\n"
               ".I N\n"
               "UTF\\-16 code units: a whole number from 1 to 32767.\n"
               "The default is 255.\n"
               "SharePoint and OneDrive allow 400.\n"
               "Windows' classic limit, 260, counts the terminating NUL: 259 is the longest\n"
               "path that works there, so\n"
               ".B \\-t 259\n"
               "lists every path that does not.\n",
     .apply = applyThreshold},
    {.longName = "as-if-under",
     .valueName = "PREFIX",
     .category = Search,
     .completion = Free,
     .brief = "count and show paths as if under PREFIX",
     .summary = "count and show each path as if FOLDER were PREFIX (with PREFIX's "
                "separator); exactly one FOLDER",
     .manual = "Count and show each path as if the folder searched were\n"
               ".IR PREFIX :\n"
               "the path there is\n"
               ".I PREFIX\n"
               "followed by the rest of the path, every separator in that rest being\n"
               ".IR PREFIX 's\n"
               "own (its last\n"
               ".B /\n"
               "or\n"
               ".BR \\e ;\n"
               "without one,\n"
               ".B \\e\n"
               "after a drive letter such as\n"
               ".BR X: ,\n"
               "else the system's), and its length is counted there.\n"
               "Takes exactly one\n"
               ".IR FOLDER .\n",
     .apply = applyAsIfUnder},
    {.longName = "hidden",
     .shortName = 'H',
     .category = Search,
     .brief = "search hidden entries too",
     .summary = "search hidden entries too, with everything below them (names beginning "
                "with \".\"; on Windows the hidden and system attributes)",
     .manual = "Search hidden entries too, with everything below them: on Linux names\n"
               "beginning with a dot, on Windows entries with the hidden or the system\n"
               "attribute.\n"
               "A copy meets them\n"
               "(\\fBcp \\-a\\fR, \\fBrsync \\-a\\fR, robocopy, a sync client):\n"
               "a migration check wants\n"
               ".BR \\-H .\n"
               "Without it they are passed over, and when any was, the end of the search\n"
               "says how many on standard error; the exit status is the same either way.\n",
     .apply = applyHidden},
    {.longName = "exclude",
     .shortName = 'E',
     .valueName = "GLOB",
     .category = Search,
     .completion = Free,
     .repeatable = true,
     .brief = "pass over entries whose name matches GLOB",
     .summary = "pass over every entry whose name matches GLOB (*, ?, [...]), with "
                "everything below it; a GLOB with / matches the path below FOLDER; "
                "may be repeated",
     .manual = "Pass over every file and folder whose name matches\n"
               ".IR GLOB ,\n"
               "with everything below it: it is not listed, not entered and not counted as\n"
               "a folder not read.\n"
               ".I GLOB\n"
               "matches a whole name as a shell matches one:\n"
               ".B *\n"
               "any run of characters,\n"
               ".B ?\n"
               "one character,\n"
               ".B [...]\n"
               "one of a set\n"
               "(\\fB[!...]\\fR or \\fB[^...]\\fR one not in it),\n"
               ".B \\e\n"
               "the next character as it is (on Windows a separator, and letters match in\n"
               "either case).\n"
               "A\n"
               ".I GLOB\n"
               "holding\n"
               ".B /\n"
               "is matched against the path below\n"
               ".I FOLDER\n"
               "instead, name by name\n"
               "(\\fB*\\fR never matches \\fB/\\fR);\n"
               "one ending in\n"
               ".B /\n"
               "matches folders only.\n"
               "May be given more than once; with\n"
               ".B \\-\\-plan\n"
               "the plan is made without what it passes over.\n"
               "Quote it, so that the shell does not expand it first:\n"
               ".BR \"\\-E node_modules \\-E '.snapshot' \\-E '~$*.docx'\" .\n",
     .apply = applyExclude},
    {.longName = "one-file-system",
     .shortName = 'x',
     .category = Search,
     .brief = "keep to each FOLDER's own file system",
     .summary = "keep to each FOLDER's own file system, as find -xdev: a mount point of "
                "another device is told and not entered",
     .manual = "Keep to each\n"
               ".IR FOLDER 's\n"
               "own file system, as\n"
               ".B find \\-xdev\n"
               "and\n"
               ".B du \\-x\n"
               "do: a folder on the same device as its parent is entered (a bind mount of\n"
               "the same file system too, a loop still caught); a mount point of another\n"
               "device is not entered, and is told on standard error.\n"
               "Being asked for, that leaves the result complete: the exit status says\n"
               "whether paths were listed.\n",
     .apply = applyOneFileSystem},
    {.longName = "timeout",
     .valueName = "SECONDS",
     .category = Search,
     .completion = Free,
     .brief = "pass over a folder on a share that does not answer",
     .summary = "a folder on a share (or any file system slow to list) that has not "
                "answered for SECONDS is passed over, told and counted as not read "
                "(default 60; 0 waits for ever)",
     .manual = "A folder on a share whose open, or the rest of whose listing, has not\n"
               "answered for\n"
               ".I SECONDS\n"
               "(a whole number from 0 to 1000000; the default is 60) is passed over, told\n"
               "on standard error and counted among the folders not read (exit status 2);\n"
               "the walk goes on with the rest.\n"
               ".B 0\n"
               "waits for ever (Ctrl+C still ends the wait).\n"
               "A worker thread still in such a call when the search ends is not waited\n"
               "for: the program ends without it and names the folder it was waiting for.\n",
     .apply = applyTimeout},
    {.longName = "all-fixed-drives",
     .category = Search,
     .brief = "search every fixed drive instead of FOLDERs",
     .summary = "search every fixed drive instead of FOLDERs, each on its own",
     .manual = "Search every fixed drive, each on its own, instead of\n"
               ".IR FOLDER s,\n"
               "in the order of the system's list of drives (on Linux, the mounted local\n"
               "disks, by mount point).\n"
               "A drive that cannot be read is told as a folder not read, and makes the exit\n"
               "status 2, as any folder not read does.\n",
     .apply = applyAllFixedDrives},
    {.longName = "format",
     .valueName = "FORMAT",
     .category = Output,
     .completion = Words,
     .words = "tsv csv jsonl",
     .brief = "tsv, csv or jsonl",
     .summary = "tsv (default), csv or jsonl",
     .manual = ".B tsv\n"
               "(the default),\n"
               ".B csv\n"
               "or\n"
               ".BR jsonl .\n",
     .apply = applyFormat},
    {.longName = "print0",
     .shortName = '0',
     .category = Output,
     .brief = "write each path followed by a NUL",
     .summary = "write each path followed by a NUL byte, nothing else, for xargs -0; "
                "takes neither --plan nor --format",
     .manual = "Write each listed full path followed by a NUL byte, and nothing else (no\n"
               "heading, no number, no length), in the walk's order; with\n"
               ".BR \\-\\-as\\-if\\-under ,\n"
               "the paths as under\n"
               ".IR PREFIX .\n"
               "A name with a tab or a line break then reaches\n"
               ".B xargs \\-0\n"
               "whole, as with\n"
               ".BR \"find \\-print0\" .\n"
               "Refused with\n"
               ".B \\-\\-plan\n"
               "or\n"
               ".BR \\-\\-format .\n",
     .apply = applyPrint0},
    {.longName = "names",
     .valueName = "DEST",
     .category = Search,
     .completion = Words,
     .words = "windows sharepoint",
     .brief = "also list every name DEST refuses",
     .summary = "also list every name DEST refuses: windows, or sharepoint (Windows' rules "
                "and SharePoint's own); with --plan, each one is renamed in the plan too",
     .manual = "Also list every entry whose name the destination\n"
               ".I DEST\n"
               "refuses:\n"
               ".B windows\n"
               "(a Windows disk or file server) or\n"
               ".B sharepoint\n"
               "(SharePoint in Microsoft 365 and OneDrive: Windows' rules and SharePoint's\n"
               "own).\n"
               "The rows gain a column,\n"
               ".IR Problem ,\n"
               "that says what is wrong with each (see\n"
               ".BR \"NAMES THE DESTINATION REFUSES\" );\n"
               "a path that is only too long is still listed, its problem\n"
               ".BR \"too long\" .\n"
               "The exit status is 1 when any row is listed.\n"
               "With\n"
               ".BR \\-\\-plan ,\n"
               "every refused name is renamed too, in the same plan.\n",
     .apply = applyNames},
    {.longName = "plan",
     .category = Plan,
     .brief = "write the fewest renames instead of the paths",
     .summary = "instead of the paths, the fewest renames that bring them within the "
                "threshold, once the walk is done",
     .manual = "Instead of the paths, write the renaming plan once the walk is done: the\n"
               "fewest names (of folders or files below each\n"
               ".IR FOLDER ),\n"
               "each to be shortened by at least so many units, with the new name to give\n"
               "each, that bring every listed path within the threshold (see\n"
               ".BR \"RENAMING PLAN\" ).\n"
               "The exit status is the one the search gives without\n"
               ".BR \\-\\-plan .\n"
               "With\n"
               ".BR \\-\\-plan ,\n"
               "a\n"
               ".I FOLDER\n"
               "that lies inside another one given (or is given twice) is refused (exit\n"
               "status 2): each tree is planned once, from its outermost folder.\n",
     .apply = applyPlan},
    {.longName = "keep",
     .valueName = "N",
     .category = Plan,
     .completion = Free,
     .brief = "with --plan, keep every name at least N units",
     .summary = "with --plan, keep every name at least N units long (default 8)",
     .manual = "With\n"
               ".BR \\-\\-plan :\n"
               "never plan a name shorter than\n"
               ".I N\n"
               "units (a whole number from 1 to 32767; the default is 8); a name of\n"
               ".I N\n"
               "units or fewer is never planned.\n",
     .apply = applyKeep},
    {.longName = "no-rename",
     .valueName = "GLOB",
     .category = Plan,
     .completion = Free,
     .repeatable = true,
     .brief = "with --plan, never rename a name GLOB matches",
     .summary = "with --plan, never rename a name GLOB matches (*, ?, [...] as the shell "
                "matches a name); repeatable",
     .manual = "With\n"
               ".BR \\-\\-plan :\n"
               "never rename a name that\n"
               ".I GLOB\n"
               "matches, as the shell matches a name\n"
               ".RB ( * ,\n"
               ".B ?\n"
               "and\n"
               ".BR [ ... ]\n"
               ".RB ( [! ... ]\n"
               "for a character not in the set),\n"
               ".B \\e\n"
               "before a character taken as it is; on Windows without regard to case).\n"
               "May be given more than once.\n"
               "A path through such a name is fixed by renaming names above or below it,\n"
               "or is left over.\n",
     .apply = applyNoRename},
    {.longName = "script",
     .valueName = "SHELL",
     .category = Plan,
     .completion = Words,
     .words = "sh powershell",
     .brief = "with --plan, a script that carries the plan out",
     .summary = "with --plan, instead of the table a script that carries it out: sh or "
                "powershell",
     .manual = "With\n"
               ".BR \\-\\-plan :\n"
               "instead of the table, write a script that carries the plan out:\n"
               ".B sh\n"
               "for a POSIX shell,\n"
               ".B powershell\n"
               "for Windows PowerShell (see\n"
               ".BR SCRIPTS ).\n"
               "The paths no renaming can bring within the threshold are counted on\n"
               "standard error.\n",
     .apply = applyScript},
    {.longName = "help",
     .shortName = 'h',
     .category = Information,
     .brief = "show the help and exit",
     .summary = "show this help and exit",
     .manual = "Show a summary of the options and exit.\n",
     .apply = applyHelp},
    {.longName = "version",
     .shortName = 'V',
     .category = Information,
     .brief = "show the version and exit",
     .summary = "show the version and exit",
     .manual = "Show the version and exit.\n",
     .apply = applyVersion},
};

}  // namespace

std::span<const OptionDefinition> optionTable() { return kOptions; }

std::string_view categoryHeading(OptionCategory category) {
  switch (category) {
    case Search:
      return "What is searched";
    case Output:
      return "What is written";
    case Plan:
      return "The renaming plan";
    case Information:
      return "About the program";
  }
  return {};
}

}  // namespace spanwick::scan
