// Names compared as Windows compares them, and the names of one folder that
// are one name to it.

#include "ui/CaseTwins.h"
#include "ui/WindowsCase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace spanwick::ui {
namespace {

TEST(WindowsCase, NamesThatAreOneAndNamesThatAreTwo) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  static constexpr Case kCases[] = {
      {"Report.docx", "report.DOCX", true},
      {"\xC3\x84rger", "\xC3\xA4rger", true},          // Ärger, ärger
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},  // été, ÉTÉ
      {"\xCE\xA3\xCE\xBF\xCF\x86", "\xCF\x83\xCE\xBF\xCF\x86", true},  // Σοφ, σοφ
      {"\xD0\x96", "\xD0\xB6", true},                  // Ж, ж
      {"\xC4\xB3", "\xC4\xB2", true},                  // ĳ, Ĳ: pairs a stride of two apart
      {"\xC7\x85", "\xC7\x84", true},                  // ǅ titlecase upcases to Ǆ
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", true},          // ａ, Ａ (fullwidth)
      {"stra\xC3\x9F" "e", "STRASSE", false},         // ß has no one-letter uppercase
      {"\xC3\xA4", "a\xCC\x88", false},                // ä composed and decomposed
      {"a", "\xC3\xA0", false},                        // a, à
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false}, // Deseret, outside the BMP: unit by unit
      {"\xFF", "\xFE", false},                         // two stray bytes stay two names
      {"\xFF" "a", "\xFF" "A", true},
      {"1", "1", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(windowsCaseKey(c.a) == windowsCaseKey(c.b), c.same);
  }
}

TEST(WindowsCase, UpperCaseOfCharactersAtTheTablesEdges) {
  struct Case {
    char32_t c, upper;
  };
  static constexpr Case kCases[] = {
      {U'a', U'A'}, {U'z', U'Z'}, {U'A', U'A'}, {U'`', U'`'}, {U'{', U'{'},
      {U'\u00E0', U'\u00C0'}, {U'\u00F7', U'\u00F7'} /* ÷ between two runs */,
      {U'\u00FF', U'\u0178'}, {U'\u0101', U'\u0100'}, {U'\u0100', U'\u0100'},
      {U'\u0131', U'I'} /* dotless i */, {U'\u03C2', U'\u03A3'} /* final sigma */,
      {U'\uFF5A', U'\uFF3A'}, {U'\uFFFF', U'\uFFFF'}, {U'\U00010428', U'\U00010428'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(windowsUpperCase(c.c), c.upper);
  }
}

// The walk's order: a folder's names around the names of the folders
// below it, a folder's own name after them.
TEST(CaseTwins, TwinsAreFoundInOneFolderOnlyWhateverIsWalkedBetween) {
  struct Report {
    std::uint64_t key;
    std::size_t prefixBytes;
    std::string_view name;
    std::optional<std::string_view> twinOf;
  };
  // /t/ (key 1, 3 bytes) holds Docs/ (key 2), docs.txt, DOCS, b/ (key 3);
  // Docs/ holds a, A, b; b/ holds a.
  static const Report kWalk[] = {
      {2, 8, "a", std::nullopt},
      {2, 8, "A", "a"},
      {2, 8, "b", std::nullopt},
      {1, 3, "Docs", std::nullopt},
      {1, 3, "docs.txt", std::nullopt},
      {1, 3, "DOCS", "Docs"},
      {3, 5, "a", std::nullopt},  // a folder met again is a new one
      {1, 3, "B", std::nullopt},
      {1, 3, "b", "B"},
  };
  CaseTwins twins;
  for (const Report& r : kWalk) {
    SCOPED_TRACE(std::string(r.name) + " in " + std::to_string(r.key));
    const std::optional<std::string> twin = twins.add(r.key, r.prefixBytes, r.name);
    EXPECT_EQ(twin, r.twinOf ? std::optional<std::string>(*r.twinOf) : std::nullopt);
  }
}

TEST(CaseTwins, ASiblingFolderOfTheSameDepthIsNotTheFolderBefore) {
  CaseTwins twins;
  EXPECT_EQ(twins.add(10, 5, "x"), std::nullopt);  // /t/a/x
  EXPECT_EQ(twins.add(11, 5, "X"), std::nullopt);  // /t/b/X: another folder of the same depth
  EXPECT_EQ(twins.add(11, 5, "x"), "X");
}

}  // namespace
}  // namespace spanwick::ui
