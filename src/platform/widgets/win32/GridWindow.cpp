// Placeholder bodies so that the interface builds; the grid follows.
#include "platform/widgets/win32/GridWindow.h"

#include "platform/widgets/win32/GdiCanvas.h"

namespace spanwick::widgets::win32 {

GridWindow::GridWindow(HWND parent)
    : cells_(5), heights_(kDefaultRowHeight, kGridLineWidth), colWidths_(5, kDefaultColWidth),
      rowCount_(5), currentCol_(1), currentRow_(1), anchorCol_(1), anchorRow_(1) {
  (void)parent;
}
GridWindow::~GridWindow() = default;

void GridWindow::setColCount(int count) { colWidths_.resize(count < 1 ? 1 : count, kDefaultColWidth); }
void GridWindow::setRowCount(int count) { rowCount_ = count < 1 ? 1 : count; }
std::u16string GridWindow::cell(int col, int row) const { return cells_.text(col, row); }
void GridWindow::setCell(int col, int row, const std::u16string& text) { cells_.setText(col, row, text); }
void GridWindow::setCellNumber(int col, int row, std::int64_t value) { cells_.setNumber(col, row, value); }
void GridWindow::setCellPath(int col, int row, std::string_view prefix, std::uint64_t key,
                             std::string_view name) {
  cells_.setPath(col, row, prefix, key, name);
}
std::string GridWindow::cellBytes(int col, int row) const { return cells_.bytes(col, row); }
void GridWindow::clearRows(int firstRow) { cells_.truncateRows(firstRow); }
void GridWindow::setCol(int col) { currentCol_ = col; }
void GridWindow::setRow(int row) { currentRow_ = row; }
TRect GridWindow::selection() const { return TRect{currentCol_, currentRow_, currentCol_, currentRow_}; }
bool GridWindow::isCellSelected(int col, int row) const { return col == currentCol_ && row == currentRow_; }
int GridWindow::colWidth(int col) const { return colWidths_.at(col); }
void GridWindow::setColWidth(int col, int width) { colWidths_.at(col) = width; }
int GridWindow::rowHeight(int row) const { return heights_.height(row); }
void GridWindow::setRowHeight(int row, int height) { heights_.set(row, height); }
int GridWindow::visibleRowCount() const { return 1; }
TRect GridWindow::cellRect(int, int) const { return {}; }
bool GridWindow::cellAt(int, int, int&, int&) const { return false; }
TCanvas* GridWindow::canvas() { return nullptr; }
TColour GridWindow::cellBackground(int, int) const { return {}; }
TColour GridWindow::cellTextColour(int, int) const { return {}; }
void GridWindow::setFont(HFONT font) { font_ = font; }
std::u16string GridWindow::selectedRowsText() const { return {}; }
bool GridWindow::copySelection() const { return false; }
void GridWindow::flushFrame() {}

}  // namespace spanwick::widgets::win32
