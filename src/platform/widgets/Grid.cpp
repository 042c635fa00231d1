// The string grid handle: what reaches the grid's model is the same for
// every backend. Lengths pass through toModelLength/toLayoutLength, which
// each backend defines with model() (qt/Grid.cpp, win32/Grid.cpp).

#include "platform/widgets/Grid.h"

#include "platform/widgets/Application.h"

namespace spanwick::widgets {

int TStringGrid::colCount() const { return model().colCount(); }
void TStringGrid::setColCount(int count) { model().setColCount(count); }
int TStringGrid::rowCount() const { return model().rowCount(); }
void TStringGrid::setRowCount(int count) { model().setRowCount(count); }

std::u16string TStringGrid::cell(int col, int row) const { return model().cell(col, row); }
void TStringGrid::setCell(int col, int row, const std::u16string& text) { model().setCell(col, row, text); }
void TStringGrid::setCellNumber(int col, int row, std::int64_t value) { model().setCellNumber(col, row, value); }

void TStringGrid::setCellPath(int col, int row, std::string_view directoryPrefix, std::uint64_t directoryKey,
                              std::string_view name) {
  model().setCellPath(col, row, directoryPrefix, directoryKey, name);
}

std::string TStringGrid::cellBytes(int col, int row) const { return model().cellBytes(col, row); }
void TStringGrid::appendCellBytes(int col, int row, std::string& out) const {
  model().appendCellBytes(col, row, out);
}
void TStringGrid::clearRows(int firstRow) { model().clearRows(firstRow); }

int TStringGrid::col() const { return model().col(); }
void TStringGrid::setCol(int col) { model().setCol(col); }
int TStringGrid::row() const { return model().row(); }
void TStringGrid::setRow(int row) { model().setRow(row); }
TGridRect TStringGrid::selection() const { return model().selection(); }
void TStringGrid::setSelection(const TGridRect& range) { model().setSelection(range); }

int TStringGrid::colWidth(int col) const { return toLayoutLength(model().colWidth(col)); }
void TStringGrid::setColWidth(int col, int width) { model().setColWidth(col, toModelLength(width)); }

int TStringGrid::widestFittingColWidth(int col) const {
  // Rounded down: a layout width rounded to nearest on the way to the
  // model may come out a pixel over the room.
  const int room = model().widestFittingColWidth(col);
  int width = toLayoutLength(room);
  while (toModelLength(width) > room) --width;
  return width;
}
int TStringGrid::rowHeight(int row) const { return toLayoutLength(model().rowHeight(row)); }
void TStringGrid::setRowHeight(int row, int height) { model().setRowHeight(row, toModelLength(height)); }

std::size_t TStringGrid::storageBytes() const { return model().storageBytes(); }

void TStringGrid::selectCell(int col, int row, bool& canSelect) {
  if (onSelectCell) Application::guarded([&] { onSelectCell(this, col, row, canSelect); });
}

void TStringGrid::drawCell(int col, int row, const TRect& rect) {
  if (onDrawCell) Application::guarded([&] { onDrawCell(this, col, row, rect); });
}

}  // namespace spanwick::widgets
