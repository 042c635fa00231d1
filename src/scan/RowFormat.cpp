#include "scan/RowFormat.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "ui/RenamingPlanTable.h"
#include "ui/ResultsText.h"

namespace spanwick::scan {
namespace {

void appendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `at`, 0 when the bytes
// there are ill-formed; `ill` is then the length of the maximal ill-formed
// subpart (what one U+FFFD stands for). With `wtf8`, an encoded surrogate
// is one ill-formed part of three bytes.
std::size_t sequenceAt(std::string_view s, std::size_t at, bool wtf8, std::size_t& ill) {
  const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  ill = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) {
      if (wtf8 && at + 2 < s.size() && byte(at + 1) >= 0xA0 && byte(at + 1) <= 0xBF &&
          byte(at + 2) >= 0x80 && byte(at + 2) <= 0xBF) {
        ill = 3;
        return 0;
      }
      hi = 0x9F;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= s.size() || byte(at + k) < lo || byte(at + k) > hi) {
      ill = k;
      return 0;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

// The character a well-formed sequence of `n` bytes at `at` encodes.
char32_t decodeAt(std::string_view s, std::size_t at, std::size_t n) {
  const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (n == 1) return byte(at);
  char32_t c = byte(at) & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (byte(at + k) & 0x3F);
  return c;
}

// Each character of `text` (an ill-formed part as U+FFFD) with the byte
// where it begins and its columns.
struct Placed {
  std::size_t at;
  int columns;
};

std::vector<Placed> placed(std::string_view text, CharColumns columnsOf) {
  std::vector<Placed> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t ill = 1;
    const std::size_t n = sequenceAt(text, at, kNarrowIsWtf8, ill);
    out.push_back({at, n == 0 ? 1 : std::max(columnsOf(decodeAt(text, at, n)), 0)});
    at += n == 0 ? ill : n;
  }
  return out;
}

}  // namespace

void appendHeading(std::string& out, Format format, std::string_view lineBreak) {
  if (format == Format::Jsonl) return;
  const char separator = format == Format::Csv ? ',' : '\t';
  for (std::size_t col = 0; col < std::size(ui::kTableHeadings); ++col) {
    if (col > 0) out.push_back(separator);
    out.append(ui::kTableHeadings[col]);
  }
  out.append(lineBreak);
}

namespace {

// Whether `text` holds a part that JSON's U+FFFD stands for.
bool holdsIllFormed(std::string_view text, bool wtf8) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    std::size_t ill = 1;
    const std::size_t n = sequenceAt(text, at, wtf8, ill);
    if (n == 0) return true;
    at += n;
  }
  return false;
}

