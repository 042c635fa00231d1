#pragma once
// Text as the file system holds it (bytes) and as the window shows it
// (UTF-16). On POSIX the narrow encoding is UTF-8, the locale's; on Windows it
// is WTF-8, UTF-8 that also writes an unpaired surrogate (three bytes, one
// UTF-16 unit), so that every UTF-16 name converts both ways unchanged.
//
// A byte sequence that is not valid UTF-8 decodes with U+FFFD in place of
// each maximal ill-formed subpart (the practice Unicode recommends, and what
// Python's "replace" error handler does), so that a name is shown, counted
// and kept: the bytes stay exact underneath, only the display is replaced.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace spanwick::os {

// Whether this system's narrow text is WTF-8 (Windows), in which an encoded
// surrogate (three bytes) is a character of its own.
#ifdef _WIN32
inline constexpr bool kNarrowIsWtf8 = true;
#else
inline constexpr bool kNarrowIsWtf8 = false;
#endif

// One character of narrow text, as the decoders below read it: its bytes
// and its code point, or kIllFormedPart for a maximal ill-formed subpart
// (the lead byte and the continuations that were right so far; one U+FFFD).
inline constexpr char32_t kIllFormedPart = 0xFFFFFFFF;
struct NarrowCharacter {
  std::size_t bytes;
  char32_t value;
};
// The character at `at` (< text.size()); with `wtf8`, an encoded surrogate
// is a character, else an ill-formed part.
NarrowCharacter narrowCharacterAt(std::string_view text, std::size_t at, bool wtf8 = kNarrowIsWtf8);
// Appends `c` as UTF-8 (a surrogate as its three bytes of WTF-8).
void appendUtf8(std::string& out, char32_t c);

// Number of UTF-16 code units of the decoded text.
std::size_t utf16Length(std::string_view bytes);

// Decodes bytes to UTF-16, with U+FFFD for ill-formed subparts.
std::u16string decodeNarrow(std::string_view bytes);
// The same, appended to `out`.
void appendDecoded(std::string_view bytes, std::u16string& out);
// The same, written to `out`, which has room for utf16Length(bytes) units
// (never more than bytes.size()); returns the units written.
std::size_t decodeNarrowTo(std::string_view bytes, char16_t* out);

// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD (kept as WTF-8 on
// Windows).
std::string encodeNarrow(std::u16string_view text);

// ANSI text: the system's ANSI code page, the narrow form the path label
// keeps. On Windows it is the process's code page (CP_ACP): UTF-8 where the
// program's manifest asks for it and the system honours that (Windows 10
// 1903 and later), else the legacy code page of the system's locale, in
// which a character the code page lacks becomes its best-fit character
// where the code page defines one, else "?". On POSIX it is the narrow text
// itself. Its length is its number of bytes.
std::string encodeAnsi(std::u16string_view text);
std::u16string decodeAnsi(std::string_view bytes);
// Narrow text (a path as the walk builds it) as ANSI text.
std::string ansiOfNarrow(std::string_view narrow);
// The same into `out`, for the walk, once per directory it enters: where
// the two texts are one (POSIX) it is a copy into the buffer `out` has.
void assignAnsiOfNarrow(std::string& out, std::string_view narrow);

}  // namespace spanwick::os
