#include "scan/Scan.h"

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "platform/os/NarrowText.h"
#include "scan/Arguments.h"
#include "scan/AsIfUnder.h"
#include "scan/NameCheck.h"
#include "scan/OptionDocs.h"
#include "scan/RowFormat.h"
#include "scan/PlanScript.h"
#include "search/FolderListing.h"
#include "search/NameGlob.h"
#include "search/EntryFilter.h"
#include "search/AnswerInTime.h"
#include "search/Search.h"
#include "search/TypedFolder.h"
#include "ui/NewNames.h"
#include "ui/RefusedNames.h"
#include "ui/RenamingPlan.h"
#include "ui/ValidNames.h"

#ifndef SPANWICK_VERSION
#define SPANWICK_VERSION "0"
#endif

namespace spanwick::scan {
namespace {

constexpr std::string_view kName = "spanwick-scan";
// Rows are written in pieces of about this size when stdout is no terminal.
constexpr std::size_t kFlushBytes = 64 * 1024;
// The progress line is rewritten at most this often, and the clock read
// once every kPumpsPerClockRead entries.
constexpr std::uint64_t kProgressIntervalMs = 100;
constexpr std::uint64_t kPumpsPerClockRead = 64;

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(oneLine(text));
  out.push_back('"');
  return out;
}

// stdout: rows gathered into pieces, or written one by one to a terminal.
class RowWriter {
 public:
  RowWriter(Host& host, bool lineBuffered) : host_(host), lineBuffered_(lineBuffered) {
    text_.reserve(kFlushBytes + 4096);
  }
  std::string& text() { return text_; }
  void lineDone() {
    if (lineBuffered_ || text_.size() >= kFlushBytes) flush();
  }
  void flush() {
    if (!text_.empty() && !failed_ && !host_.writeOut(text_, error_)) failed_ = true;
    text_.clear();
  }
  bool failed() const { return failed_; }
  // The system's error code of the write that failed.
  int error() const { return error_; }

 private:
  Host& host_;
  const bool lineBuffered_;
  std::string text_;
  bool failed_ = false;
  int error_ = 0;
};

// The line on stderr that rewrites itself while the walk runs; only when
// stderr is a terminal. Blanks rather than control sequences clear what
// the line showed before, so that any terminal or console takes it.
class ProgressLine {
 public:
  explicit ProgressLine(Host& host) : host_(host), on_(host.errIsTerminal()) {}
  bool on() const { return on_; }
  void show(std::uint64_t folders, std::uint64_t found, std::string_view path) {
    const std::uint64_t now = host_.milliseconds();
    // Also after the line was blanked for a row: a terminal that shows
    // both gets the line back at the same pace, not after every row.
    if (now < nextAt_) return;
    nextAt_ = now + kProgressIntervalMs;
    // One column short of the width: a full line would wrap on some.
    const std::size_t columns = host_.errColumns();
    const CharColumns columnsOf = host_.charColumns();
    const std::string line =
        progressLine(folders, found, path, columns > 1 ? columns - 1 : 1, columnsOf);
    const std::size_t lineColumns = terminalColumns(line, columnsOf);
    std::string text = "\r" + line;
    if (lineColumns < shownColumns_) text.append(shownColumns_ - lineColumns, ' ');
    host_.writeErr(text);
    shownColumns_ = std::max<std::size_t>(lineColumns, 1);
  }
  void clear() {
    if (shownColumns_ == 0) return;
    std::string blank(shownColumns_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    host_.writeErr(blank);
    shownColumns_ = 0;
  }

 private:
  Host& host_;
  const bool on_;
  std::size_t shownColumns_ = 0;
  std::uint64_t nextAt_ = 0;
};

struct Counts {
  std::int64_t rows = 0;
  std::uint64_t folders = 0;
  std::uint64_t notRead = 0;
  std::uint64_t notEntered = 0;  // mount points
};

// What -0 writes for a path: the path and a NUL.
void appendNulEnded(std::string& out, std::string_view path) {
  out.append(path);
  out.push_back('\0');
}

class ScanObserver final : public WalkObserver {
 public:
  ScanObserver(Host& host, const Options& options, RowWriter& out, ProgressLine& progress,
               Counts& counts, const std::string& start, const AsIfUnder* asIfUnder,
               bool drives, ui::RenamingPlanner* planner)
      : host_(host),
        format_(options.format),
        print0_(options.print0),
        oneFileSystem_(options.oneFileSystem),
        timeoutSeconds_(options.timeoutSeconds),
        out_(out),
        progress_(progress),
        counts_(counts),
        start_(start),
        asIfUnder_(asIfUnder),
        threshold_(options.threshold - (asIfUnder ? asIfUnder->lengthShift() : 0)),
        drives_(drives),
        rowsShareTheTerminal_(progress.on() && host.outIsTerminal()),
        rowsToTerminal_(host.outIsTerminal()),
        planner_(planner) {
    if (progress_.on()) current_ = start;
    if (options.names) names_.emplace(*options.names, directoryPrefix(start).size());
    if (planner_) {
      const std::string startPrefix = directoryPrefix(start);
      startBytes_ = startPrefix.size();
      planRoot_ = asIfUnder_ ? asIfUnder_->prefix() : startPrefix;
    }
  }

