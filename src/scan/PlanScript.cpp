#include "scan/PlanScript.h"

#include <cstdio>

#include "search/NameGlob.h"

namespace spanwick::scan {
namespace {

bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

std::string octal(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "\\%03o", b);
  return text;
}

std::string hex4(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(c));
  return text;
}

constexpr char32_t kByteMark = 0x110000;  // as search::nextCharacter marks a stray byte

}  // namespace

std::string shQuoted(std::string_view bytes) {
  std::string out = "'";
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t from = at;
    const char32_t c = search::nextCharacter(bytes, at);
    if (c == '\'') {
      out.append("'\\''");
    } else if (c != '\n' && c < kByteMark && isControl(c)) {
      // Out of the quotes, printed by printf, byte by byte.
      out.append("'\"$(printf '");
      for (std::size_t i = from; i < at; ++i) out.append(octal(static_cast<unsigned char>(bytes[i])));
      out.append("')\"'");
    } else {
      out.append(bytes.substr(from, at - from));
    }
  }
  out.push_back('\'');
  return out;
}

std::optional<std::string> powerShellQuoted(std::string_view narrow) {
  std::string out = "'";
  bool joined = false;
  const auto join = [&](char32_t c) {
    out.append("' + [char]");
    out.append(hex4(c));
    out.append(" + '");
    joined = true;
  };
  for (std::size_t at = 0; at < narrow.size();) {
    const std::size_t from = at;
    const char32_t c = search::nextCharacter(narrow, at);
    if (c >= kByteMark) return std::nullopt;
    if (c == '\'' || (c >= 0x2018 && c <= 0x201B)) {
      out.append(narrow.substr(from, at - from));
      out.append(narrow.substr(from, at - from));
    } else if (isControl(c) || (c >= 0xD800 && c <= 0xDFFF)) {
      join(c);
    } else {
      out.append(narrow.substr(from, at - from));
    }
  }
  out.push_back('\'');
  if (joined) out = "(" + out + ")";
  return out;
}

std::string extendedLengthPath(std::string_view path) {
  if (path.starts_with("\\\\?\\")) return std::string(path);
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return "\\\\?\\" + std::string(path);
  if (path.starts_with("\\\\") && path.size() > 2 && path[2] != '.')
    return "\\\\?\\UNC\\" + std::string(path.substr(2));
  return std::string(path);
}

PlanScript::PlanScript(ScriptKind kind, std::string_view lineBreak)
    : kind_(kind), lineBreak_(kind == ScriptKind::Sh ? "\n" : lineBreak) {}

void PlanScript::add(std::size_t number, std::string_view folder, char separator, std::string_view name,
                     std::string_view newName) {
  std::string prefix(folder);
  if (prefix.empty() || prefix.back() != separator) prefix.push_back(separator);
  steps_.push_back(Step{number, std::move(prefix), std::string(name), std::string(newName)});
}

std::string PlanScript::stepLine(const Step& step, bool undo) const {
  const std::string number = std::to_string(step.number);
  if (kind_ == ScriptKind::Sh)
    return (undo ? "u " : "r ") + number + " " + shQuoted(step.folder) + " " + shQuoted(step.name) + " " +
           shQuoted(step.newName) + lineBreak_;
  const auto folder = powerShellQuoted(extendedLengthPath(step.folder));
  const auto name = powerShellQuoted(step.name);
  const auto newName = powerShellQuoted(step.newName);
  if (!folder || !name || !newName) {
    // Never carried out, so nothing to put back.
    if (undo) return {};
    return "Stop-Plan " + number + " 'a name on its path is not valid UTF-8, which PowerShell cannot name'" +
           lineBreak_;
  }
  return (undo ? "Undo-Step " : "Rename-Step ") + number + " " + *folder + " " + *name + " " + *newName +
         lineBreak_;
}

