// Random texts in the threshold box of the real window, each followed by
// "Do Search": every click ends in exactly one of the command's outcomes,
// with the box, the threshold and the search state as that outcome leaves
// them, and the window never falls over. Seeded, so a failure replays.

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "support/FormHarness.h"

namespace spanwick {
namespace {

using test::dir;
using test::FormHarness;
using test::utf8;

std::u16string randomText(std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  static const char16_t blanks[] = u" \t\r\n\x01\x1F";
  static const char* const edges[] = {"0", "1", "255", "256", "0255", "2147483647", "2147483648",
                                      "99999999999", ""};
  std::u16string text;
  switch (pick(4)) {
    case 0:  // any UTF-16 units, lone surrogates and controls included
      for (std::size_t i = pick(10); i > 0; --i) text.push_back(static_cast<char16_t>(pick(0x10000)));
      return text;
    case 1:  // digits, from short to far too long
      // Now and then longer than a line edit holds by default (32,767).
      for (std::size_t i = 1 + (pick(2) ? pick(4) : pick(20) ? pick(3000) : 32760 + pick(10000));
           i > 0; --i)
        text.push_back(static_cast<char16_t>(u'0' + pick(10)));
      break;
    case 2:
      text = test::u16(edges[pick(std::size(edges))]);
      break;
    default:  // digits with a digit of another script or a sign among them
      text = test::u16(std::to_string(pick(400)));
      text.insert(pick(text.size() + 1), 1, u"\u0661\uFF15-+.\u00A0"[pick(6)]);
  }
  for (std::size_t i = pick(3); i > 0; --i) text.insert(0, 1, blanks[pick(std::size(blanks) - 1)]);
  for (std::size_t i = pick(3); i > 0; --i) text.push_back(blanks[pick(std::size(blanks) - 1)]);
  return text;
}

#ifdef _WIN32
// Wine (not Windows) announces itself through ntdll.
bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}
#endif

constexpr int kClicks = 3000;
// Wine's edit control faults in gdi32 after some 2,000 texts, dozens of them
// 40,000 characters long (Windows' does not): under Wine the first 500 of
// the same sequence.
constexpr int kClicksUnderWine = 500;

TEST(ThresholdWindowFuzz, EveryClickEndsInOneOutcome) {
  constexpr std::uint64_t kSeed = 20260601;
#ifdef _WIN32
  const int clicks = underWine() ? kClicksUnderWine : kClicks;
#else
  const int clicks = kClicks;
#endif
  std::mt19937_64 rng(kSeed);
  FormHarness h;
  h.mountTyped("/t", dir("t"));
  TForm1& f = h.create();
  int counts[4] = {0, 0, 0, 0};
  for (int i = 0; i < clicks; ++i) {
    const std::u16string typed = randomText(rng);
    f.EditFILE_NAME_LENGTH_SETTING->setText(typed);
    // The outcome follows from what was typed: the box must hold all of it.
    std::size_t first = 0, last = typed.size();
    while (first < last && typed[first] <= 32) ++first;
    while (last > first && typed[last - 1] <= 32) --last;
    const std::u16string trimmed = typed.substr(first, last - first);
    bool digitsOnly = true;
    for (const char16_t c : trimmed) digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
    std::u16string significant = trimmed;
    while (significant.size() > 1 && significant.front() == u'0') significant.erase(0, 1);
    const long long value =
        digitsOnly && !significant.empty() && significant.size() <= 10 ? std::stoll(utf8(significant)) : -1;
    const bool inInt = !trimmed.empty() && value >= 0 && value <= 2147483647;
    const std::int32_t before = iFILE_NAME_LENGTH;
    bCANCEL_SEARCH = true;
    h.seam.log.clear();
    f.ComboBoxSELECT_SEARCH_DIR->setText(test::u16(test::typedPath("/t")));
    f.ButtonFIND_FILE_NAME_LENGTH->click();

    std::vector<std::string> want;
    std::u16string boxAfter = typed;
    std::int32_t thresholdAfter = before;
    int outcome;
    if (!digitsOnly) {
      outcome = 0;
      want = {"message: \"" + utf8(trimmed) + "\" is not a valid number"};
      boxAfter = u"Try again";
    } else if (!inInt) {
      outcome = 1;
      want = {"error: ''" + utf8(trimmed) + "'' is not a valid integer value."};
    } else if (value < 1 || value > 255) {
      outcome = 2;
      want = {"message: \"" + utf8(trimmed) + "\" is not within 1-255"};
      boxAfter = u"Try again";
    } else {
      outcome = 3;
      thresholdAfter = static_cast<std::int32_t>(value);
      want = {"beep", "message: No Full File Names Greater than " + std::to_string(value) +
                          " Were Found"};
    }
    ++counts[outcome];
    if (h.seam.log != want || f.EditFILE_NAME_LENGTH_SETTING->text() != boxAfter ||
        iFILE_NAME_LENGTH != thresholdAfter || bCANCEL_SEARCH || iFOUND_COUNT != 0) {
      ADD_FAILURE() << "click #" << i << " (seed " << kSeed << ") typed "
                    << ::testing::PrintToString(typed) << ": log "
                    << ::testing::PrintToString(h.seam.log) << ", expected "
                    << ::testing::PrintToString(want) << "; box "
                    << utf8(f.EditFILE_NAME_LENGTH_SETTING->text()) << ", threshold "
                    << iFILE_NAME_LENGTH;
      break;
    }
  }
  std::cout << "[ fuzz     ] window, " << clicks << " clicks, seed " << kSeed
            << ": not a number " << counts[0] << ", not convertible " << counts[1]
            << ", out of range " << counts[2] << ", searched " << counts[3] << "\n";
  // Every outcome is met often: over 50 times in 3,000 clicks.
  for (const int n : counts) EXPECT_GT(n, clicks / 60);
}

}  // namespace
}  // namespace spanwick
