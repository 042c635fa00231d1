#pragma once
// Names read character by character: narrow text (Posix: the file
// system's bytes; Windows: WTF-8) decoded strictly, each maximal part that
// is not well-formed UTF-8 handed over as one, as Unicode recommends.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/NarrowText.h"

namespace spanwick::ui {

// Stands for a part that is not well-formed.
inline constexpr char32_t kIllFormed = os::kIllFormedPart;

// The length of the well-formed sequence at `at` (1 to 4), its character in
// `c`; or the length of the ill-formed part there, `c` set to kIllFormed.
// With `wtf8`, an encoded surrogate (three bytes) is a character.
std::size_t characterAt(std::string_view text, std::size_t at, bool wtf8, char32_t& c);

// Calls f(at, bytes, c) for each character of `text`, in order.
template <typename F>
void forEachCharacter(std::string_view text, bool wtf8, F&& f) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t bytes = characterAt(text, at, wtf8, c);
    f(at, bytes, c);
    at += bytes;
  }
}

// Appends `c` as UTF-8 (a surrogate as its three bytes of WTF-8).
void appendUtf8(std::string& out, char32_t c);

}  // namespace spanwick::ui
