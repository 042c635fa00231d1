#include "ui/ValidNames.h"

#include "ui/Utf8.h"
#include "ui/WindowsNames.h"

namespace spanwick::ui {

ValidName validName(std::string_view name, Destination destination, NamePlace place, bool wtf8) {
  const bool sharePoint = destination == Destination::SharePoint;
  ValidName valid;
  std::string& out = valid.name;
  out.reserve(name.size());
  forEachCharacter(name, wtf8, [&](std::size_t at, std::size_t bytes, char32_t c) {
    const bool illFormed = c == kIllFormed || (sharePoint && c >= 0xD800 && c <= 0xDFFF);
    if (illFormed || isRefusedInWindowsName(c))
      out.push_back('_');
    else
      out.append(name.substr(at, bytes));
  });
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (sharePoint) {
    out.erase(0, out.find_first_not_of(' '));
    if (out.starts_with("~$")) out[1] = '_';
    // In any case, as SharePoint finds it.
    for (std::size_t at = 0; at + 5 <= out.size(); ++at) {
      std::string lower = out.substr(at, 5);
      for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (lower == "_vti_") out[at + 4] = '-';
    }
  }
  if (out.empty()) out = "_";
  const NameProblems left = nameProblems(out, destination, place, wtf8);
  valid.needsSuffix = left.reservedName || left.blockedOnSharePoint;
  return valid;
}

}  // namespace spanwick::ui
