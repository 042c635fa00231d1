#include "ui/NewNames.h"

#include <vector>

#include "search/NameGlob.h"
#include "ui/WindowsNames.h"

namespace spanwick::ui {
namespace {

constexpr char32_t kByteMark = 0x110000;  // as search::nextCharacter marks a stray byte
constexpr std::int32_t kMostExtensionUnits = 8;

// A character as a reader sees it: its bytes and its UTF-16 units.
struct Cluster {
  std::size_t from;
  std::size_t to;
  std::int32_t units;
  char32_t first;
};

bool isZeroWidthJoiner(char32_t c) { return c == 0x200D; }
bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Marks that belong to the character before them.
bool extendsCharacter(char32_t c) {
  return (c >= 0x300 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) || (c >= 0x591 && c <= 0x5BD) ||
         (c >= 0x610 && c <= 0x61A) || (c >= 0x64B && c <= 0x65F) || c == 0x670 ||
         (c >= 0x6D6 && c <= 0x6DC) || (c >= 0x6DF && c <= 0x6E4) || (c >= 0x900 && c <= 0x903) ||
         (c >= 0x93A && c <= 0x94F) || (c >= 0x951 && c <= 0x957) || (c >= 0xE31 && c <= 0xE3A && c != 0xE32 && c != 0xE33) ||
         (c >= 0xE47 && c <= 0xE4E) || (c >= 0x1160 && c <= 0x11FF) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || isZeroWidthJoiner(c) ||
         (c >= 0x20D0 && c <= 0x20FF) || c == 0x3099 || c == 0x309A || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

std::int32_t unitsOf(char32_t c) { return c >= 0x10000 && c < kByteMark ? 2 : 1; }

std::vector<Cluster> clustersOf(std::string_view name) {
  std::vector<Cluster> out;
  char32_t before = 0;
  std::size_t at = 0;
  while (at < name.size()) {
    const std::size_t from = at;
    const char32_t c = search::nextCharacter(name, at);
    const bool joins = !out.empty() &&
                       (extendsCharacter(c) || isZeroWidthJoiner(before) ||
                        (isRegionalIndicator(c) && isRegionalIndicator(out.back().first) &&
                         out.back().units == 2));
    if (joins) {
      out.back().to = at;
      out.back().units += unitsOf(c);
    } else {
      out.push_back(Cluster{from, at, unitsOf(c), c});
    }
    before = c;
  }
  return out;
}

bool isDotOrSpace(const Cluster& c) { return c.units == 1 && (c.first == '.' || c.first == ' '); }

// The clusters [0, end) as far as they fit in `room` units, with the dots
// and spaces at their end dropped: how many are kept.
std::size_t keptClusters(const std::vector<Cluster>& clusters, std::size_t end, std::int32_t room) {
  std::size_t kept = 0;
  std::int32_t used = 0;
  while (kept < end && used + clusters[kept].units <= room) used += clusters[kept++].units;
  while (kept > 0 && isDotOrSpace(clusters[kept - 1])) --kept;
  return kept;
}

std::int32_t unitsOf(const std::vector<Cluster>& clusters, std::size_t from, std::size_t to) {
  std::int32_t units = 0;
  for (std::size_t i = from; i < to; ++i) units += clusters[i].units;
  return units;
}

std::int32_t utf16Units(std::string_view text) {
  std::int32_t units = 0;
  for (std::size_t at = 0; at < text.size();) units += unitsOf(search::nextCharacter(text, at));
  return units;
}

bool acceptable(const std::string& name, std::int32_t least, const FolderNames& taken) {
  return !name.empty() && utf16Units(name) >= least && !isReservedDeviceName(name) &&
         !taken.holds(name);
}

}  // namespace

std::string FolderNames::folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t from = at;
    const char32_t c = search::nextCharacter(name, at);
    const char32_t f = search::foldedCase(c);
    if (f == c) {
      out.append(name.substr(from, at - from));
      continue;
    }
    // Every folded letter here is below U+10000.
    if (f < 0x80) {
      out.push_back(static_cast<char>(f));
    } else if (f < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (f >> 6)));
      out.push_back(static_cast<char>(0x80 | (f & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (f >> 12)));
      out.push_back(static_cast<char>(0x80 | ((f >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (f & 0x3F)));
    }
  }
  return out;
}

std::string newName(std::string_view name, std::int32_t most, std::int32_t least,
                    const FolderNames& taken) {
  const std::vector<Cluster> clusters = clustersOf(name);
  const std::size_t count = clusters.size();
  // The extension: the last dot, not the first character, and at most
  // eight units after it that end in neither a dot nor a space.
  std::size_t dot = count;
  for (std::size_t i = count; i-- > 1;)
    if (clusters[i].units == 1 && clusters[i].first == '.') {
      dot = i;
      break;
    }
  if (dot < count) {
    const std::int32_t after = unitsOf(clusters, dot + 1, count);
    bool spaced = false;
    for (std::size_t i = dot + 1; i < count; ++i) spaced = spaced || (clusters[i].units == 1 && clusters[i].first == ' ');
    if (after < 1 || after > kMostExtensionUnits || spaced || clusters[count - 1].first == '.') dot = count;
  }
  const std::string_view extension = name.substr(dot < count ? clusters[dot].from : name.size());
  const std::int32_t extensionUnits = dot < count ? unitsOf(clusters, dot, count) : 0;

  // One try: the stem cut to fit `room` units before `tag` and, where it
  // is kept, the extension.
  const auto make = [&](bool withExtension, std::string_view tag) -> std::string {
    const std::size_t stemEnd = withExtension ? dot : count;
    const std::int32_t tail = (withExtension ? extensionUnits : 0) + utf16Units(tag);
    const std::int32_t room = most - tail;
    if (room < 0) return {};
    const std::size_t kept = keptClusters(clusters, stemEnd, room);
    if (kept == 0 && tag.empty()) return {};
    std::string out(name.substr(0, kept == 0 ? 0 : clusters[kept - 1].to));
    if (!tag.empty()) {
      // A unit or more short of `least` (a whole character did not fit):
      // the suffix's own "~" written again fills it.
      for (std::int32_t have = unitsOf(clusters, 0, kept) + tail; have < least; ++have)
        out.push_back('~');
      out.append(tag);
    }
    if (withExtension) out.append(extension);
    // A name that would end in a dot or a space, or begin with nothing.
    if (out.empty() || out.back() == '.' || out.back() == ' ') return {};
    return out;
  };
  const bool extensionFits = dot < count && most >= extensionUnits + 1;

  // The extension where it fits; the whole name cut only where it does not
  // (or no suffix is left that leaves room for it).
  {
    const std::string plain = make(extensionFits, {});
    if (acceptable(plain, least, taken)) return plain;
  }
  for (std::uint32_t n = 1; n < 1000000; ++n) {
    const std::string digits = std::to_string(n);
    const std::string tag = most > static_cast<std::int32_t>(digits.size()) ? "~" + digits : digits;
    if (static_cast<std::int32_t>(tag.size()) > most) break;
    if (n == 1 && tag[0] == '~') continue;  // "~2" first: the plain cut is the first
    for (const bool withExtension : {true, false}) {
      if (withExtension && !(dot < count && most >= extensionUnits + static_cast<std::int32_t>(tag.size())))
        continue;
      if (!withExtension && extensionFits && most >= extensionUnits + static_cast<std::int32_t>(tag.size()))
        continue;
      const std::string candidate = make(withExtension, tag);
      if (acceptable(candidate, least, taken)) return candidate;
    }
  }
  return {};
}

}  // namespace spanwick::ui
