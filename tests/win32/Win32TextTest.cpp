// Text on Windows: names in WTF-8, and the locale's decimal separator.

#include <gtest/gtest.h>

#include <string>

#include "platform/os/Locale.h"
#include "platform/os/NarrowText.h"
#include "platform/os/win32/WideText.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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

// ANSI text, the path label's: in a legacy code page a character the page
// lacks becomes its best fit, else "?", and the length is in bytes; under
// the program's manifest the process's code page is UTF-8 where the system
// honours it, and every character comes back.
TEST(AnsiText, LegacyCodePagesReplaceWhatTheyLackByBestFitOrQuestionMark) {
  struct Case {
    const char* what;
    unsigned codePage;
    std::wstring text;
    std::string bytes;
    std::wstring back;  // what the bytes decode to
  };
  const Case cases[] = {
      {"Latin in 1252", 1252, L"C:\\Users\\Caf\u00E9 \u20AC", "C:\\Users\\Caf\xE9 \x80",
       L"C:\\Users\\Caf\u00E9 \u20AC"},
      {"best fit in 1252", 1252, L"C:\\\u0101\u0108", "C:\\aC", L"C:\\aC"},
      {"no fit in 1252", 1252, L"C:\\\u0414\u043E\u043A\\\u65E5", "C:\\???\\?", L"C:\\???\\?"},
      {"double-byte 932", 932, L"C:\\\u65E5\u672C\\\u05D0", "C:\\\x93\xFA\x96\x7B\\?",
       L"C:\\\u65E5\u672C\\?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(os::win32::toCodePage(c.text, c.codePage), c.bytes);
    EXPECT_EQ(os::win32::fromCodePage(c.bytes, c.codePage), c.back);
  }
}

TEST(AnsiText, UnderTheProgramsManifestThePathComesBackWhole) {
  if (::GetACP() != CP_UTF8) GTEST_SKIP() << "the system keeps its legacy ANSI code page (Windows before 1903)";
  const std::u16string path = u"C:\\Users\\\u0430\u043D\u044F\\\u65E5\u672C\\\U0001F600";
  const std::string bytes = os::encodeAnsi(path);
  EXPECT_EQ(bytes, os::encodeNarrow(path));
  EXPECT_EQ(bytes.size(), 9u + 6 + 1 + 6 + 1 + 4);
  EXPECT_EQ(os::decodeAnsi(bytes), path);
  EXPECT_EQ(os::ansiOfNarrow(os::encodeNarrow(path)), bytes);
  // A lone surrogate, legal in a name, has no UTF-8 form: U+FFFD stands in.
  EXPECT_EQ(os::ansiOfNarrow("a\xED\xA0\x80z"), "a\xEF\xBF\xBDz");
}

TEST(Win32Locale, DecimalSeparatorOfANamedLocale) {
  EXPECT_EQ(os::decimalSeparator("en-US"), u".");
  EXPECT_EQ(os::decimalSeparator("de-DE"), u",");
  EXPECT_EQ(os::decimalSeparator("no-such-locale"), u".");
  EXPECT_FALSE(os::userDecimalSeparator().empty());
}

}  // namespace
}  // namespace spanwick
