#pragma once
// A shell's pattern for one name, as `case` and `find -name` match it:
// `*` any run of characters (a leading dot too), `?` one character,
// `[...]` one of a set (`[!...]` or `[^...]` one not in it, `a-z` a range,
// a `]` first in the set stands for itself), `\` makes the next character
// plain. Characters are code points of the narrow text; a byte that is not
// UTF-8 is a character of its own, matched only by itself, `?` or `*`.
// A `[` without its `]` stands for itself, as in the shell.
//
// Used for the names the renaming plan leaves alone (--no-rename) and the
// names a search passes over; pure, and the same on every system, except
// that it can be asked to ignore case (Windows' names).

#include <string>
#include <string_view>
#include <vector>

namespace spanwick::search {

class NameGlob {
 public:
  explicit NameGlob(std::string_view pattern, bool ignoreCase = false);

  bool matches(std::string_view name) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
  bool ignoreCase_;
};

// Any of `globs` matches `name`.
bool anyMatches(const std::vector<NameGlob>& globs, std::string_view name);

// A code point folded for comparing names without case: the simple
// lowercase of the Latin, Greek, Cyrillic and Armenian letters and the
// fullwidth Latin ones; every other character as it is.
char32_t foldedCase(char32_t c);

// The next character of narrow text at `at`, moving `at` past it: a code
// point, or for a byte that does not start a well-formed sequence, that
// byte plus 0x110000 (so that it equals only itself).
char32_t nextCharacter(std::string_view text, std::size_t& at);

}  // namespace spanwick::search
