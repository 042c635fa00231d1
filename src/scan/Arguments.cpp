#include "scan/Arguments.h"

#include <optional>
#include <string>

namespace spanwick::scan {
namespace {

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text);
  out.push_back('"');
  return out;
}

// The options that take a value, by their long name.
enum class Valued { None, Threshold, Format, AsIfUnder, Keep, Timeout, Script, NoRename };

Valued valuedOption(std::string_view name) {
  if (name == "--threshold" || name == "-t") return Valued::Threshold;
  if (name == "--format") return Valued::Format;
  if (name == "--as-if-under") return Valued::AsIfUnder;
  if (name == "--keep") return Valued::Keep;
  if (name == "--timeout") return Valued::Timeout;
  if (name == "--script") return Valued::Script;
  if (name == "--no-rename") return Valued::NoRename;
  return Valued::None;
}

std::optional<std::string> readScript(Options& options, std::string_view value) {
  if (value == "sh") options.script = ScriptKind::Sh;
  else if (value == "powershell") options.script = ScriptKind::PowerShell;
  else return "script " + quoted(value) + " is not one of sh, powershell";
  return std::nullopt;
}

// Applies one option's value; returns the message when it is refused.
std::optional<std::string> apply(Options& options, Valued which, std::string_view name,
                                 std::string_view value) {
  switch (which) {
    case Valued::Threshold:
      options.threshold = readScanThreshold(value);
      if (options.threshold == 0)
        return "threshold " + quoted(value) + " is not a whole number from 1 to 32767";
      return std::nullopt;
    case Valued::Format:
      if (value == "tsv") options.format = Format::Tsv;
      else if (value == "csv") options.format = Format::Csv;
      else if (value == "jsonl") options.format = Format::Jsonl;
      else return "format " + quoted(value) + " is not one of tsv, csv, jsonl";
      return std::nullopt;
    case Valued::AsIfUnder:
      if (value.empty()) return "--as-if-under needs a PREFIX that is not empty";
      options.asIfUnderGiven = true;
      options.asIfUnder = std::string(value);
      return std::nullopt;
    case Valued::Keep:
      options.keep = readScanThreshold(value);
      options.keepGiven = true;
      if (options.keep == 0) return "keep " + quoted(value) + " is not a whole number from 1 to 32767";
      return std::nullopt;
    case Valued::Timeout: {
      const std::optional<std::int32_t> seconds = readTimeoutSeconds(value);
      if (!seconds)
        return "timeout " + quoted(value) + " is not a whole number of seconds from 0 to " +
               std::to_string(kMaxTimeoutSeconds);
      options.timeoutSeconds = *seconds;
      return std::nullopt;
    }
    case Valued::Script:
      return readScript(options, value);
    case Valued::NoRename:
      if (value.empty()) return "--no-rename needs a GLOB that is not empty";
      options.noRename.emplace_back(value);
      return std::nullopt;
    case Valued::None:
      break;
  }
  return "unknown option " + quoted(name);
}

}  // namespace

std::int32_t readScanThreshold(std::string_view text) {
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > kMaxThreshold) return 0;
  }
  return value >= kMinThreshold ? static_cast<std::int32_t>(value) : 0;
}

std::optional<std::int32_t> readTimeoutSeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kMaxTimeoutSeconds) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

ParsedArguments parseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  Options& options = parsed.options;
  auto refuse = [&parsed](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
      options.folders.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return parsed;
    }
    if (arg == "--version") {
      options.version = true;
      return parsed;
    }
    if (arg == "--plan") {
      options.plan = true;
      continue;
    }
    if (arg == "--all-fixed-drives") {
      options.allFixedDrives = true;
      continue;
    }
    if (arg == "-x" || arg == "--one-file-system") {
      options.oneFileSystem = true;
      continue;
    }
    // --name=value, --name value, -t value, -tvalue.
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      }
    } else if (arg.starts_with("-t") && arg.size() > 2) {
      name = "-t";
      value = arg.substr(2);
    }
    const Valued which = valuedOption(name);
    if (which == Valued::None) return refuse("unknown option " + quoted(name));
    if (!value) {
      if (i + 1 == args.size()) return refuse("option " + quoted(name) + " needs a value");
      value = args[++i];
    }
    if (auto message = apply(options, which, name, *value)) return refuse(std::move(*message));
  }
  if (options.allFixedDrives && !options.folders.empty())
    return refuse("--all-fixed-drives takes no FOLDER");
  if (options.asIfUnderGiven && (options.allFixedDrives || options.folders.size() != 1))
    return refuse("--as-if-under needs exactly one FOLDER");
  if (options.keepGiven && !options.plan) return refuse("--keep needs --plan");
  if (options.script && !options.plan) return refuse("--script needs --plan");
  if (!options.noRename.empty() && !options.plan) return refuse("--no-rename needs --plan");
  if (!options.allFixedDrives && options.folders.empty())
    return refuse("no FOLDER given (name one or more, or --all-fixed-drives)");
  return parsed;
}

}  // namespace spanwick::scan
