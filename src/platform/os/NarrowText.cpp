#include "platform/os/NarrowText.h"

namespace spanwick::os {
namespace {

// Windows names are UTF-16 that need not be well formed: an unpaired
// surrogate is a legal part of an NTFS name. Their narrow form is WTF-8,
// which writes such a surrogate as the three bytes UTF-8 would give its code
// point, so every name round-trips and the surrogate counts as one unit.
constexpr bool kLoneSurrogatesKept = kNarrowIsWtf8;

// One scalar value at bytes[i]: the bytes it takes and the value, or value
// -1 for an ill-formed subpart of that many bytes.
struct Step {
  std::size_t length;
  std::int32_t value;
};

Step decodeOne(std::string_view bytes, std::size_t i) {
  const NarrowCharacter c = narrowCharacterAt(bytes, i, kLoneSurrogatesKept);
  return {c.bytes, c.value == kIllFormedPart ? -1 : static_cast<std::int32_t>(c.value)};
}

bool allAscii(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

NarrowCharacter narrowCharacterAt(std::string_view text, std::size_t at, bool wtf8) {
  const auto byte = [text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {1, b0};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED && !wtf8) hi = 0x9F;  // the surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, kIllFormedPart};
  }
  char32_t value = b0 & (0x7F >> (need + 1));
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= text.size() || byte(at + k) < lo || byte(at + k) > hi) return {k, kIllFormedPart};
    value = (value << 6) | (byte(at + k) & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {need + 1, value};
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t utf16Length(std::string_view bytes) {
  if (allAscii(bytes)) return bytes.size();
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Step s = decodeOne(bytes, i);
    units += s.value >= 0x10000 ? 2 : 1;
    i += s.length;
  }
  return units;
}

std::u16string decodeNarrow(std::string_view bytes) {
  std::u16string out;
  appendDecoded(bytes, out);
  return out;
}

void appendDecoded(std::string_view bytes, std::u16string& out) {
  // Room for the most units the bytes can give (one per byte), trimmed at
  // the end.
  const std::size_t start = out.size();
  out.resize(start + bytes.size());
  out.resize(start + decodeNarrowTo(bytes, out.data() + start));
}

std::size_t decodeNarrowTo(std::string_view bytes, char16_t* out) {
  // Written through a pointer: a long text is mostly ASCII and goes at the
  // speed of a copy.
  char16_t* to = out;
  const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    if (from[i] < 0x80) {
      *to++ = from[i++];
      continue;
    }
    const Step s = decodeOne(bytes, i);
    if (s.value < 0) {
      *to++ = u'\uFFFD';
    } else if (s.value >= 0x10000) {
      const std::int32_t v = s.value - 0x10000;
      *to++ = static_cast<char16_t>(0xD800 + (v >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      *to++ = static_cast<char16_t>(s.value);
    }
    i += s.length;
  }
  return static_cast<std::size_t>(to - out);
}

std::string encodeNarrow(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF && !kLoneSurrogatesKept) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace spanwick::os
