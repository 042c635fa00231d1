#include "ui/ResultsGridLayout.h"

#include <algorithm>

namespace spanwick::ui {

namespace {
constexpr int kPathColumnMarginAtCreation = 130;
constexpr int kPathColumnMarginAfterResize = 157;
}  // namespace

int gridRowCount(int gridHeightPixels, int count) {
  return std::max(gridHeightPixels / kGridRowHeight, count + 1);
}

int pathColumnWidthAtCreation(int gridWidthPixels) {
  return gridWidthPixels - kPathColumnMarginAtCreation;
}

int pathColumnWidthAfterResize(int gridWidthPixels, int widestFitting) {
  return std::min(gridWidthPixels - kPathColumnMarginAfterResize, widestFitting);
}

std::string_view containingDirectory(std::string_view path) {
#ifdef _WIN32
  // A colon ends a drive prefix ("C:report.txt" is held by "C:").
  constexpr std::string_view kDelimiters = "\\:";
#else
  constexpr std::string_view kDelimiters = "/";
#endif
  const char separator = kDelimiters.front();
  const auto last = path.find_last_of(kDelimiters);
  if (last == std::string_view::npos) return {};
  // Counted from 1, as the length of the kept text: keep the separator only
  // when it is the root or follows another delimiter.
  std::size_t keep = last + 1;
  if (keep > 1 && path[last] == separator &&
      kDelimiters.find(path[last - 1]) == std::string_view::npos)
    --keep;
  return path.substr(0, keep);
}

}  // namespace spanwick::ui