// The bytes of a path as the system holds it: on POSIX the bytes
// themselves; from WTF-8, its UTF-16 code units, little-endian.
std::string systemBytes(std::string_view text, bool wtf8) {
  if (!wtf8) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  const auto unit = [&out](std::uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (std::size_t at = 0; at < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[at]);
    const std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    std::uint32_t c = n == 1 ? b0 : b0 & (0x7F >> n);
    for (std::size_t k = 1; k < n && at + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    at += n;
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

void appendBase64(std::string& out, std::string_view bytes) {
  static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[at]) << 16) |
                            (static_cast<unsigned char>(bytes[at + 1]) << 8) |
                            static_cast<unsigned char>(bytes[at + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(digits[(v >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - at;
  if (rest == 0) return;
  std::uint32_t v = static_cast<unsigned char>(bytes[at]) << 16;
  if (rest == 2) v |= static_cast<unsigned char>(bytes[at + 1]) << 8;
  out.push_back(digits[(v >> 18) & 63]);
  out.push_back(digits[(v >> 12) & 63]);
  out.push_back(rest == 2 ? digits[(v >> 6) & 63] : '=');
  out.push_back('=');
}

// "path" and, where the path is not valid Unicode, "pathBytes".
// ,"key":"text", and where the text is not valid Unicode, ,"keyBytes":"..."
// with the system's own bytes in base64, so that a script can act on them.
void appendJsonText(std::string& out, std::string_view key, std::string_view text, bool wtf8) {
  out.append(",\"");
  out.append(key);
  out.append("\":");
  appendJsonString(out, text, wtf8);
  if (!holdsIllFormed(text, wtf8)) return;
  out.append(",\"");
  out.append(key);
  out.append("Bytes\":\"");
  appendBase64(out, systemBytes(text, wtf8));
  out.push_back('"');
}

}  // namespace

void appendRow(std::string& out, Format format, std::int64_t order, std::int64_t length,
               std::string_view path, std::string_view lineBreak, bool wtf8) {
  if (format == Format::Jsonl) {
    out.append("{\"order\":");
    appendNumber(out, order);
    out.append(",\"length\":");
    appendNumber(out, length);
    appendJsonText(out, "path", path, wtf8);
    out.push_back('}');
  } else {
    const char separator = format == Format::Csv ? ',' : '\t';
    appendNumber(out, order);
    out.push_back(separator);
    appendNumber(out, length);
    out.push_back(separator);
    ui::appendTableField(out, path, separator);
  }
  out.append(lineBreak);
}

namespace {

char separatorOf(Format format) { return format == Format::Csv ? ',' : '\t'; }

}  // namespace

void appendNamesHeading(std::string& out, Format format, std::string_view lineBreak) {
  if (format == Format::Jsonl) return;
  for (std::size_t col = 0; col < std::size(kNamesHeadings); ++col) {
    if (col > 0) out.push_back(separatorOf(format));
    out.append(kNamesHeadings[col]);
  }
  out.append(lineBreak);
}

void appendNamesRow(std::string& out, Format format, std::int64_t order, std::int64_t length,
                    std::string_view problem, std::string_view path, std::string_view lineBreak,
                    bool wtf8) {
  if (format == Format::Jsonl) {
    out.append("{\"order\":");
    appendNumber(out, order);
    out.append(",\"length\":");
    appendNumber(out, length);
    out.append(",\"problem\":");
    appendJsonString(out, problem, wtf8);
    out.append(",\"path\":");
    appendJsonString(out, path, wtf8);
    out.push_back('}');
  } else {
    const char separator = separatorOf(format);
    appendNumber(out, order);
    out.push_back(separator);
    appendNumber(out, length);
    out.push_back(separator);
    ui::appendTableField(out, problem, separator);
    out.push_back(separator);
    ui::appendTableField(out, path, separator);
  }
  out.append(lineBreak);
}

void appendPlanHeading(std::string& out, Format format, std::string_view lineBreak) {
  if (format != Format::Jsonl) ui::appendPlanHeading(out, separatorOf(format), lineBreak);
}

void appendPlanStep(std::string& out, Format format, std::size_t number, const ui::RenamingStep& step,
                    std::string_view lineBreak, bool wtf8) {
  if (format != Format::Jsonl) {
    ui::appendPlanStep(out, number, step, separatorOf(format), lineBreak);
    return;
  }
  out.append("{\"step\":");
  appendNumber(out, static_cast<std::int64_t>(number));
  out.append(",\"shortenBy\":");
  appendNumber(out, step.shortenBy);
  out.append(",\"nameLength\":");
  appendNumber(out, step.nameLength);
  out.append(",\"fixes\":");
  appendNumber(out, step.fixes);
  appendJsonText(out, "newName", step.newName, wtf8);
  appendJsonText(out, "path", step.path, wtf8);
  out.push_back('}');
  out.append(lineBreak);
}

void appendLeftoverHeading(std::string& out, Format format, std::string_view lineBreak) {
  if (format != Format::Jsonl) ui::appendLeftoverHeading(out, separatorOf(format), lineBreak);
}

void appendLeftover(std::string& out, Format format, const ui::RenamingLeftover& leftover,
                    std::string_view lineBreak, bool wtf8) {
  if (format != Format::Jsonl) {
    ui::appendLeftover(out, leftover, separatorOf(format), lineBreak);
    return;
  }
  out.append("{\"overBy\":");
  appendNumber(out, leftover.overBy);
  appendJsonText(out, "path", leftover.path, wtf8);
  out.push_back('}');
  out.append(lineBreak);
}

void appendJsonString(std::string& out, std::string_view text, bool wtf8) {
  static const char* const hex = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x80) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++at;
      continue;
    }
    if (c < 0x20) {
      switch (c) {
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
          out.append("\\u00");
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
      }
      ++at;
      continue;
    }
    std::size_t ill = 1;
    const std::size_t n = sequenceAt(text, at, wtf8, ill);
    if (n == 0) {
      out.append(kReplacement);
      at += ill;
    } else {
      out.append(text.substr(at, n));
      at += n;
    }
  }
  out.push_back('"');
}

std::string strictUtf8(std::string_view wtf8) {
  std::string out;
  out.reserve(wtf8.size());
  for (std::size_t at = 0; at < wtf8.size();) {
    const unsigned char c = static_cast<unsigned char>(wtf8[at]);
    if (c == 0xED && at + 2 < wtf8.size() && static_cast<unsigned char>(wtf8[at + 1]) >= 0xA0 &&
        static_cast<unsigned char>(wtf8[at + 1]) <= 0xBF) {
      out.append(kReplacement);
      at += 3;
      continue;
    }
    out.push_back(static_cast<char>(c));
    ++at;
  }
  return out;
}

std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out.push_back('?');
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls (CSI among them), in UTF-8.
      out.push_back('?');
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

int consoleColumns(char32_t c) {
  // East Asian Wide and Fullwidth, in ranges.
  static constexpr std::pair<char32_t, char32_t> kWide[] = {
      {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
      {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
      {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
      {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
      {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
      {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
      {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
      {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
      {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
      {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
      {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
      {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
      {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
      {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F260, 0x1F265},
      {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF},
      {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  const auto* end = std::end(kWide);
  const auto* range = std::upper_bound(std::begin(kWide), end, c,
                                       [](char32_t x, const auto& r) { return x < r.first; });
  return range != std::begin(kWide) && c <= (range - 1)->second ? 2 : 1;
}

std::size_t terminalColumns(std::string_view text, CharColumns columnsOf) {
  std::size_t n = 0;
  for (const Placed& p : placed(text, columnsOf)) n += static_cast<std::size_t>(p.columns);
  return n;
}

std::string progressLine(std::uint64_t folders, std::uint64_t found, std::string_view path,
                         std::size_t columns, CharColumns columnsOf) {
  std::string line = std::to_string(folders) + (folders == 1 ? " folder, " : " folders, ") +
                     std::to_string(found) + " found: ";
  const std::size_t head = line.size();  // digits and letters: a column each
  if (head + 3 >= columns) {
    // Not even room for the path: the counts alone, cut to the width.
    line.resize(std::min(line.size(), columns));
    return line;
  }
  const std::string shown = oneLine(path);
  const std::size_t room = columns - head;
  const std::vector<Placed> chars = placed(shown, columnsOf);
  std::size_t pathColumns = 0;
  for (const Placed& p : chars) pathColumns += static_cast<std::size_t>(p.columns);
  if (pathColumns <= room) return line + shown;
  // Keep the end of the path: the folder being walked is its last part.
  // Whole characters go from the front until the rest fits beside "...".
  std::size_t first = 0;
  while (first < chars.size() && pathColumns > room - 3)
    pathColumns -= static_cast<std::size_t>(chars[first++].columns);
  // A mark that combined with what was cut would stand on the dots.
  while (first < chars.size() && chars[first].columns == 0) ++first;
  return line + "..." + (first < chars.size() ? shown.substr(chars[first].at) : std::string());
}

}  // namespace spanwick::scan