  bool stopped() const { return stopped_; }

  void pump() override {
    if (progress_.on() && ++pumps_ % kPumpsPerClockRead == 0)
      progress_.show(counts_.folders, static_cast<std::uint64_t>(counts_.rows), current_);
  }
  bool cancelRequested() override {
    if (!stopped_ && (host_.interrupted() || out_.failed())) stopped_ = true;
    return stopped_;
  }
  void cancelSeen() override {}
  // Every entry, when names are checked: each one's name is.
  std::int64_t threshold() override { return names_ ? 0 : threshold_; }
  void enteringDirectory(std::string_view fullPath) override {
    if (progress_.on()) current_.assign(fullPath);
    // A folder at the top, told before its own report.
    if (names_) names_->enteringDirectory(fullPath);
  }
  void report(std::string_view directoryPrefix, std::uint64_t directoryKey, std::string_view name,
              std::int64_t utf16Length) override {
    // After Ctrl+C the walk still tests the folders on its way back up:
    // nothing more is listed.
    if (stopped_) return;
    if (planner_) {
      // Kept for the plan, written at the end: the path below the start
      // as on disk, its length as listed.
      path_.assign(directoryPrefix.substr(std::min(startBytes_, directoryPrefix.size())));
      path_.append(name);
      if (names_) {
        const std::int64_t longestBelow =
            names_->longestAtOrBelow(directoryKey, directoryPrefix.size(), name, utf16Length);
        problem_ = names_->problemsOf(directoryPrefix, directoryKey, name);
        if (problem_) {
          const ui::ValidName valid = ui::validName(name, names_->destination(), problem_->place, kNarrowIsWtf8);
          planner_->addRefused(planRoot_, path_, valid.name,
                               valid.needsSuffix || !problem_->caseTwinOf.empty(),
                               std::max<std::int64_t>(threshold_ - longestBelow, 0));
        }
        if (!problem_ && utf16Length <= threshold_) return;
      }
      if (asIfUnder_) utf16Length += asIfUnder_->lengthShift();
      ++counts_.rows;
      planner_->add(planRoot_, path_, utf16Length);
      return;
    }
    if (names_) {
      // The walk reports every entry: the length is measured here, where
      // the walk would have.
      problem_ = names_->problemsOf(directoryPrefix, directoryKey, name);
      const bool tooLong = utf16Length > threshold_;
      if (!tooLong && !problem_) return;
      problemText_ = problem_ ? ui::problemText(tooLong, problem_->problems, problem_->caseTwinOf)
                              : ui::problemText(true, {}, {});
    }
    path_.clear();
    if (asIfUnder_) {
      asIfUnder_->appendMapped(path_, directoryPrefix, name);
      utf16Length += asIfUnder_->lengthShift();
    } else {
      path_.append(directoryPrefix);
      path_.append(name);
    }
    if (rowsShareTheTerminal_) progress_.clear();
    // A name's control characters would drive the terminal (set its title,
    // clear the screen): shown as "?" there; a file or a pipe gets the
    // bytes as they are.
    if (rowsToTerminal_) path_ = oneLine(path_);
    if (print0_) {
      ++counts_.rows;
      appendNulEnded(out_.text(), path_);
    } else if (names_) {
      if (rowsToTerminal_) problemText_ = oneLine(problemText_);
      appendNamesRow(out_.text(), format_, ++counts_.rows, utf16Length, problemText_, path_, kLineBreak);
    } else {
      appendRow(out_.text(), format_, ++counts_.rows, utf16Length, path_, kLineBreak);
    }
    out_.lineDone();
  }
  void enumerationClosed() override { ++counts_.folders; }
  void directoryNotRead(std::string_view fullPath) override {
    const std::string path(fullPath);
    ++counts_.notRead;
    progress_.clear();
    host_.writeErr(std::string(kName) + ": cannot read " + oneLine(path) + ": " +
                   host_.whyNotRead(start_, path) + std::string(kLineBreak));
  }
  void listingBrokeOff(std::string_view fullPath, int error) override {
    ++counts_.notRead;
    progress_.clear();
    host_.writeErr(std::string(kName) + ": cannot read all of " + oneLine(fullPath) + ": " +
                   host_.errorText(error) + std::string(kLineBreak));
  }
  void directoryDidNotAnswer(std::string_view fullPath) override {
    ++counts_.notRead;
    progress_.clear();
    host_.writeErr(std::string(kName) + ": did not answer within " + std::to_string(timeoutSeconds_) +
                   " s: " + oneLine(fullPath) + std::string(kLineBreak));
  }
  // The walk waits for a share: what was found so far reaches the file or
  // pipe (a reader of it sees the rows as they come), the progress line
  // goes on, and Ctrl+C, SIGTERM or SIGHUP end the wait.
  bool waitingForAnswer() override {
    out_.flush();
    if (progress_.on()) progress_.show(counts_.folders, static_cast<std::uint64_t>(counts_.rows), current_);
    return cancelRequested();
  }
  void mountNotEntered(std::string_view fullPath, NotEntered why) override {
    if (why == NotEntered::OtherFileSystem && drives_) return;
    progress_.clear();
    // Passed over as -x asked: told, and the result is still whole.
    if (why == NotEntered::OtherFileSystem && oneFileSystem_) {
      host_.writeErr(std::string(kName) + ": did not enter " + oneLine(fullPath) +
                     ": another file system (-x)" + std::string(kLineBreak));
      return;
    }
    ++counts_.notEntered;
    host_.writeErr(std::string(kName) + ": did not enter " + oneLine(fullPath) + ": " +
                   (why == NotEntered::FileSystemLoop
                        ? "a file system loop (a folder above it, mounted again)"
                        : "another file system (--one-file-system)") +
                   std::string(kLineBreak));
  }

