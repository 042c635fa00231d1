#pragma once
// The renaming plan as a script that carries it out: POSIX sh, or
// PowerShell for Windows. Spanwick itself renames nothing; the user reads
// the script and runs it.
//
//   sh plan.sh             renames in the plan's order; stops at the first
//                          rename it cannot do (the name not there, the new
//                          name already taken), says which and exits 1,
//                          everything before it done
//   sh plan.sh --dry-run   prints every rename, changes nothing
//   sh plan.sh --undo      puts back every name renamed, in reverse order
//                          (a step not carried out is passed over); it too
//                          stops rather than rename over anything
//
//   .\plan.ps1 [-WhatIf] [-Undo]   the same, by Rename-Item -LiteralPath on
//                          \\?\ paths, which reach past 260 characters
//
// Each step names the path as it is when the step is reached (the steps
// before it carried out), as the plan's table does. Names reach the rename
// exactly: each shell's quoting is one small function below.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spanwick::scan {

enum class ScriptKind { Sh, PowerShell };

// `bytes` as one word of sh: in single quotes, each ' written '\''; the
// control characters other than LF (and the C1 controls in UTF-8) as
// "$(printf '\NNN')", so that the script shows safely on a terminal; every
// other byte as it is.
std::string shQuoted(std::string_view bytes);

// Narrow text (UTF-8; WTF-8 on Windows) as a PowerShell expression for the
// same string: in single quotes, each quote PowerShell reads as one (' and
// U+2018 to U+201B) written twice; control characters and unpaired
// surrogates joined in as [char]0xNNNN. Nothing when the text is not
// Unicode (bytes that are not UTF-8, on POSIX): PowerShell cannot name it.
std::optional<std::string> powerShellQuoted(std::string_view narrow);

// A Windows path in its extended-length form, which reaches past 260
// characters: "C:\x" as "\\?\C:\x", "\\server\share\x" as
// "\\?\UNC\server\share\x"; a path already in that form, or one that is not
// a Windows path, as it is.
std::string extendedLengthPath(std::string_view path);

class PlanScript {
 public:
  // `lineBreak`: sh's lines always end in LF; PowerShell's in `lineBreak`.
  PlanScript(ScriptKind kind, std::string_view lineBreak);

  // One rename: `folder` is the full path of the folder the name is in, as
  // it is when the step is reached (ending in `separator`, or not).
  void add(std::size_t number, std::string_view folder, char separator, std::string_view name,
           std::string_view newName);

  // The whole script, once every step is added (undo lists them again,
  // last first).
  std::string text() const;

 private:
  struct Step {
    std::size_t number;
    std::string folder;  // without a separator at its end, unless it is a root
    std::string name;
    std::string newName;
  };
  std::string stepLine(const Step& step, bool undo) const;

  ScriptKind kind_;
  std::string lineBreak_;
  std::vector<Step> steps_;
};

}  // namespace spanwick::scan
