#include "search/NameGlob.h"

#include "platform/os/NarrowText.h"

namespace spanwick::search {
namespace {

constexpr char32_t kByteMark = 0x110000;

// The case folding of one letter, by the blocks' own layouts.
char32_t lowerOf(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                             // Latin Extended-A
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return c % 2 == 0 ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c == 0x3C2) return 0x3C3;                               // final sigma
  if (c >= 0x400 && c <= 0x40F) return c + 80;                // Cyrillic
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) &&
      c % 2 == 0)
    return c + 1;
  if (c >= 0x531 && c <= 0x556) return c + 48;                // Armenian
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;              // fullwidth Latin
  return c;
}

}  // namespace

char32_t foldedCase(char32_t c) { return lowerOf(c); }

char32_t nextCharacter(std::string_view text, std::size_t& at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const os::NarrowCharacter c = os::narrowCharacterAt(text, at);
  at += c.bytes;
  // A maximal ill-formed part is one character, known by its lead byte.
  return c.value == os::kIllFormedPart ? kByteMark + lead : c.value;
}

NameGlob::NameGlob(std::string_view pattern, bool ignoreCase)
    : pattern_(pattern), ignoreCase_(ignoreCase) {}

namespace {

struct Matcher {
  std::string_view p;
  std::string_view s;
  bool ignoreCase;

  char32_t fold(char32_t c) const { return ignoreCase ? foldedCase(c) : c; }

  // A set starting at p[at] (just past "["): whether `c` is in it, and
  // where the pattern goes on; false when there is no closing "]".
  bool set(std::size_t& at, char32_t c, bool& in) const {
    std::size_t i = at;
    bool negate = false;
    if (i < p.size() && (p[i] == '!' || p[i] == '^')) {
      negate = true;
      ++i;
    }
    bool found = false;
    bool first = true;
    while (i < p.size()) {
      if (p[i] == ']' && !first) {
        in = found != negate;
        at = i + 1;
        return true;
      }
      first = false;
      if (p[i] == '\\' && i + 1 < p.size()) ++i;
      const char32_t from = nextCharacter(p, i);
      char32_t to = from;
      if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
        ++i;
        if (p[i] == '\\' && i + 1 < p.size()) ++i;
        to = nextCharacter(p, i);
      }
      if ((c >= from && c <= to) || (ignoreCase && fold(c) >= fold(from) && fold(c) <= fold(to)))
        found = true;
    }
    return false;
  }

  bool match(std::size_t pi, std::size_t si) const {
    // The last "*" seen and where the name stood then: on a mismatch the
    // star takes one character more (the classic backtracking over one
    // star, enough since a later star supersedes it).
    std::size_t starP = std::string_view::npos;
    std::size_t starS = 0;
    while (true) {
      if (pi < p.size()) {
        const char pc = p[pi];
        if (pc == '*') {
          while (pi < p.size() && p[pi] == '*') ++pi;
          starP = pi;
          starS = si;
          continue;
        }
        if (si < s.size()) {
          std::size_t next = si;
          const char32_t c = nextCharacter(s, next);
          bool ok = false;
          std::size_t after = pi + 1;
          if (pc == '?') {
            ok = true;
          } else if (pc == '[') {
            bool in = false;
            if (set(after, c, in)) ok = in;
            else {
              after = pi + 1;
              ok = c == '[';
            }
          } else {
            std::size_t q = pi;
            if (pc == '\\' && pi + 1 < p.size()) ++q;
            const char32_t want = nextCharacter(p, q);
            after = q;
            ok = fold(want) == fold(c);
          }
          if (ok) {
            pi = after;
            si = next;
            continue;
          }
        }
      } else if (si == s.size()) {
        return true;
      }
      if (starP == std::string_view::npos || starS >= s.size()) return false;
      nextCharacter(s, starS);
      pi = starP;
      si = starS;
    }
  }
};

}  // namespace

bool NameGlob::matches(std::string_view name) const {
  return Matcher{pattern_, name, ignoreCase_}.match(0, 0);
}

bool anyMatches(const std::vector<NameGlob>& globs, std::string_view name) {
  for (const NameGlob& glob : globs)
    if (glob.matches(name)) return true;
  return false;
}

}  // namespace spanwick::search
