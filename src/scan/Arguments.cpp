#include "scan/Arguments.h"

#include <optional>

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
    // --name, --name=value, --name value; -n, -n value, -nvalue.
    std::string_view name = arg;
    const OptionDefinition* option = nullptr;
    std::optional<std::string_view> value;
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      if (equals != std::string_view::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
      }
      option = longOption(name.substr(2));
      if (option && option->valueName.empty() && value) option = nullptr;
    } else {
      option = shortOption(arg[1]);
      if (option && arg.size() > 2) {
        if (option->valueName.empty()) option = nullptr;
        else {
          name = arg.substr(0, 2);
          value = arg.substr(2);
        }
      }
    }
    if (!option) return refuse("unknown option " + quoted(name));
    if (!option->valueName.empty() && !value) {
      if (i + 1 == args.size()) return refuse("option " + quoted(name) + " needs a value");
      value = args[++i];
    }
    if (auto message = option->apply(options, value.value_or(std::string_view()))) return refuse(std::move(*message));
    // --help and --version: what follows is not read.
    if (options.help || options.version) return parsed;
  }
  if (options.allFixedDrives && !options.folders.empty())
    return refuse("--all-fixed-drives takes no FOLDER");
  if (options.asIfUnderGiven && (options.allFixedDrives || options.folders.size() != 1))
    return refuse("--as-if-under needs exactly one FOLDER");
  if (options.keepGiven && !options.plan) return refuse("--keep needs --plan");
  if (!options.allFixedDrives && options.folders.empty())
    return refuse("no FOLDER given (name one or more, or --all-fixed-drives)");
  return parsed;
}

}  // namespace spanwick::scan
