#pragma once
// Shell-style patterns for names, as a shell matches a file name: "*" any
// run of characters, "?" one character, "[...]" one of a set ("[a-z]",
// "[!~]" or "[^~]" for one not in it), "\" taking the next character as it
// is (not on Windows, where it separates folders). A character is a whole
// UTF-8 sequence; bytes that are not valid UTF-8 are one character each.
// On Windows, where names differ only in case name the same file, ASCII
// letters match either case.

#include <string>
#include <string_view>

namespace spanwick {

// Whether `name` matches `pattern` whole. "/" is matched only by "/" (not
// by "*", "?" or a set), so that a pattern with folders in it matches a
// path below a folder folder by folder.
bool matchesNameGlob(std::string_view pattern, std::string_view name);

// A pattern for entries to pass over, as given: one without "/" matches an
// entry's name at any depth ("node_modules", "~$*.docx"); one with "/"
// matches the entry's path below the folder searched, "/" between its
// names ("build/cache", "*/tmp"); a leading "/" is the same as none. A
// trailing "/" matches folders only ("cache/").
class EntryGlob {
 public:
  explicit EntryGlob(std::string_view pattern);
  // `relativePath` is the entry's path below the folder searched, "/"
  // between its names, ending in `name`.
  bool matches(std::string_view name, std::string_view relativePath, bool isDirectory) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
  bool byPath_ = false;
  bool foldersOnly_ = false;
};

}  // namespace spanwick
