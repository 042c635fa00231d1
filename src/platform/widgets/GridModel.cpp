#include "platform/widgets/GridModel.h"

#include <climits>

namespace spanwick::widgets {

GridModel::GridModel(Host& host)
    : host_(host),
      cells_(kStartCols),
      heights_(kDefaultRowHeight, kGridLineWidth),
      colWidths_(kStartCols, kDefaultColWidth) {}

// --- Dimensions ---

void GridModel::setColCount(int count) {
  count = std::max(count, 1);
  if (count == colCount()) return;
  colWidths_.resize(static_cast<std::size_t>(count), kDefaultColWidth);
  cells_.setColumnCount(count);
  anchorCol_ = std::min(anchorCol_, count - 1);
  if (currentCol_ >= count) {
    const int target = std::max(count - 1, 0);
    bool canSelect = true;
    host_.selectCell(target, currentRow_, canSelect);
    // The handler may have changed the column count again.
    currentCol_ = std::min(target, colCount() - 1);
    anchorCol_ = currentCol_;
    anchorRow_ = currentRow_;
  }
  clampScroll();
  host_.changed();
}

void GridModel::setRowCount(int count) {
  count = std::max(count, int{kFixedRows});
  if (count == rowCount_) return;
  const int old = rowCount_;
  rowCount_ = count;
  if (count < old) {
    cells_.truncateRows(count);
    heights_.truncate(count);
    anchorRow_ = std::min(anchorRow_, count - 1);
    if (currentRow_ >= count) forceCurrentRow(count - 1);
    clampScroll();
  } else if (currentRow_ < kFixedRows && old <= kFixedRows) {
    // The grid had the heading row alone: the current cell comes back to
    // the first ordinary row.
    moveCurrent(currentCol_, kFixedRows, false);
  }
  // Rows appended below the view change nothing on screen but the
  // vertical bar, which the next frame brings up to date all the same.
  host_.changed();
}

void GridModel::forceCurrentRow(int row) {
  bool canSelect = true;
  host_.selectCell(currentCol_, row, canSelect);
  // The handler may have changed the row count again.
  currentRow_ = std::min(row, rowCount_ - 1);
  anchorCol_ = currentCol_;
  anchorRow_ = currentRow_;
  scrollToCurrent();
}

int GridModel::colWidth(int col) const {
  if (col < 0 || col >= colCount()) return 0;
  return colWidths_[static_cast<std::size_t>(col)];
}

void GridModel::setColWidth(int col, int width) {
  if (col < 0 || col >= colCount() || colWidths_[static_cast<std::size_t>(col)] == width) return;
  colWidths_[static_cast<std::size_t>(col)] = width;
  clampScroll();
  host_.changed();
}

int GridModel::rowHeight(int row) const {
  if (row < 0 || row >= rowCount_) return 0;
  return heights_.height(row);
}

void GridModel::setRowHeight(int row, int height) {
  if (row < 0 || row >= rowCount_) return;
  if (!heights_.set(row, height)) return;
  clampScroll();
  host_.changed();
}

void GridModel::setDefaultRowHeight(int height) {
  if (!heights_.setDefaultHeight(height)) return;
  clampScroll();
  host_.changed();
}

// --- Cells ---

void GridModel::setCell(int col, int row, std::u16string_view text) {
  if (row >= rowCount_) return;
  if (cells_.setText(col, row, text)) cellChanged(row);
}

void GridModel::setCellNumber(int col, int row, std::int64_t value) {
  if (row >= rowCount_) return;
  if (cells_.setNumber(col, row, value)) cellChanged(row);
}

void GridModel::setCellPath(int col, int row, std::string_view directoryPrefix, std::uint64_t directoryKey,
                            std::string_view name) {
  if (row >= rowCount_) return;
  if (cells_.setPath(col, row, directoryPrefix, directoryKey, name)) cellChanged(row);
}

void GridModel::clearRows(int firstRow) {
  firstRow = std::max(firstRow, 0);
  if (firstRow >= rowCount_) return;
  cells_.truncateRows(firstRow);
  heights_.truncate(firstRow);
  changedFirstRow_ = changedFirstRow_ < 0 ? firstRow : std::min(changedFirstRow_, firstRow);
  changedLastRow_ = rowCount_ - 1;
  clampScroll();
  host_.changed();
}

void GridModel::cellChanged(int row) {
  changedFirstRow_ = changedFirstRow_ < 0 ? row : std::min(changedFirstRow_, row);
  changedLastRow_ = std::max(changedLastRow_, row);
  if (row >= kFixedRows && row < topRow_) return;  // above the view
  if (row < kFixedRows || cellRect(kFixedCols, row).Top < host_.viewHeight()) host_.changed();
}

void GridModel::takeChangedRows(int& first, int& last) {
  first = changedFirstRow_;
  last = changedLastRow_;
  if (first < 0) last = -2;
  changedFirstRow_ = -1;
  changedLastRow_ = -1;
}

// --- Current cell and selection ---

void GridModel::setCol(int col) {
  if (col == currentCol_ || !isOrdinary(col, std::max(currentRow_, int{kFixedRows}))) return;
  moveCurrent(col, currentRow_, false);
}

void GridModel::setRow(int row) {
  if (row == currentRow_ || !isOrdinary(std::max(currentCol_, int{kFixedCols}), row)) return;
  moveCurrent(currentCol_, row, false);
}

bool GridModel::moveCurrent(int col, int row, bool extend) {
  if (col == currentCol_ && row == currentRow_) {
    if (!extend && (anchorCol_ != currentCol_ || anchorRow_ != currentRow_)) {
      anchorCol_ = currentCol_;
      anchorRow_ = currentRow_;
      host_.changed();
    }
    return false;
  }
  bool canSelect = true;
  host_.selectCell(col, row, canSelect);
  // The handler may have changed the grid under the target.
  if (!canSelect || col >= colCount() || row >= rowCount_) return false;
  currentCol_ = col;
  currentRow_ = row;
  if (!extend) {
    anchorCol_ = col;
    anchorRow_ = row;
  }
  scrollToCurrent();
  host_.changed();
  return true;
}

TGridRect GridModel::selection() const {
  if (!isOrdinary(currentCol_, currentRow_)) return TGridRect{0, 0, -1, -1};
  if (!isOrdinary(anchorCol_, anchorRow_)) return TGridRect{currentCol_, currentRow_, currentCol_, currentRow_};
  return TGridRect{std::min(anchorCol_, currentCol_), std::min(anchorRow_, currentRow_),
                   std::max(anchorCol_, currentCol_), std::max(anchorRow_, currentRow_)};
}

bool GridModel::isCellSelected(int col, int row) const {
  if (!isOrdinary(col, row)) return false;
  const TGridRect range = selection();
  return col >= range.Left && col <= range.Right && row >= range.Top && row <= range.Bottom;
}

void GridModel::setSelection(const TGridRect& range) {
  if (colCount() <= kFixedCols || rowCount_ <= kFixedRows) return;
  const auto clampCol = [this](int col) { return std::clamp(col, int{kFixedCols}, colCount() - 1); };
  const auto clampRow = [this](int row) { return std::clamp(row, int{kFixedRows}, rowCount_ - 1); };
  const int col = clampCol(range.Left);
  const int row = clampRow(range.Top);
  moveCurrent(col, row, false);
  // Refused, or the handler changed the grid under the target.
  if (currentCol_ != col || currentRow_ != row || colCount() <= kFixedCols || rowCount_ <= kFixedRows) return;
  const int anchorCol = clampCol(range.Right);
  const int anchorRow = clampRow(range.Bottom);
  if (anchorCol == anchorCol_ && anchorRow == anchorRow_) return;
  anchorCol_ = anchorCol;
  anchorRow_ = anchorRow;
  host_.changed();
}

GridModel::Look GridModel::look(int col, int row, bool focused) const {
  if (isFixed(col, row)) return Look::Fixed;
  if (isCellSelected(col, row) && !(focused && isCurrent(col, row))) return Look::Highlighted;
  return Look::Plain;
}

// --- Input ---

bool GridModel::press(int x, int y, bool extend) {
  int col = 0;
  int row = 0;
  if (!cellAt(x, y, col, row) || isFixed(col, row)) return false;
  dragging_ = true;
  moveCurrent(col, row, extend);
  return true;
}

void GridModel::drag(int x, int y) {
  if (!dragging_) return;
  int col = 0;
  int row = 0;
  if (!cellAt(x, y, col, row) || isFixed(col, row)) return;
  if (!isCurrent(col, row)) moveCurrent(col, row, true);
}

void GridModel::rightPress(int x, int y) {
  int col = 0;
  int row = 0;
  if (!cellAt(x, y, col, row) || isFixed(col, row) || isCellSelected(col, row)) return;
  moveCurrent(col, row, false);
}

void GridModel::key(Key key, bool extend, bool toCorner) {
  int col = currentCol_;
  int row = currentRow_;
  switch (key) {
    case Key::Up: --row; break;
    case Key::Down: ++row; break;
    case Key::Left: --col; break;
    case Key::Right: ++col; break;
    case Key::PageUp: row -= visibleRowCount(); break;
    case Key::PageDown: row += visibleRowCount(); break;
    case Key::Home:
      col = kFixedCols;
      if (toCorner) row = kFixedRows;
      break;
    case Key::End:
      col = colCount() - 1;
      if (toCorner) row = rowCount_ - 1;
      break;
  }
  if (colCount() <= kFixedCols || rowCount_ <= kFixedRows) return;
  col = std::clamp(col, int{kFixedCols}, colCount() - 1);
  row = std::clamp(row, int{kFixedRows}, rowCount_ - 1);
  moveCurrent(col, row, extend);
}

// --- Layout and scrolling ---

int GridModel::colExtent(int col) const {
  const int width = colWidths_[static_cast<std::size_t>(col)];
  return width > 0 ? width + kGridLineWidth : 0;
}

int GridModel::widestFittingColWidth(int col) const {
  int others = 0;
  for (int c = 0; c < colCount(); ++c)
    if (c != col) others += colExtent(c);
  return host_.viewWidthBesideVerticalBar() - others - kGridLineWidth;
}

int GridModel::fixedWidth() const {
  int width = 0;
  for (int col = 0; col < std::min(int{kFixedCols}, colCount()); ++col) width += colExtent(col);
  return width;
}

int GridModel::fixedHeight() const { return static_cast<int>(heights_.position(kFixedRows)); }

int GridModel::scrollWidth() const {
  int width = 0;
  for (int col = kFixedCols; col < colCount(); ++col) width += colExtent(col);
  return width;
}

int GridModel::colOffset(int col) const {
  int offset = 0;
  for (int c = kFixedCols; c < col; ++c) offset += colExtent(c);
  return offset;
}

int GridModel::maxTopRow() const {
  if (rowCount_ <= kFixedRows) return kFixedRows;
  return heights_.firstRowFitting(kFixedRows, rowCount_ - 1, availableHeight());
}

int GridModel::visibleRowCount() const {
  if (rowCount_ <= kFixedRows) return 1;
  const std::int64_t limit = heights_.position(topRow_) + availableHeight();
  const int last = heights_.rowAtOffset(limit, topRow_, rowCount_ - 1);
  return std::max(1, last - topRow_);
}

TRect GridModel::cellRect(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount() || row >= rowCount_) return {};
  int left = 0;
  if (col < kFixedCols) {
    for (int c = 0; c < col; ++c) left += colExtent(c);
  } else {
    left = fixedWidth() + colOffset(col) - leftOffset_;
  }
  const std::int64_t top = row < kFixedRows
                               ? heights_.position(row)
                               : fixedHeight() + heights_.position(row) - heights_.position(topRow_);
  const auto clampedTop = static_cast<std::int32_t>(std::clamp<std::int64_t>(top, INT_MIN / 2, INT_MAX / 2));
  return TRect{left, clampedTop, left + std::max(colWidth(col), 0), clampedTop + heights_.height(row)};
}

