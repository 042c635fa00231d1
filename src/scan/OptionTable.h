#pragma once
// spanwick-scan's options, each defined once: its names, its value, where it
// belongs and what a user reads about it. The parser (Arguments.cpp),
// --help, the manual page's OPTIONS and the shell completions
// (OptionDocs.h) all come from this table, so that they never disagree.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace spanwick::scan {

struct Options;

// Where an option is listed in --help and in the manual page, in this order.
enum class OptionCategory { Search, Output, Plan, Information };

// What a shell offers for an option's value.
enum class ValueCompletion {
  None,       // the option takes no value
  Free,       // any text: nothing is offered
  Words,      // one of `words`
  Directory,  // a folder
};

struct OptionDefinition {
  std::string_view longName = {};  // without "--"
  char shortName = 0;         // 0: no short name
  // The value's name in the help ("N", "FORMAT"); empty for a switch.
  std::string_view valueName = {};
  OptionCategory category = OptionCategory::Search;
  ValueCompletion completion = ValueCompletion::None;
  // With ValueCompletion::Words: the values, separated by spaces.
  std::string_view words = {};
  // May be given more than once, each time adding to what it holds.
  bool repeatable = false;
  // A few words for the shells' completion menus.
  std::string_view brief = {};
  // The help's text, wrapped to the help's width where it is written.
  std::string_view summary = {};
  // The manual page's entry, in roff, after the option's own line.
  std::string_view manual = {};
  // Applies the option to `options` with its value (empty for a switch);
  // the message when the value is refused.
  std::optional<std::string> (*apply)(Options& options, std::string_view value) = nullptr;
};

// Every option, in the order --help lists them.
std::span<const OptionDefinition> optionTable();

// The heading of a category, as --help and the manual page show it.
std::string_view categoryHeading(OptionCategory category);

}  // namespace spanwick::scan
