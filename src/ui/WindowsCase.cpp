#include "ui/WindowsCase.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "ui/Utf8.h"

namespace spanwick::ui {
namespace {

struct UpperRun {
  char32_t first;
  char32_t last;
  std::int32_t stride;  // every stride-th code point from first to last
  std::int32_t delta;   // added to it
};

constexpr UpperRun kUpperRuns[] = {
#include "ui/UpperCaseTable.inc"
};

}  // namespace

char32_t windowsUpperCase(char32_t c) {
  const auto* end = std::end(kUpperRuns);
  const auto* run = std::upper_bound(std::begin(kUpperRuns), end, c,
                                     [](char32_t x, const UpperRun& r) { return x < r.first; });
  if (run == std::begin(kUpperRuns)) return c;
  --run;
  if (c > run->last || (c - run->first) % static_cast<char32_t>(run->stride) != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

std::string windowsCaseKey(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  forEachCharacter(name, /*wtf8=*/true, [&key, name](std::size_t at, std::size_t bytes, char32_t c) {
    if (c == kIllFormed)
      key.append(name.substr(at, bytes));
    else
      appendUtf8(key, windowsUpperCase(c));
  });
  return key;
}

}  // namespace spanwick::ui
