#pragma once
// The command line of spanwick-scan, read into options or refused with a
// one-line message. Pure: the folders are taken as typed; whether they
// exist is decided later, against the file system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/PlanScript.h"
#include "ui/RefusedNames.h"
#include "ui/RenamingPlan.h"

namespace spanwick::scan {

inline constexpr std::int32_t kMinThreshold = 1;
inline constexpr std::int32_t kMaxThreshold = 32767;
inline constexpr std::int32_t kDefaultThreshold = 255;

enum class Format { Tsv, Csv, Jsonl };

// --timeout: how long a folder on a file system slow to list may take to
// answer before it is passed over; 0 waits for ever.
inline constexpr std::int32_t kDefaultTimeoutSeconds = 60;
inline constexpr std::int32_t kMaxTimeoutSeconds = 1'000'000;

struct Options {
  std::int32_t threshold = kDefaultThreshold;
  Format format = Format::Tsv;
  bool formatGiven = false;
  bool allFixedDrives = false;
  // -x: keep to each FOLDER's own device, as find -xdev.
  bool oneFileSystem = false;
  // -H: hidden entries searched too.
  bool hidden = false;
  // -E: the patterns of entries passed over, as given (search/NameGlob.h).
  std::vector<std::string> excluded;
  // -0: each path followed by a NUL, nothing else.
  bool print0 = false;
  bool asIfUnderGiven = false;
  std::string asIfUnder;
  std::vector<std::string> folders;  // as typed, in order
  // The renaming plan instead of the rows, names kept at least `keep` units.
  bool plan = false;
  std::int32_t keep = ui::kDefaultKeep;
  bool keepGiven = false;
  // --names DEST: also every entry whose name DEST refuses.
  std::optional<ui::Destination> names;
  std::int32_t timeoutSeconds = kDefaultTimeoutSeconds;
  // --script: the plan as a script that carries it out, instead of the table.
  std::optional<ScriptKind> script;
  // --no-rename: names the plan never renames, as shell patterns.
  std::vector<std::string> noRename;
  bool help = false;
  bool version = false;
};

struct ParsedArguments {
  Options options;
  // Empty when the command line was accepted; else the message, without
  // the program's name in front and without a line break.
  std::string error;
  // The command line itself was not understood (an unknown option, a value
  // missing): the message is followed by a pointer to --help.
  bool pointToHelp = false;
};

// `args` without the program's name. Options and folders may come in any
// order; "--" ends the options. Short options may be bundled ("-xt 50",
// "-Hx0", "-t50"). "--help" and "--version" win over everything that
// follows them except a refused option before them; on Windows "/?" is
// "--help".
ParsedArguments parseArguments(const std::vector<std::string>& args);

// Reads a threshold: ASCII digits only (leading zeros allowed), from 1 to
// 32767. Returns 0 when the text is refused.
std::int32_t readScanThreshold(std::string_view text);

// Reads --timeout's SECONDS: ASCII digits only, from 0 to
// kMaxTimeoutSeconds; nothing when the text is refused.
std::optional<std::int32_t> readTimeoutSeconds(std::string_view text);

}  // namespace spanwick::scan
