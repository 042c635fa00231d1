#include "search/TypedFolder.h"

#include <vector>

namespace spanwick {
namespace {

// `base` (a full path) followed by the components of `relative`, joined
// lexically.
std::string joinLexically(std::string_view base, std::string_view relative) {
  std::vector<std::string_view> parts;
  auto add = [&parts](std::string_view path) {
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
  };
  add(base);
  add(relative);
  if (parts.empty()) return "/";
  std::string full;
  for (const std::string_view part : parts) {
    full += '/';
    full += part;
  }
  return full;
}

}  // namespace

std::string absoluteTypedFolder(std::string_view typed, std::string_view workingDirectory,
                                std::string_view home) {
  if (typed.empty()) return {};
  if (typed.front() == '/') return std::string(typed);
  if (typed == "~" || typed.starts_with("~/")) {
    if (home.empty() || home.front() != '/') return {};
    return joinLexically(home, typed.substr(1));
  }
  if (workingDirectory.empty() || workingDirectory.front() != '/') return {};
  return joinLexically(workingDirectory, typed);
}

}  // namespace spanwick