bool GridModel::cellAt(int x, int y, int& col, int& row) const {
  if (x < 0 || y < 0) return false;
  int foundCol = -1;
  if (x < fixedWidth()) {
    int right = 0;
    for (int c = 0; c < kFixedCols && foundCol < 0; ++c) {
      right += colExtent(c);
      if (x < right) foundCol = c;
    }
  } else {
    const int offset = x - fixedWidth() + leftOffset_;
    int right = 0;
    for (int c = kFixedCols; c < colCount() && foundCol < 0; ++c) {
      right += colExtent(c);
      if (offset < right) foundCol = c;
    }
  }
  if (foundCol < 0) return false;
  int foundRow = -1;
  if (y < fixedHeight()) {
    foundRow = heights_.rowAtOffset(y, 0, kFixedRows - 1);
  } else {
    const std::int64_t offset = y - fixedHeight() + heights_.position(topRow_);
    foundRow = heights_.rowAtOffset(offset, topRow_, rowCount_ - 1);
  }
  if (foundRow < 0 || foundRow >= rowCount_) return false;
  col = foundCol;
  row = foundRow;
  return true;
}

void GridModel::scrollToCurrent() {
  const int row = currentRow_;
  if (row >= kFixedRows && row < rowCount_) {
    if (row < topRow_) {
      topRow_ = row;
    } else if (heights_.position(row + 1) - heights_.position(topRow_) > availableHeight()) {
      topRow_ = heights_.firstRowFitting(topRow_, row, availableHeight());
    }
  }
  const int col = currentCol_;
  if (col >= kFixedCols && col < colCount()) {
    const int left = colOffset(col);
    const int right = left + std::max(colWidth(col), 0);
    if (left < leftOffset_) {
      leftOffset_ = left;
    } else if (right > leftOffset_ + availableWidth()) {
      leftOffset_ = std::max(0, std::min(left, right - availableWidth()));
    }
  }
}

void GridModel::clampScroll() {
  topRow_ = std::clamp(topRow_, int{kFixedRows}, std::max(int{kFixedRows}, maxTopRow()));
  leftOffset_ = std::clamp(leftOffset_, 0, maxLeftOffset());
}

void GridModel::scrollTo(int top, int left) {
  const int oldTop = topRow_;
  const int oldLeft = leftOffset_;
  topRow_ = top;
  leftOffset_ = left;
  clampScroll();
  if (topRow_ != oldTop || leftOffset_ != oldLeft) host_.changed();
}

GridModel::ScrollBar GridModel::verticalBar() const {
  return ScrollBar{std::max(0, maxTopRow() - kFixedRows), visibleRowCount(), topRow_ - kFixedRows};
}

GridModel::ScrollBar GridModel::horizontalBar() const {
  return ScrollBar{maxLeftOffset(), std::max(1, availableWidth()), leftOffset_};
}

}  // namespace spanwick::widgets
