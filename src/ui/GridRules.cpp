#include "ui/GridRules.h"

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

int pathColumnWidthAfterResize(int gridWidthPixels) {
  return gridWidthPixels - kPathColumnMarginAfterResize;
}

std::string_view containingDirectory(std::string_view path) {
  const auto last = path.rfind('/');
  if (last == std::string_view::npos) return {};
  // Counted from 1, as the length of the kept text: keep the delimiter only
  // when it is the root or follows another delimiter.
  std::size_t keep = last + 1;
  if (keep > 1 && path[last - 1] != '/') --keep;
  return path.substr(0, keep);
}

}  // namespace spanwick::ui
