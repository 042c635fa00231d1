#include "scan/OptionDocs.h"

#include <array>

#include "scan/OptionTable.h"

namespace spanwick::scan {
namespace {

constexpr std::array kCategories = {OptionCategory::Search, OptionCategory::Output,
                                    OptionCategory::Plan, OptionCategory::Information};

// The help's columns: the options' texts start at kTextColumn, and no line
// is longer than kHelpWidth.
constexpr std::size_t kTextColumn = 24;
constexpr std::size_t kHelpWidth = 79;

// "-t, --threshold N", "    --format FORMAT".
std::string helpNames(const OptionDefinition& option) {
  std::string out;
  if (option.shortName != 0) {
    out = {'-', option.shortName, ','};
    out.push_back(' ');
  } else {
    out = "    ";
  }
  out += "--";
  out += option.longName;
  if (!option.valueName.empty()) {
    out.push_back(' ');
    out += option.valueName;
  }
  return out;
}

// `text` in lines of at most `width` columns, broken at spaces, each line
// after the first indented by `indent` spaces.
std::string wrapped(std::string_view text, std::size_t firstColumn, std::size_t indent,
                    std::size_t width) {
  std::string out;
  std::size_t column = firstColumn;
  bool lineEmpty = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  return out;
}

// A name as roff writes it: every "-" a minus sign, so that it can be
// searched for and copied.
std::string roffName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

// Text in a shell's single quotes, for a shell that ends them with '\''.
std::string posixQuoted(std::string_view text) {
  std::string out(1, '\'');
  for (const char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

// Text in fish's single quotes, where \' and \\ are the escapes.
std::string fishQuoted(std::string_view text) {
  std::string out(1, '\'');
  for (const char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

// An explanation in zsh's _arguments brackets: "[" and "]" escaped.
std::string zshExplanation(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string allOptionWords() {
  std::string out;
  for (const OptionDefinition& option : optionTable()) {
    if (option.shortName != 0) {
      if (!out.empty()) out += ' ';
      out += {'-', option.shortName};
    }
    if (!out.empty()) out += ' ';
    out += "--";
    out += option.longName;
  }
  return out;
}

// "-t|--threshold" for a shell's case pattern.
std::string casePattern(const OptionDefinition& option) {
  std::string out;
  if (option.shortName != 0) out += {'-', option.shortName, '|'};
  out += "--";
  out += option.longName;
  return out;
}

constexpr std::string_view kGeneratedNote =
    "Written by spanwick-scan-option-docs from the program's table of\n"
    "# options (src/scan/OptionTable.cpp): edit that, not this file.\n";

}  // namespace

std::string helpOptions() {
  std::string out;
  for (const OptionCategory category : kCategories) {
    bool headed = false;
    for (const OptionDefinition& option : optionTable()) {
      if (option.category != category) continue;
      if (!headed) {
        if (!out.empty()) out += '\n';
        out += categoryHeading(category);
        out += ":\n";
        headed = true;
      }
      const std::string names = "  " + helpNames(option);
      out += names;
      std::size_t column = names.size();
      if (column + 2 > kTextColumn) {
        out += '\n';
        column = 0;
      }
      out.append(kTextColumn - column, ' ');
      out += wrapped(option.summary, kTextColumn, kTextColumn, kHelpWidth);
      out += '\n';
    }
  }
  return out;
}

std::string manualOptions() {
  std::string out = ".SH OPTIONS\n";
  for (const OptionCategory category : kCategories) {
    bool headed = false;
    for (const OptionDefinition& option : optionTable()) {
      if (option.category != category) continue;
      if (!headed) {
        out += ".SS \"";
        out += categoryHeading(category);
        out += "\"\n";
        headed = true;
      }
      out += ".TP\n";
      if (option.shortName != 0) {
        out += "\\fB\\-";
        out += option.shortName;
        out += "\\fR, ";
      }
      out += "\\fB\\-\\-" + roffName(option.longName) + "\\fR";
      if (!option.valueName.empty()) out += " \\fI" + std::string(option.valueName) + "\\fR";
      out += '\n';
      out += option.manual;
    }
  }
  return out;
}

std::string withManualOptions(std::string_view page) {
  const std::string_view heading = ".SH OPTIONS\n";
  const std::size_t begin = page.starts_with(heading) ? 0 : page.find("\n" + std::string(heading));
  if (begin == std::string_view::npos) return std::string(page);
  const std::size_t sectionStart = begin == 0 ? 0 : begin + 1;
  std::size_t end = page.find("\n.SH ", sectionStart + heading.size() - 1);
  end = end == std::string_view::npos ? page.size() : end + 1;
  std::string out(page.substr(0, sectionStart));
  out += manualOptions();
  out += page.substr(end);
  return out;
}

std::string bashCompletion() {
  std::string valued;  // options whose value is free text
  std::string cases;
  for (const OptionDefinition& option : optionTable()) {
    switch (option.completion) {
      case ValueCompletion::None:
        break;
      case ValueCompletion::Free:
        if (!valued.empty()) valued += '|';
        valued += casePattern(option);
        break;
      case ValueCompletion::Words:
        cases += "    " + casePattern(option) + ")\n      mapfile -t COMPREPLY < <(compgen -W " +
                 posixQuoted(option.words) + " -- \"$cur\")\n      return 0 ;;\n";
        break;
      case ValueCompletion::Directory:
        cases += "    " + casePattern(option) +
                 ")\n      compopt -o filenames 2>/dev/null\n"
                 "      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n      return 0 ;;\n";
        break;
    }
  }
  if (!valued.empty()) cases += "    " + valued + ")\n      COMPREPLY=()\n      return 0 ;;\n";
  std::string out = "# bash completion for spanwick-scan.\n# ";
  out += kGeneratedNote;
  out +=
      "_spanwick_scan() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev= i\n"
      "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  # bash splits --format=csv at \"=\" into three words.\n"
      "  if [[ $cur == = ]] && ((COMP_CWORD > 1)); then\n"
      "    cur=\n"
      "  elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then\n"
      "    prev=${COMP_WORDS[COMP_CWORD-2]}\n"
      "  fi\n"
      "  # After \"--\" every word is a folder.\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    if [[ ${COMP_WORDS[i]} == -- ]]; then\n"
      "      compopt -o filenames 2>/dev/null\n"
      "      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
      "      return 0\n"
      "    fi\n"
      "  done\n"
      "  case $prev in\n";
  out += cases;
  out +=
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    mapfile -t COMPREPLY < <(compgen -W " +
      posixQuoted(allOptionWords()) +
      " -- \"$cur\")\n"
      "    return 0\n"
      "  fi\n"
      "  compopt -o filenames 2>/dev/null\n"
      "  mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
      "}\n"
      "complete -F _spanwick_scan spanwick-scan\n";
  return out;
}

std::string zshCompletion() {
  std::string out = "#compdef spanwick-scan\n# zsh completion for spanwick-scan.\n# ";
  out += kGeneratedNote;
  out += "\n_arguments -s -S \\\n";
  for (const OptionDefinition& option : optionTable()) {
    const bool valued = option.completion != ValueCompletion::None;
    const bool ends = option.category == OptionCategory::Information;
    std::string line;  // zsh's description of the option, quoted
    // What it excludes: help and version stand alone; a name given twice
    // is offered once, unless the option adds up.
    std::string exclusion;
    if (ends) exclusion = "(- *)";
    else if (!option.repeatable && option.shortName != 0)
      exclusion = "(-" + std::string(1, option.shortName) + " --" + std::string(option.longName) + ")";
    else if (!option.repeatable) exclusion = "(--" + std::string(option.longName) + ")";
    else exclusion = "*";
    std::string tail = "[" + zshExplanation(option.brief) + "]";
    if (valued) {
      tail += ":" + std::string(option.valueName) + ":";
      switch (option.completion) {
        case ValueCompletion::Words:
          tail += "(" + std::string(option.words) + ")";
          break;
        case ValueCompletion::Directory:
          tail += "_files -/";
          break;
        default:
          tail += " ";
          break;
      }
    }
    const std::string longForm = "--" + std::string(option.longName) + (valued ? "=" : "");
    if (option.shortName != 0) {
      const std::string shortForm = "-" + std::string(1, option.shortName) + (valued ? "+" : "");
      line = posixQuoted(exclusion) + "{" + shortForm + "," + longForm + "}" + posixQuoted(tail);
    } else {
      line = posixQuoted(exclusion + longForm + tail);
    }
    out += "  " + line + " \\\n";
  }
  out += "  '*:folder:_files -/'\n";
  return out;
}

std::string fishCompletion() {
  std::string out = "# fish completion for spanwick-scan.\n# ";
  out += kGeneratedNote;
  out +=
      "\n# The words that are not options are folders.\n"
      "complete -c spanwick-scan -f\n"
      "complete -c spanwick-scan -n 'not string match -q -- \"-*\" (commandline -ct)' "
      "-a '(__fish_complete_directories (commandline -ct) folder)'\n";
  for (const OptionDefinition& option : optionTable()) {
    out += "complete -c spanwick-scan";
    if (option.shortName != 0) out += " -s " + std::string(1, option.shortName);
    out += " -l " + std::string(option.longName);
    switch (option.completion) {
      case ValueCompletion::None:
        break;
      case ValueCompletion::Free:
        out += " -x";
        break;
      case ValueCompletion::Words:
        out += " -x -a " + fishQuoted(option.words);
        break;
      case ValueCompletion::Directory:
        out += " -x -a '(__fish_complete_directories (commandline -ct))'";
        break;
    }
    out += " -d " + fishQuoted(option.brief) + "\n";
  }
  return out;
}

}  // namespace spanwick::scan