std::string PlanScript::text() const {
  const std::string count = std::to_string(steps_.size());
  std::string out;
  const auto line = [&](std::string_view text) {
    out.append(text);
    out.append(lineBreak_);
  };
  if (kind_ == ScriptKind::Sh) {
    line("#!/bin/sh");
    line("# The renaming plan of spanwick-scan: " + count + " renames.");
    line("#   sh THIS-SCRIPT             renames in order; stops at the first it cannot do");
    line("#   sh THIS-SCRIPT --dry-run   prints every rename and changes nothing");
    line("#   sh THIS-SCRIPT --undo      puts back the names renamed, last first");
    line("# It never renames over anything: a new name already taken stops it.");
    line("mode=run");
    line("case $#:${1-} in");
    line("0:) ;;");
    line("1:--dry-run) mode=dry ;;");
    line("1:--undo) mode=undo ;;");
    line("*) printf '%s\\n' \"usage: sh $0 [--dry-run | --undo]\" >&2; exit 2 ;;");
    line("esac");
    line("done=0");
    line("there() { [ -e \"$1\" ] || [ -h \"$1\" ]; }");
    line("stop() {");
    line("  printf 'step %s: %s\\n' \"$1\" \"$2\" >&2");
    line("  printf '%s\\n' \"stopped: $done done before it, nothing after it\" >&2");
    line("  exit 1");
    line("}");
    line("# Into a folder one name at a time, so that no path is too long.");
    line("into() {");
    line("  case $1 in");
    line("  /*) cd / || return 1; rest=${1#/} ;;");
    line("  *) cd -P -- \"$1\"; return ;;");
    line("  esac");
    line("  while [ -n \"$rest\" ]; do");
    line("    case $rest in");
    line("    */*) part=${rest%%/*}; rest=${rest#*/} ;;");
    line("    *) part=$rest; rest= ;;");
    line("    esac");
    line("    [ -z \"$part\" ] || cd -P -- \"./$part\" 2>/dev/null || return 1");
    line("  done");
    line("}");
    line("# r STEP FOLDER NAME NEW-NAME: renames FOLDER's NAME to NEW-NAME.");
    line("r() {");
    line("  if [ \"$mode\" = dry ]; then");
    line("    printf 'step %s: rename %s%s\\n    to %s\\n' \"$1\" \"$2\" \"$3\" \"$4\"");
    line("    return 0");
    line("  fi");
    line("  into \"$2\" || stop \"$1\" \"cannot rename $2$3: the folder $2 is not there\"");
    line("  there \"./$3\" || stop \"$1\" \"cannot rename $2$3: it is not there\"");
    line("  ! there \"./$4\" || stop \"$1\" \"cannot rename $2$3 to $4: that name is taken\"");
    line("  mv -- \"./$3\" \"./$4\" || stop \"$1\" \"cannot rename $2$3 to $4\"");
    line("  done=$((done + 1))");
    line("}");
    line("# u STEP FOLDER NAME NEW-NAME: NEW-NAME back to NAME, where it was renamed.");
    line("u() {");
    line("  into \"$2\" || return 0");
    line("  there \"./$4\" || return 0");
    line("  ! there \"./$3\" || stop \"$1\" \"cannot put back $2$3: that name is taken\"");
    line("  mv -- \"./$4\" \"./$3\" || stop \"$1\" \"cannot put back $2$3\"");
    line("  done=$((done + 1))");
    line("}");
    line("if [ \"$mode\" = undo ]; then");
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) out.append(stepLine(*step, true));
    line(":");
    line("else");
    for (const Step& step : steps_) out.append(stepLine(step, false));
    line(":");
    line("fi");
    line("case $mode in");
    line("dry) echo \"" + count + " renames planned, none done (--dry-run)\" ;;");
    line("undo) echo \"$done names put back\" ;;");
    line("*) echo \"$done renames done\" ;;");
    line("esac");
    return out;
  }
  // Windows PowerShell reads a script without a byte order mark in the
  // system's ANSI code page: the mark makes it UTF-8.
  out.append("\xEF\xBB\xBF");
  line("# The renaming plan of spanwick-scan: " + count + " renames.");
  line("#   .\\THIS-SCRIPT.ps1           renames in order; stops at the first it cannot do");
  line("#   .\\THIS-SCRIPT.ps1 -WhatIf   prints every rename and changes nothing");
  line("#   .\\THIS-SCRIPT.ps1 -Undo     puts back the names renamed, last first");
  line("# It never renames over anything: a new name already taken stops it. Paths");
  line("# are \\\\?\\ paths, which reach past 260 characters.");
  line("[CmdletBinding(SupportsShouldProcess = $true)]");
  line("param([switch]$Undo)");
  line("$ErrorActionPreference = 'Stop'");
  line("$script:done = 0");
  line("function Stop-Plan([int]$Step, [string]$Why) {");
  line("  [Console]::Error.WriteLine(\"step ${Step}: $Why\")");
  line("  [Console]::Error.WriteLine(\"stopped: $($script:done) done before it, nothing after it\")");
  line("  exit 1");
  line("}");
  line("function Test-There([string]$Path) { Test-Path -LiteralPath $Path }");
  line("function Rename-Step([int]$Step, [string]$Folder, [string]$Name, [string]$NewName) {");
  line("  $path = $Folder + $Name");
  line("  if ($WhatIfPreference) {");
  line("    Write-Output \"What if: step ${Step}: rename $path to $NewName\"");
  line("    return");
  line("  }");
  line("  if (-not (Test-There $path)) { Stop-Plan $Step \"cannot rename ${path}: it is not there\" }");
  line("  if (Test-There ($Folder + $NewName)) { Stop-Plan $Step \"cannot rename $path to ${NewName}: that name is taken\" }");
  line("  try { Rename-Item -LiteralPath $path -NewName $NewName -Force -WhatIf:$false -Confirm:$false }");
  line("  catch { Stop-Plan $Step \"cannot rename $path to ${NewName}: $($_.Exception.Message)\" }");
  line("  $script:done++");
  line("}");
  line("function Undo-Step([int]$Step, [string]$Folder, [string]$Name, [string]$NewName) {");
  line("  $path = $Folder + $NewName");
  line("  if (-not (Test-There $path)) { return }");
  line("  if ($WhatIfPreference) {");
  line("    Write-Output \"What if: step ${Step}: put back $path as $Name\"");
  line("    return");
  line("  }");
  line("  if (Test-There ($Folder + $Name)) { Stop-Plan $Step \"cannot put back ${Name}: that name is taken\" }");
  line("  try { Rename-Item -LiteralPath $path -NewName $Name -Force -WhatIf:$false -Confirm:$false }");
  line("  catch { Stop-Plan $Step \"cannot put back ${Name}: $($_.Exception.Message)\" }");
  line("  $script:done++");
  line("}");
  line("if ($Undo) {");
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) out.append(stepLine(*step, true));
  line("  Write-Output \"$($script:done) names put back\"");
  line("} else {");
  for (const Step& step : steps_) out.append(stepLine(step, false));
  line("  if ($WhatIfPreference) { Write-Output '" + count + " renames planned, none done (-WhatIf)' }");
  line("  else { Write-Output \"$($script:done) renames done\" }");
  line("}");
  return out;
}

}  // namespace spanwick::scan
