#include "search/EntryGlob.h"

namespace spanwick {
namespace {

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

}  // namespace

EntryGlob::EntryGlob(std::string_view pattern) {
  std::string text(pattern);
#ifdef _WIN32
  for (char& c : text)
    if (c == '\\') c = '/';
#endif
  while (text.size() > 1 && text.back() == '/') {
    foldersOnly_ = true;
    text.pop_back();
  }
  byPath_ = text.find('/') != std::string::npos;
  if (byPath_) {
    const std::size_t first = text.find_first_not_of('/');
    text.erase(0, first == std::string::npos ? text.size() : first);
  }
  std::string_view rest = text;
  while (true) {
    const std::size_t slash = byPath_ ? rest.find('/') : std::string_view::npos;
    names_.emplace_back(rest.substr(0, slash), kNamesIgnoreCase);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

bool EntryGlob::matches(std::string_view name, std::string_view relativePath, bool isDirectory) const {
  if (foldersOnly_ && !isDirectory) return false;
  if (!byPath_) return names_.front().matches(name);
  for (const search::NameGlob& glob : names_) {
    const std::size_t slash = relativePath.find('/');
    const bool last = &glob == &names_.back();
    // As many names in the path as in the pattern.
    if (last != (slash == std::string_view::npos)) return false;
    if (!glob.matches(relativePath.substr(0, slash))) return false;
    if (!last) relativePath.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace spanwick