 private:
  Host& host_;
  const Format format_;
  const bool print0_;
  const bool oneFileSystem_;
  const std::int32_t timeoutSeconds_;
  RowWriter& out_;
  ProgressLine& progress_;
  Counts& counts_;
  const std::string& start_;
  const AsIfUnder* asIfUnder_;
  const std::int64_t threshold_;
  std::optional<NameCheck> names_;
  std::optional<NameCheck::Refused> problem_;
  std::string problemText_;
  // Each drive is walked on its own: the drives mounted in it are not
  // missed, they are walked (or are not fixed drives).
  const bool drives_;
  // Rows and the progress line on one terminal: the line is blanked before
  // each row (asked once, not at every row).
  const bool rowsShareTheTerminal_;
  const bool rowsToTerminal_;
  ui::RenamingPlanner* const planner_;
  std::size_t startBytes_ = 0;
  std::string planRoot_;
  bool stopped_ = false;
  std::uint64_t pumps_ = 0;
  std::string current_;
  std::string path_;
};

// Whether `path` opens as a directory (else `code` says why), asked on a
// thread of its own: a share whose server does not answer holds that
// thread, never the program, which gives up after `timeoutSeconds` (0:
// never) or once interrupted. Nothing when it gave up.
std::optional<bool> opensInTime(Host& host, const std::string& path, std::int32_t timeoutSeconds, int& code) {
  auto error = std::make_shared<int>(0);
  os::FileSystem& fs = host.fileSystem();
  const std::optional<bool> opened = answerInTime(
      [&fs, path, error] { return fs.openDirectory(path, *error) != nullptr; },
      [&host] { return host.interrupted(); }, std::int64_t{timeoutSeconds} * 1'000'000'000);
  if (opened) code = *error;
  return opened;
}

// A start folder as the walk takes it, or the message that refuses it.
std::string startFolder(Host& host, const std::string& typed, std::int32_t timeoutSeconds, std::string& error) {
  const std::string full = absoluteTypedFolder(typed, host.workingDirectory(), host.homeFolder());
  if (full.empty()) {
    error = "cannot make " + quoted(typed) + " a full path (working or home folder unknown)";
    return {};
  }
  int code = 0;
  const std::optional<bool> opened = opensInTime(host, full, timeoutSeconds, code);
  if (!opened) {
    if (!host.interrupted())
      error = "folder " + quoted(typed) + " did not answer within " + std::to_string(timeoutSeconds) + " s";
    return {};
  }
  if (*opened) return full;
  if (host.isMissing(code))
    error = "folder " + quoted(typed) + " does not exist";
  else if (host.isNotADirectory(code))
    error = quoted(typed) + " is not a folder";
  else
    error = "cannot read folder " + quoted(typed) + ": " + host.errorText(code);
  return {};
}

// The plan, a line at a time. To a terminal, control characters in a path
// show as "?", as in the rows.
void writePlan(RowWriter& out, Format format, const ui::RenamingPlanner& planner, bool toTerminal) {
  appendPlanHeading(out.text(), format, kLineBreak);
  out.lineDone();
  bool leftovers = false;
  ui::RenamingStep shownStep;
  ui::RenamingLeftover shownLeftover;
  planner.plan(
      [&](std::size_t number, const ui::RenamingStep& step) {
        const ui::RenamingStep* line = &step;
        if (toTerminal) {
          shownStep = step;
          shownStep.path = oneLine(step.path);
          shownStep.newName = oneLine(step.newName);
          line = &shownStep;
        }
        appendPlanStep(out.text(), format, number, *line, kLineBreak);
        out.lineDone();
      },
      [&](const ui::RenamingLeftover& leftover) {
        if (!leftovers) {
          leftovers = true;
          appendLeftoverHeading(out.text(), format, kLineBreak);
          out.lineDone();
        }
        const ui::RenamingLeftover* line = &leftover;
        if (toTerminal) {
          shownLeftover = leftover;
          shownLeftover.path = oneLine(leftover.path);
          line = &shownLeftover;
        }
        appendLeftover(out.text(), format, *line, kLineBreak);
        out.lineDone();
      });
}

// The plan as a script over the real paths below each FOLDER (`realPrefix`:
// the start's own prefix for each root the planner was given). The paths
// no renaming brings within the threshold are told on stderr: the table
// lists them.
void writeScript(Host& host, RowWriter& out, ScriptKind kind, const ui::RenamingPlanner& planner,
                 const std::map<std::string, std::string>& realPrefix) {
  PlanScript script(kind, kLineBreak);
  std::size_t left = 0;
  std::string folder;
  planner.plan(
      [&](std::size_t number, const ui::RenamingStep& step) {
        const auto real = realPrefix.find(step.root);
        folder = real == realPrefix.end() ? step.root : real->second;
        folder.append(step.folder);
        script.add(number, folder, os::kPathSeparator, step.name, step.newName);
      },
      [&](const ui::RenamingLeftover&) { ++left; });
  out.text().append(script.text());
  out.lineDone();
  if (left > 0)
    host.writeErr(std::string(kName) + ": " + std::to_string(left) +
                  (left == 1 ? " path" : " paths") +
                  " no renaming below FOLDER brings within the threshold (--plan without --script lists them)" +
                  std::string(kLineBreak));
}

// With --plan, each tree is planned once: a FOLDER inside another (or the
// same one twice) is refused. The message, or nothing.
std::string overlappingFolders(const std::vector<std::string>& starts, const std::vector<std::string>& typed) {
  const auto key = [](const std::string& start) {
    const std::string prefix = directoryPrefix(start);
#ifdef _WIN32
    return ui::FolderNames::folded(prefix);
#else
    return prefix;
#endif
  };
  for (std::size_t i = 0; i < starts.size(); ++i)
    for (std::size_t j = 0; j < starts.size(); ++j)
      if (i != j && key(starts[j]).starts_with(key(starts[i])) && (i < j || key(starts[j]) != key(starts[i])))
        return "--plan: " + quoted(typed[j]) +
               (key(starts[j]) == key(starts[i]) ? " is the same folder as " : " lies inside ") +
               quoted(typed[i]) + "; plan each tree once (give the outer folder alone)";
  return {};
}

}  // namespace

std::string helpText() {
  std::string text =
      "Usage: spanwick-scan [OPTIONS] FOLDER...\n"
      "       spanwick-scan [OPTIONS] --all-fixed-drives\n"
      "Lists every file and folder under each FOLDER whose full path is longer\n"
      "than the threshold, counted in UTF-16 code units as Windows counts them.\n"
      "Folders are walked depth first, each one's contents before its own row;\n"
      "hidden entries, and everything below a hidden folder, are passed over\n"
      "unless -H is given (their number is told at the end). Symbolic links are\n"
      "listed, never followed. File systems mounted below a FOLDER are entered\n"
      "(not the kernel's: proc, sysfs and the like), except a mount that shows a\n"
      "folder above it again, which is told; with -x, as find -xdev, only those\n"
      "on the FOLDER's own device.\n"
      "\n";
  text += helpOptions();
  text +=
      "hidden entries, and everything below a hidden folder, are passed over.\n"
      "Symbolic links are listed, never followed. File systems mounted below a\n"
      "FOLDER are entered (not the kernel's: proc, sysfs and the like), except\n"
      "a mount that shows a folder above it again, which is told.\n"
      "\n"
      "  -t, --threshold N     list paths longer than N units, 1 to 32767\n"
      "                        (default 255)\n"
      "      --as-if-under PREFIX\n"
      "                        count and show each path as if FOLDER were PREFIX\n"
      "                        (with PREFIX's separator); exactly one FOLDER\n"
      "      --format FORMAT   tsv (default), csv or jsonl\n"
      "  -x, --one-file-system keep to each FOLDER's own file system: a mount\n"
      "                        point below it is told and not entered\n"
      "      --plan            instead of the paths, the fewest renames that bring\n"
      "                        them within the threshold, once the walk is done\n"
      "      --keep N          with --plan, keep every name at least N units long\n"
      "                        (default 8)\n"
      "      --no-rename GLOB  with --plan, never rename a name GLOB matches (*, ?,\n"
      "                        [...] as the shell matches a name); repeatable\n"
      "      --script SHELL    with --plan, instead of the table a script that\n"
      "                        carries it out: sh or powershell\n"
      "      --timeout SECONDS a folder on a share (or any file system slow to\n"
      "                        list) that has not answered for SECONDS is passed\n"
      "                        over, told and counted as not read (default 60;\n"
      "                        0 waits for ever)\n"
      "      --all-fixed-drives\n"
      "                        search every fixed drive instead of FOLDERs,\n"
      "                        each on its own\n"
      "  -h, --help            show this help and exit\n"
      "      --version         show the version and exit\n"
      "\n"
      "Output: tsv and csv start with the heading Order, File Name Length, Full\n"
      "File Name; a field holding the separator, a tab, CR, LF or a double\n"
      "quote is put in double quotes, its quotes doubled. jsonl writes one\n"
      "object per row: {\"order\":N,\"length\":N,\"path\":\"...\"}.\n"
      "\n"
      "With --names: the heading Order, File Name Length, Problem, Full File\n"
      "Name; Problem tells, joined by \"; \": too long, invalid character \":\",\n"
      "begins with a space (sharepoint), ends with a dot, ends with a space,\n"
      "reserved name, same name but for case as NAME, not valid UTF-8, blocked\n"
      "on SharePoint. jsonl adds \"problem\":\"...\".\n"
      "\n"
      "With --plan: the heading Step, Shorten By, Name Length, Fixes, New Name,\n"
      "Full File Name, a line per name to shorten by at least that many units\n"
      "(Fixes: the paths that come within the threshold at that step, with the\n"
      "steps before it done), its new name, and its path as it is when the step\n"
      "is reached; then, when some paths no renaming below FOLDER can bring\n"
      "within the threshold, an empty line, the heading Over By, Full File Name\n"
      "and a line for each, by its path after the plan. jsonl writes\n"
      "{\"step\":N,\"shortenBy\":N,\"nameLength\":N,\"fixes\":N,\"newName\":\"...\",\n"
      "\"path\":\"...\"} and {\"overBy\":N,\"path\":\"...\"}. A FOLDER inside another\n"
      "is refused. The scripts: sh plan.sh [--dry-run | --undo], or\n"
      ".\\plan.ps1 [-WhatIf | -Undo]; each stops at the first rename it cannot do\n"
      "and never renames over anything.\n";
#ifdef _WIN32
  text +=
      "Lines end with CR LF. To a console, names are written as the console's\n"
      "own wide characters, exactly; redirected, as UTF-8, where an unpaired\n"
      "surrogate in a name becomes U+FFFD (in jsonl always, and the row also\n"
      "gets \"pathBytes\": the path's UTF-16 code units, little-endian, in\n"
      "base64).\n";
#else
  text +=
      "A name that is not valid UTF-8 is written as its bytes in tsv and csv,\n"
      "as find prints it; in jsonl each ill-formed part becomes U+FFFD, so\n"
      "every line is valid JSON, and the row also gets \"pathBytes\": the\n"
      "path's bytes in base64.\n";
#endif
  text +=
      "\n"
      "Written to a terminal, a name's control characters are shown as ?.\n"
      "Folders that cannot be read, or whose listing broke off, are told on\n"
      "stderr as met, and counted at the end; the rows found are still\n"
      "written, but the result is incomplete (exit status 2). On a terminal,\n"
      "stderr shows a line of progress. Ctrl+C stops the search; what was\n"
      "found stays written.\n"
      "\n"
      "Exit status, as a linter's: 0 nothing too long, 1 paths listed, 2 an\n"
      "error or an incomplete result (bad input, a folder not read or that did\n"
      "not answer, a mount point not entered other than by -x, no memory left,\n"
      "results that could not be written), 130 stopped by Ctrl+C. Entries passed\n"
      "over by -E, or as hidden, leave the result complete.\n";
  std::string out;
  for (const char c : text) {
    if (c == '\n') out.append(kLineBreak);
    else out.push_back(c);
  }
  return out;
}

std::string versionText() {
  return std::string(kName) + " " + SPANWICK_VERSION + std::string(kLineBreak);
}

int runScan(const std::vector<std::string>& args, Host& host) {
  const auto refuse = [&host](const std::string& message) {
    host.writeErr(std::string(kName) + ": " + message + std::string(kLineBreak));
    return kExitTrouble;
  };
  const ParsedArguments parsed = parseArguments(args);
  if (!parsed.error.empty()) {
    if (parsed.pointToHelp)
      return refuse(parsed.error + std::string(kLineBreak) + "Try '" + std::string(kName) + " --help'.");
    return refuse(parsed.error);
  }
  const Options& options = parsed.options;
  int writeError = 0;
  if (options.help) return host.writeOut(helpText(), writeError) ? 0 : kExitTrouble;
  if (options.version) return host.writeOut(versionText(), writeError) ? 0 : kExitTrouble;

  // Every start is checked before anything is written.
  std::vector<std::string> starts;
  bool drives = false;
  if (options.allFixedDrives) {
    os::Volumes& volumes = host.volumes();
    volumes.setErrorMode(os::ErrorMode::FailCriticalErrors);
    const auto roots = volumes.logicalDriveRoots();
    if (!roots) return refuse("cannot read the list of drives");
    for (const std::string& root : *roots)
      if (volumes.driveType(root) == os::DriveKind::Fixed) starts.push_back(root);
    drives = true;
  } else {
    for (const std::string& typed : options.folders) {
      std::string error;
      starts.push_back(startFolder(host, typed, options.timeoutSeconds, error));
      if (!error.empty()) return refuse(error);
      if (starts.back().empty()) return host.interruptedStatus();
    }
  }

  if (options.plan && !drives) {
    const std::string overlap = overlappingFolders(starts, options.folders);
    if (!overlap.empty()) return refuse(overlap);
  }

  RowWriter out(host, host.outIsTerminal());
  ProgressLine progress(host);
  Counts counts;
  std::optional<ui::RenamingPlanner> planner;
  // The searched folder each root the planner is given stands for.
  std::map<std::string, std::string> realStart;
  std::map<std::string, std::string> realPrefix;
  std::vector<search::NameGlob> leaveAlone;
  if (options.plan) {
    planner.emplace(options.threshold, options.keep, os::kPathSeparator,
                    options.asIfUnderGiven ? prefixSeparator(options.asIfUnder) : os::kPathSeparator);
#ifdef _WIN32
    constexpr bool kNamesIgnoreCase = true;
#else
    constexpr bool kNamesIgnoreCase = false;
#endif
    for (const std::string& glob : options.noRename) leaveAlone.emplace_back(glob, kNamesIgnoreCase);
    if (!leaveAlone.empty())
      planner->leaveAlone([&leaveAlone](std::string_view name) { return search::anyMatches(leaveAlone, name); });
    for (const std::string& start : starts) {
      const std::string shown = options.asIfUnderGiven ? AsIfUnder(options.asIfUnder, directoryPrefix(start)).prefix()
                                                       : directoryPrefix(start);
      realStart[shown] = start;
      realPrefix[shown] = directoryPrefix(start);
    }
    planner->setFolderLister([&host, &realStart](std::string_view root, std::string_view folder,
                                                 const std::function<void(std::string_view)>& name) {
      const auto start = realStart.find(std::string(root));
      if (start != realStart.end()) search::listFolderNames(host.fileSystem(), start->second, folder, name);
    });
    if (options.names) {
      // A new name is one the destination takes, as a folder's would be.
      planner->setRefusedNewName([destination = *options.names](std::string_view name, bool atTop) {
        return ui::nameProblems(name, destination, {true, atTop}, kNarrowIsWtf8).any();
      });
    }
  } else if (options.print0) {
    // NUL-ended paths alone: no heading.
  } else if (options.names) {
    appendNamesHeading(out.text(), options.format, kLineBreak);
    out.lineDone();
  } else {
    appendHeading(out.text(), options.format, kLineBreak);
    out.lineDone();
  }
  EntryRules rules;
  rules.hidden = options.hidden;
  for (const std::string& pattern : options.excluded) rules.excluded.emplace_back(pattern);
  FilteredFileSystem filtered(host.fileSystem(), std::move(rules));
  bool stopped = false;
  bool outOfMemory = false;
  try {
    for (const std::string& start : starts) {
      if (host.interrupted()) {
        stopped = true;
        break;
      }
      std::optional<AsIfUnder> asIfUnder;
      if (options.asIfUnderGiven) asIfUnder.emplace(options.asIfUnder, directoryPrefix(start));
      ScanObserver observer(host, options, out, progress, counts, start,
                            asIfUnder ? &*asIfUnder : nullptr, drives, planner ? &*planner : nullptr);
      // Below a FOLDER, as find and du: every mounted file system, unless -x.
      SearchOptions search;
      // With -x, as find -xdev: every folder on the FOLDER's own device.
      search.mounts = drives                  ? os::Mounts::StartsOwn
                      : options.oneFileSystem ? os::Mounts::SameDevice
                                              : os::Mounts::All;
      search.answerTimeoutNs = std::int64_t{options.timeoutSeconds} * 1'000'000'000;
      searchTree(filtered, start, observer, search);
      if (observer.stopped()) {
        stopped = true;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    // Even one folder at a time found no memory: what was found stays
    // written, whole lines, and the result says it is not all.
    outOfMemory = true;
  }
  progress.clear();
  // The plan of what was found, also after Ctrl+C: the exit status says
  // the walk did not end.
  if (planner && !outOfMemory) {
    try {
      if (options.script) writeScript(host, out, *options.script, *planner, realPrefix);
      else writePlan(out, options.format, *planner, host.outIsTerminal());
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  }
  out.flush();
  if (outOfMemory)
    host.writeErr(std::string(kName) + ": out of memory: the search stopped before its end" +
                  std::string(kLineBreak));
  if (counts.notRead > 0)
    host.writeErr(std::string(kName) + ": " + std::to_string(counts.notRead) +
                  (counts.notRead == 1 ? " folder" : " folders") + " could not be read" +
                  std::string(kLineBreak));
  if (counts.notEntered > 0)
    host.writeErr(std::string(kName) + ": " + std::to_string(counts.notEntered) +
                  (counts.notEntered == 1 ? " mount point" : " mount points") + " not entered" +
                  std::string(kLineBreak));
  // The rest of a copy meets them: the user is told they were not looked at.
  if (const std::uint64_t hidden = filtered.hiddenPassedOver(); hidden > 0 && !stopped)
    host.writeErr(std::string(kName) + ": " + std::to_string(hidden) +
                  (hidden == 1 ? " hidden entry" : " hidden entries") +
                  " passed over; -H searches them too" + std::string(kLineBreak));
  if (out.failed()) {
    host.writeErr(std::string(kName) + ": cannot write the results: " + host.errorText(out.error()) +
                  std::string(kLineBreak));
    return kExitTrouble;
  }
  if (outOfMemory) return kExitTrouble;
  if (stopped || host.interrupted()) return host.interruptedStatus();
  // Paths below a folder not read (or not read to its end), or a mount point
  // not entered, were not looked at: the rows written are not all there are.
  if (counts.notRead > 0 || counts.notEntered > 0) return kExitTrouble;
  return counts.rows > 0 ? kExitFound : kExitNoneFound;
}

}  // namespace spanwick::scan
