// Whatever a user types into the threshold box, reading it ends in one of
// its outcomes, never a crash, and agrees with a plain model of the rules:
// trim characters up to the blank, digits only, convertible up to
// 2147483647, in range 1 to 255. Seeded, so a failure can be replayed.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "search/Threshold.h"

namespace spanwick {
namespace {

using Outcome = ThresholdReading::Outcome;

struct Expected {
  Outcome outcome;
  std::int64_t value = 0;
  std::u16string trimmed;
};

// The rules, written out without sharing anything with the code under test.
Expected model(const std::u16string& text) {
  Expected e{Outcome::NotConvertible, 0, {}};
  std::size_t first = 0;
  while (first < text.size() && text[first] <= u' ') ++first;
  if (first == text.size()) return e;
  std::size_t last = text.size() - 1;
  while (text[last] <= u' ') --last;
  e.trimmed = text.substr(first, last - first + 1);
  for (const char16_t c : e.trimmed)
    if (c < u'0' || c > u'9') return {Outcome::NotANumber, 0, e.trimmed};
  std::u16string digits = e.trimmed;
  digits.erase(0, std::min(digits.find_first_not_of(u'0'), digits.size() - 1));
  const std::u16string max = u"2147483647";
  if (digits.size() > max.size() || (digits.size() == max.size() && digits > max)) return e;
  std::int64_t value = 0;
  for (const char16_t c : digits) value = value * 10 + (c - u'0');
  e.value = value;
  e.outcome = value >= 1 && value <= 255 ? Outcome::Accepted : Outcome::OutOfRange;
  return e;
}

// Texts a user could type or paste: any UTF-16 unit (lone surrogates
// included), whole code points outside the BMP, ASCII digits with blanks
// and controls around and inside them, digits of other scripts, numbers
// near every edge, and digit strings far too long for any integer.
class TextMaker {
 public:
  explicit TextMaker(std::uint64_t seed) : rng_(seed) {}

  std::u16string next() {
    switch (pick(6)) {
      case 0: return anyUnits();
      case 1: return codePoints();
      case 2: return padded(digits(pick(2) ? 1 + pick(12) : 1 + pick(5000)));
      case 3: return padded(edgeNumber());
      case 4: return mixedDigits();
      default: return padded(sprinkled(digits(1 + pick(4))));
    }
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::u16string anyUnits() {
    std::u16string s;
    for (std::size_t i = pick(12); i > 0; --i) s.push_back(static_cast<char16_t>(pick(0x10000)));
    return s;
  }

  std::u16string codePoints() {
    std::u16string s;
    for (std::size_t i = pick(8); i > 0; --i) {
      const char32_t cp = static_cast<char32_t>(pick(0x110000));
      if (cp >= 0x10000) {
        s.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        s.push_back(static_cast<char16_t>(cp));
      }
    }
    return s;
  }

  std::u16string digits(std::size_t count) {
    std::u16string s;
    for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<char16_t>(u'0' + pick(10)));
    return s;
  }

  std::u16string edgeNumber() {
    static const std::array<const char16_t*, 16> edges = {
        u"0", u"1", u"2", u"254", u"255", u"256", u"00000000000000255", u"000", u"2147483646",
        u"2147483647", u"2147483648", u"4294967295", u"4294967296", u"9223372036854775807",
        u"9223372036854775808", u"18446744073709551617"};
    return edges[pick(edges.size())];
  }

  // Characters at or below the blank are trimmed at the ends; a few just
  // above it are not.
  std::u16string blank() {
    static const std::u16string blanks = u" \t\r\n\x0B\x0C\x01\x1F";
    static const std::u16string lookAlikes = u"\u0085\u00A0\u2028\u3000\uFEFF\u007F";
    std::u16string s;
    for (std::size_t i = pick(4); i > 0; --i) {
      if (pick(8) == 0)
        s.push_back(lookAlikes[pick(lookAlikes.size())]);
      else if (pick(16) == 0)
        s.push_back(u'\0');
      else
        s.push_back(blanks[pick(blanks.size())]);
    }
    return s;
  }

  std::u16string padded(const std::u16string& core) { return blank() + core + blank(); }

  std::u16string sprinkled(std::u16string s) {
    s.insert(pick(s.size() + 1), blank());
    return s;
  }

  // ASCII digits with, here and there, a digit of another script.
  std::u16string mixedDigits() {
    static const std::array<char16_t, 8> zeros = {0x0660, 0x06F0, 0x0966, 0x09E6,
                                                  0x0E50, 0xFF10, 0x1040, 0x17E0};
    std::u16string s = digits(1 + pick(4));
    const char16_t zero = zeros[pick(zeros.size())];
    s.insert(pick(s.size() + 1), 1, static_cast<char16_t>(zero + pick(10)));
    if (pick(4) == 0) s += u"\U0001D7CE";  // mathematical bold digit zero
    if (pick(4) == 0) s.insert(0, 1, u"\u00B2\u00B9\u2070"[pick(3)]);
    return padded(s);
  }

  std::mt19937_64 rng_;
};

std::string hexUnits(const std::u16string& text) {
  std::string out;
  char unit[8];
  for (const char16_t c : text) {
    std::snprintf(unit, sizeof unit, "%04X ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

TEST(ThresholdFuzz, EveryTextEndsInOneOutcomeAsTheRulesSay) {
  constexpr std::uint64_t kSeed = 0x5A17'11C0'FFEE;
  constexpr int kTexts = 200000;
  TextMaker maker(kSeed);
  std::map<Outcome, int> seen;
  int disagreements = 0;
  for (int i = 0; i < kTexts; ++i) {
    const std::u16string text = maker.next();
    const ThresholdReading r = readThreshold(text);
    const Expected e = model(text);
    ++seen[r.outcome];
    const bool agrees = r.outcome == e.outcome && r.trimmed == e.trimmed &&
                        ((r.outcome != Outcome::Accepted && r.outcome != Outcome::OutOfRange) ||
                         r.value == e.value);
    if (!agrees && ++disagreements <= 10)
      ADD_FAILURE() << "text #" << i << " (seed " << kSeed << "): " << hexUnits(text)
                    << "outcome " << static_cast<int>(r.outcome) << " value " << r.value
                    << ", expected " << static_cast<int>(e.outcome) << " value " << e.value;
  }
  std::cout << "[ fuzz     ] " << kTexts << " texts, seed " << kSeed << ": accepted "
            << seen[Outcome::Accepted] << ", not a number " << seen[Outcome::NotANumber]
            << ", not convertible " << seen[Outcome::NotConvertible] << ", out of range "
            << seen[Outcome::OutOfRange] << ", disagreements " << disagreements << "\n";
  EXPECT_EQ(disagreements, 0);
  // Every outcome was reached often enough for the agreement to mean something.
  for (const Outcome o : {Outcome::Accepted, Outcome::NotANumber, Outcome::NotConvertible,
                          Outcome::OutOfRange})
    EXPECT_GT(seen[o], 1000) << static_cast<int>(o);
}

}  // namespace
}  // namespace spanwick
