// Text on Windows: names in WTF-8, and the locale's decimal separator.

#include <gtest/gtest.h>

#include <string>

#include "platform/os/Locale.h"
#include "platform/os/NarrowText.h"

namespace spanwick {
namespace {

TEST(Wtf8Names, EveryUtf16NameRoundTripsAndLoneSurrogatesCountOne) {
  struct Case {
    const char* what;
    std::u16string name;
    std::string narrow;
  };
  const Case cases[] = {
      {"ASCII", u"report.txt", "report.txt"},
      {"non-BMP pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'z'}, "a\xED\xA0\x80z"},
      {"lone low surrogate", std::u16string{u'a', char16_t(0xDC00), u'z'}, "a\xED\xB0\x80z"},
      {"low before high", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
       "\xED\xB0\x80\xED\xA0\x80"},
      {"high at the end", std::u16string{u'x', char16_t(0xDBFF)}, "x\xED\xAF\xBF"},
      {"replacement character", u"a\uFFFDz", "a\xEF\xBF\xBDz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(os::encodeNarrow(c.name), c.narrow);
    EXPECT_EQ(os::decodeNarrow(c.narrow), c.name);
    EXPECT_EQ(os::utf16Length(c.narrow), c.name.size());
  }
  // Bytes that no UTF-16 name gives still decode as U+FFFD each.
  EXPECT_EQ(os::decodeNarrow("a\xFF"), u"a\uFFFD");
}

TEST(Win32Locale, DecimalSeparatorOfANamedLocale) {
  EXPECT_EQ(os::decimalSeparator("en-US"), u".");
  EXPECT_EQ(os::decimalSeparator("de-DE"), u",");
  EXPECT_EQ(os::decimalSeparator("no-such-locale"), u".");
  EXPECT_FALSE(os::userDecimalSeparator().empty());
}

}  // namespace
}  // namespace spanwick
