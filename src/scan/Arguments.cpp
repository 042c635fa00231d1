#include "scan/Arguments.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scan/OptionTable.h"

namespace spanwick::scan {
namespace {

std::string quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text);
  out.push_back('"');
  return out;
}

const OptionDefinition* longOption(std::string_view name) {
  for (const OptionDefinition& option : optionTable())
    if (option.longName == name) return &option;
  return nullptr;
}

const OptionDefinition* shortOption(char name) {
  for (const OptionDefinition& option : optionTable())
    if (option.shortName != 0 && option.shortName == name) return &option;
  return nullptr;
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
  // Not understood at all: the user is pointed to --help.
  auto misused = [&parsed](std::string message) {
    parsed.error = std::move(message);
    parsed.pointToHelp = true;
    return parsed;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
#ifdef _WIN32
    if (!optionsEnded && arg == "/?") {
      options.help = true;
      return parsed;
    }
#endif
    if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
      if (arg.empty()) return refuse("an empty folder name");
      options.folders.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // One option, or with single dashes several ("-Hx0", "-xt 50",
    // "-t50"): the first that takes a value takes the rest of the word,
    // or the next word.
    std::vector<std::pair<const OptionDefinition*, std::optional<std::string_view>>> given;
    std::string name;
    if (arg.starts_with("--")) {
      std::optional<std::string_view> value;
      std::string_view longName = arg.substr(2);
      const std::size_t equals = longName.find('=');
      if (equals != std::string_view::npos) {
        value = longName.substr(equals + 1);
        longName = longName.substr(0, equals);
      }
      name = "--" + std::string(longName);
      const OptionDefinition* option = longOption(longName);
      if (!option) return misused("unknown option " + quoted(name));
      if (option->valueName.empty() && value)
        return misused("option " + quoted(name) + " takes no value");
      given.emplace_back(option, value);
    } else {
      for (std::size_t at = 1; at < arg.size(); ++at) {
        name = {'-', arg[at]};
        const OptionDefinition* option = shortOption(arg[at]);
        if (!option) return misused("unknown option " + quoted(name));
        std::optional<std::string_view> value;
        if (!option->valueName.empty() && at + 1 < arg.size()) value = arg.substr(at + 1);
        given.emplace_back(option, value);
        if (!option->valueName.empty()) break;
      }
    }
    for (auto& [option, value] : given) {
      if (!option->valueName.empty() && !value) {
        if (i + 1 == args.size()) return misused("option " + quoted(name) + " needs a value");
        value = args[++i];
      }
      if (auto message = option->apply(options, value.value_or(std::string_view())))
        return refuse(std::move(*message));
      // --help and --version: what follows is not read.
      if (options.help || options.version) return parsed;
    }
  }
  if (options.allFixedDrives && !options.folders.empty())
    return refuse("--all-fixed-drives takes no FOLDER");
  if (options.asIfUnderGiven && (options.allFixedDrives || options.folders.size() != 1))
    return refuse("--as-if-under needs exactly one FOLDER");
  if (options.keepGiven && !options.plan) return refuse("--keep needs --plan");
  if (options.script && !options.plan) return refuse("--script needs --plan");
  if (options.script && options.formatGiven)
    return refuse("--script writes a script in place of the table: it takes no --format");
  if (!options.noRename.empty() && !options.plan) return refuse("--no-rename needs --plan");
  if (options.print0 && (options.plan || options.formatGiven))
    return refuse("-0 writes the paths alone: it takes neither --plan nor --format");
  if (!options.allFixedDrives && options.folders.empty())
    return refuse("no FOLDER given (name one or more, or --all-fixed-drives)");
  return parsed;
}

}  // namespace spanwick::scan
