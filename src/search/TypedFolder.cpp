#include "search/TypedFolder.h"

#include <vector>

#ifdef _WIN32
#include "platform/os/win32/Win32FileSystem.h"
#endif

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

constexpr char kBackslash = '\\';

// The end of the component that starts at `from`: the next backslash, or
// the end of the text.
std::size_t componentEnd(std::string_view path, std::size_t from) {
  const std::size_t end = path.find(kBackslash, from);
  return end == std::string_view::npos ? path.size() : end;
}

// "server\share" from `from` on: the length up to the end of the share's
// name; npos when there is no share.
std::size_t uncRootEnd(std::string_view path, std::size_t from) {
  const std::size_t server = componentEnd(path, from);
  if (server == from || server >= path.size()) return std::string_view::npos;
  const std::size_t share = componentEnd(path, server + 1);
  return share == server + 1 ? std::string_view::npos : share;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string posixTypedFolder(std::string_view typed, std::string_view workingDirectory,
                             std::string_view home) {
  if (typed.empty()) return {};
  if (typed.front() == '/') return joinLexically({}, typed);
  if (typed == "~" || typed.starts_with("~/")) {
    if (home.empty() || home.front() != '/') return {};
    return joinLexically(home, typed.substr(1));
  }
  if (workingDirectory.empty() || workingDirectory.front() != '/') return {};
  return joinLexically(workingDirectory, typed);
}

std::string windowsTypedFolder(std::string_view full) {
  // The root, without its separator: "C:", "\\server\share", "\\?\C:",
  // "\\?\UNC\server\share", "\\?\Volume{...}"; "" for a path rooted on the
  // current drive ("\x"), which the system does not give.
  std::size_t rootEnd = 0;
  if (full.starts_with("\\\\?\\") || full.starts_with("\\\\.\\")) {
    rootEnd = startsWithNoCase(full.substr(4), "UNC\\") ? uncRootEnd(full, 8) : componentEnd(full, 4);
  } else if (full.starts_with("\\\\")) {
    rootEnd = uncRootEnd(full, 2);
  } else if (full.size() >= 2 && full[1] == ':') {
    rootEnd = 2;
  }
  // Nothing a folder can be (a server without a share, "\\?\", a relative
  // text): as it came.
  if (full.empty() || rootEnd == std::string_view::npos || rootEnd == 4 ||
      (rootEnd == 0 && full.front() != kBackslash))
    return std::string(full);
  std::string canonical(full.substr(0, rootEnd));
  canonical += kBackslash;
  bool first = true;
  for (std::size_t at = rootEnd; at < full.size();) {
    const std::size_t end = componentEnd(full, at);
    if (end > at) {
      if (!first) canonical += kBackslash;
      canonical.append(full.substr(at, end - at));
      first = false;
    }
    at = end + 1;
  }
  return canonical;
}

std::string absoluteTypedFolder(std::string_view typed, std::string_view workingDirectory,
                                std::string_view home) {
#ifdef _WIN32
  (void)workingDirectory;
  (void)home;
  if (typed.empty()) return {};
  return windowsTypedFolder(os::win32::fullPathName(typed));
#else
  return posixTypedFolder(typed, workingDirectory, home);
#endif
}

}  // namespace spanwick
