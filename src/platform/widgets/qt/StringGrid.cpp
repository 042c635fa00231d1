#include "platform/widgets/qt/StringGrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <climits>

namespace spanwick::widgets::qt {

namespace {

std::u16string_view utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

QString toQString(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// --- Accessibility: the grid as a table whose rows are the grid's rows below
// the heading row, whose column headers are the heading row's cells, and
// whose children are all cells, row by row, heading row first. ---

class GridAccessible;

class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  GridCellAccessible(TStringGrid* grid, int col, int row) : grid_(grid), col_(col), row_(row) {}

  bool isValid() const override {
    return grid_ && col_ < grid_->colCount() && row_ < grid_->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return grid_ ? grid_->window()->windowHandle() : nullptr;
  }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return grid_ ? QAccessible::queryAccessibleInterface(grid_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name || t == QAccessible::Value) return grid_->cell(col_, row_);
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = grid_->cellRect(col_, row_);
    return QRect(grid_->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override {
    return row_ < TStringGrid::kFixedRows ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    const QRect visible = grid_->viewport()->rect();
    if (!visible.intersects(grid_->cellRect(col_, row_)) || !grid_->isVisible()) {
      state.invisible = true;
      state.offscreen = true;
    }
    if (row_ < TStringGrid::kFixedRows) return state;
    state.selectable = true;
    state.focusable = true;
    state.selected = grid_->isCellSelected(col_, row_);
    const bool current = grid_->col() == col_ && grid_->row() == row_;
    state.active = current;
    state.focused = current && grid_->hasFocus();
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface && row_ >= TStringGrid::kFixedRows) {
      return static_cast<QAccessibleTableCellInterface*>(this);
    }
    return nullptr;
  }

  bool isSelected() const override { return isValid() && grid_->isCellSelected(col_, row_); }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return col_; }
  int rowIndex() const override { return row_ - TStringGrid::kFixedRows; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  int col() const { return col_; }
  int row() const { return row_; }
  const TStringGrid* grid() const { return grid_.data(); }

 private:
  QPointer<TStringGrid> grid_;
  int col_;
  int row_;
};

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  static constexpr qsizetype kMaxListedCells = 10000;

  explicit GridAccessible(TStringGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
  ~GridAccessible() override { forgetCells(0); }

  TStringGrid* grid() const { return static_cast<TStringGrid*>(widget()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  int childCount() const override { return grid()->rowCount() * grid()->colCount(); }
  QAccessibleInterface* child(int index) const override {
    const int cols = grid()->colCount();
    if (index < 0 || index >= childCount()) return nullptr;
    return cellInterface(index % cols, index / cols);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* cell = dynamic_cast<const GridCellAccessible*>(child);
    if (cell == nullptr || cell->grid() != grid() || !cell->isValid()) return -1;
    return cell->row() * grid()->colCount() + cell->col();
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    int col = 0;
    int row = 0;
    const QPoint local = grid()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!grid()->viewport()->rect().contains(local) || !grid()->cellAt(local, col, row)) {
      return nullptr;
    }
    return cellInterface(col, row);
  }
  QAccessibleInterface* focusChild() const override {
    if (!grid()->hasFocus()) return nullptr;
    return cellInterface(grid()->col(), grid()->row());
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    const int gridRow = row + TStringGrid::kFixedRows;
    if (row < 0 || column < 0 || gridRow >= grid()->rowCount() || column >= grid()->colCount()) {
      return nullptr;
    }
    return cellInterface(column, gridRow);
  }
  int selectedCellCount() const override {
    const QRect range = grid()->selection();
    return range.width() * range.height();
  }
  // A range may span a million rows: the list stops at kMaxListedCells, as
  // no reader reads further and each cell listed is an object kept alive.
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    const QRect range = grid()->selection();
    for (int row = range.top(); row <= range.bottom(); ++row) {
      for (int col = range.left(); col <= range.right(); ++col) {
        if (cells.size() == kMaxListedCells) return cells;
        cells.append(cellInterface(col, row));
      }
    }
    return cells;
  }
  QString columnDescription(int column) const override { return grid()->cell(column, 0); }
  QString rowDescription(int) const override { return {}; }
  // The grid selects ranges of cells, never whole rows or columns.
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  int columnCount() const override { return grid()->colCount(); }
  int rowCount() const override { return grid()->rowCount() - TStringGrid::kFixedRows; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }

  void modelChange(QAccessibleTableModelChangeEvent* event) override {
    switch (event->modelChangeType()) {
      case QAccessibleTableModelChangeEvent::RowsRemoved:
      case QAccessibleTableModelChangeEvent::ColumnsRemoved:
      case QAccessibleTableModelChangeEvent::ColumnsInserted:
      case QAccessibleTableModelChangeEvent::ModelReset:
        forgetCells(grid()->colCount() * grid()->rowCount());
        break;
      case QAccessibleTableModelChangeEvent::DataChanged:
      case QAccessibleTableModelChangeEvent::RowsInserted:
        break;
    }
  }

  QAccessibleInterface* cellInterface(int col, int row) const {
    const int index = row * grid()->colCount() + col;
    if (const auto found = cells_.constFind(index); found != cells_.cend()) {
      const auto* cell = dynamic_cast<GridCellAccessible*>(QAccessible::accessibleInterface(found.value()));
      if (cell != nullptr && cell->col() == col && cell->row() == row) {
        return QAccessible::accessibleInterface(found.value());
      }
    }
    auto* cell = new GridCellAccessible(grid(), col, row);
    cells_.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }

 private:
  // Deletes the cell interfaces handed out for child indexes at or after
  // `firstIndex` (all of them for 0).
  void forgetCells(int firstIndex) {
    for (auto it = cells_.begin(); it != cells_.end();) {
      if (it.key() >= firstIndex) {
        QAccessible::deleteAccessibleInterface(it.value());
        it = cells_.erase(it);
      } else {
        ++it;
      }
    }
  }

  mutable QHash<int, QAccessible::Id> cells_;
};

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const {
  auto* table = grid_ ? static_cast<GridAccessible*>(parent()) : nullptr;
  if (table == nullptr) return {};
  return {table->cellInterface(col_, 0)};
}

QAccessibleInterface* gridAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(TStringGrid::staticMetaObject.className())) {
    if (auto* grid = qobject_cast<TStringGrid*>(object)) return new GridAccessible(grid);
  }
  return nullptr;
}

}  // namespace

// --- TStringGrid ---

TStringGrid::TStringGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      cells_(5),
      heights_(kDefaultRowHeight, kGridLineWidth),
      colWidths_(5, kDefaultColWidth),
      rowCount_(5),
      current_(kFixedCols, kFixedRows),
      anchor_(current_),
      announcedRowCount_(rowCount_),
      announcedCurrent_(current_) {
  static const bool factoryInstalled = (QAccessible::installFactory(gridAccessibleFactory), true);
  (void)factoryInstalled;

  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  horizontalScrollBar()->setSingleStep(kDefaultColWidth / 4);
  verticalScrollBar()->setSingleStep(1);

  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, &TStringGrid::publishFrame);
}

TStringGrid::~TStringGrid() = default;

// --- Dimensions ---

void TStringGrid::setColCount(int count) {
  count = std::max(count, 1);
  if (count == colCount()) return;
  colWidths_.resize(static_cast<std::size_t>(count), kDefaultColWidth);
  cells_.setColumnCount(count);
  anchor_.setX(std::min(anchor_.x(), count - 1));
  if (current_.x() >= count) {
    const int target = std::max(count - 1, 0);
    bool canSelect = true;
    if (onSelectCell) onSelectCell(target, current_.y(), canSelect);
    current_.setX(std::min(target, colCount() - 1));
    anchor_ = current_;
  }
  clampScroll();
  scheduleFrame();
}

void TStringGrid::setRowCount(int count) {
  count = std::max(count, kFixedRows);
  if (count == rowCount_) return;
  const int old = rowCount_;
  rowCount_ = count;
  if (count < old) {
    cells_.truncateRows(count);
    heights_.truncate(count);
    anchor_.setY(std::min(anchor_.y(), count - 1));
    if (current_.y() >= count) forceCurrentRow(count - 1);
    clampScroll();
    scheduleFrame();
  } else {
    if (current_.y() < kFixedRows && old <= kFixedRows) {
      // The grid had the heading row alone: the current cell comes back to
      // the first ordinary row.
      moveCurrent(current_.x(), kFixedRows, false);
    }
    scheduleFrame();
  }
}

void TStringGrid::forceCurrentRow(int row) {
  bool canSelect = true;
  if (onSelectCell) onSelectCell(current_.x(), row, canSelect);
  // The handler may have changed the row count again.
  current_.setY(std::min(row, rowCount_ - 1));
  anchor_ = current_;
  scrollToCurrent();
}

int TStringGrid::colWidth(int col) const {
  if (col < 0 || col >= colCount()) return 0;
  return colWidths_[static_cast<std::size_t>(col)];
}

void TStringGrid::setColWidth(int col, int width) {
  if (col < 0 || col >= colCount() || colWidths_[static_cast<std::size_t>(col)] == width) return;
  colWidths_[static_cast<std::size_t>(col)] = width;
  clampScroll();
  scheduleFrame();
}

int TStringGrid::rowHeight(int row) const {
  if (row < 0 || row >= rowCount_) return 0;
  return heights_.height(row);
}

void TStringGrid::setRowHeight(int row, int height) {
  if (row < 0 || row >= rowCount_) return;
  if (!heights_.set(row, height)) return;
  clampScroll();
  scheduleFrame();
}

// --- Cells ---

QString TStringGrid::cell(int col, int row) const { return toQString(cells_.text(col, row)); }

std::string TStringGrid::cellBytes(int col, int row) const { return cells_.bytes(col, row); }

void TStringGrid::setCell(int col, int row, const QString& text) {
  if (row >= rowCount_) return;
  if (cells_.setText(col, row, utf16(text))) cellChanged(row);
}

void TStringGrid::setCellNumber(int col, int row, qint64 value) {
  if (row >= rowCount_) return;
  if (cells_.setNumber(col, row, value)) cellChanged(row);
}

void TStringGrid::setCellPath(int col, int row, std::string_view directoryPrefix,
                              std::uint64_t directoryKey, std::string_view name) {
  if (row >= rowCount_) return;
  if (cells_.setPath(col, row, directoryPrefix, directoryKey, name)) cellChanged(row);
}

void TStringGrid::clearRows(int firstRow) {
  firstRow = std::max(firstRow, 0);
  if (firstRow >= rowCount_) return;
  cells_.truncateRows(firstRow);
  heights_.truncate(firstRow);
  changedFirstRow_ = changedFirstRow_ < 0 ? firstRow : std::min(changedFirstRow_, firstRow);
  changedLastRow_ = rowCount_ - 1;
  clampScroll();
  scheduleFrame();
}

void TStringGrid::cellChanged(int row) {
  changedFirstRow_ = changedFirstRow_ < 0 ? row : std::min(changedFirstRow_, row);
  changedLastRow_ = std::max(changedLastRow_, row);
  if (row >= kFixedRows && row < topRow_) return;  // above the view
  if (row < kFixedRows || cellRect(kFixedCols, row).top() < viewport()->height()) scheduleFrame();
}

// --- Current cell and selection ---

bool TStringGrid::isOrdinary(int col, int row) const {
  return col >= kFixedCols && row >= kFixedRows && col < colCount() && row < rowCount_;
}

void TStringGrid::setCol(int col) {
  if (col == current_.x() || !isOrdinary(col, std::max(current_.y(), int{kFixedRows}))) return;
  moveCurrent(col, current_.y(), false);
}

void TStringGrid::setRow(int row) {
  if (row == current_.y() || !isOrdinary(std::max(current_.x(), int{kFixedCols}), row)) return;
  moveCurrent(current_.x(), row, false);
}

bool TStringGrid::moveCurrent(int col, int row, bool extend) {
  if (col == current_.x() && row == current_.y()) {
    if (!extend && anchor_ != current_) {
      anchor_ = current_;
      scheduleFrame();
    }
    return false;
  }
  bool canSelect = true;
  if (onSelectCell) onSelectCell(col, row, canSelect);
  // The handler may have changed the grid under the target.
  if (!canSelect || col >= colCount() || row >= rowCount_) return false;
  current_ = QPoint(col, row);
  if (!extend) anchor_ = current_;
  scrollToCurrent();
  scheduleFrame();
  return true;
}

void TStringGrid::setSelection(const QRect& range) {
  if (colCount() <= kFixedCols || rowCount_ <= kFixedRows) return;
  const auto inside = [this](int col, int row) {
    return QPoint(std::clamp(col, int{kFixedCols}, colCount() - 1),
                  std::clamp(row, int{kFixedRows}, rowCount_ - 1));
  };
  const QPoint corner = inside(range.left(), range.top());
  moveCurrent(corner.x(), corner.y(), false);
  if (current_ != corner) return;  // the handler refused the move
  anchor_ = inside(range.right(), range.bottom());
  scheduleFrame();
}

QRect TStringGrid::selection() const {
  if (!isOrdinary(current_.x(), current_.y()) || !isOrdinary(anchor_.x(), anchor_.y())) {
    return isOrdinary(current_.x(), current_.y()) ? QRect(current_, current_) : QRect();
  }
  // Not QRect::normalized(): a range one row high whose anchor is below
  // the current cell has a height of 0 to it, and stays upside down.
  return QRect(QPoint(std::min(anchor_.x(), current_.x()), std::min(anchor_.y(), current_.y())),
               QPoint(std::max(anchor_.x(), current_.x()), std::max(anchor_.y(), current_.y())));
}

bool TStringGrid::isCellSelected(int col, int row) const {
  return isOrdinary(col, row) && selection().contains(col, row);
}

// --- Geometry ---

int TStringGrid::colExtent(int col) const {
  const int width = colWidths_[static_cast<std::size_t>(col)];
  return width > 0 ? width + kGridLineWidth : 0;
}

int TStringGrid::fixedWidth() const {
  int width = 0;
  for (int col = 0; col < std::min(int{kFixedCols}, colCount()); ++col) width += colExtent(col);
  return width;
}

int TStringGrid::fixedHeight() const { return static_cast<int>(heights_.position(kFixedRows)); }

int TStringGrid::scrollWidth() const {
  int width = 0;
  for (int col = kFixedCols; col < colCount(); ++col) width += colExtent(col);
  return width;
}

int TStringGrid::colOffset(int col) const {
  int offset = 0;
  for (int c = kFixedCols; c < col; ++c) offset += colExtent(c);
  return offset;
}

int TStringGrid::availableWidth() const { return viewport()->width() - fixedWidth(); }

int TStringGrid::availableHeight() const { return viewport()->height() - fixedHeight(); }

int TStringGrid::maxTopRow() const {
  if (rowCount_ <= kFixedRows) return kFixedRows;
  return heights_.firstRowFitting(kFixedRows, rowCount_ - 1, availableHeight());
}

int TStringGrid::maxLeftOffset() const { return std::max(0, scrollWidth() - availableWidth()); }

int TStringGrid::visibleRowCount() const {
  if (rowCount_ <= kFixedRows) return 1;
  const std::int64_t limit = heights_.position(topRow_) + availableHeight();
  const int last = heights_.rowAtOffset(limit, topRow_, rowCount_ - 1);
  return std::max(1, last - topRow_);
}

QRect TStringGrid::cellRect(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount() || row >= rowCount_) return {};
  const int left = col < kFixedCols ? [&] {
    int x = 0;
    for (int c = 0; c < col; ++c) x += colExtent(c);
    return x;
  }()
                                    : fixedWidth() + colOffset(col) - leftOffset_;
  const std::int64_t top = row < kFixedRows ? heights_.position(row)
                                            : fixedHeight() + heights_.position(row) -
                                                  heights_.position(topRow_);
  const std::int64_t clampedTop = std::clamp<std::int64_t>(top, INT_MIN / 2, INT_MAX / 2);
  return QRect(left, static_cast<int>(clampedTop), std::max(colWidth(col), 0), heights_.height(row));
}

bool TStringGrid::cellAt(const QPoint& position, int& col, int& row) const {
  if (position.x() < 0 || position.y() < 0) return false;
  int foundCol = -1;
  if (position.x() < fixedWidth()) {
    int right = 0;
    for (int c = 0; c < kFixedCols && foundCol < 0; ++c) {
      right += colExtent(c);
      if (position.x() < right) foundCol = c;
    }
  } else {
    const int x = position.x() - fixedWidth() + leftOffset_;
    int right = 0;
    for (int c = kFixedCols; c < colCount() && foundCol < 0; ++c) {
      right += colExtent(c);
      if (x < right) foundCol = c;
    }
  }
  if (foundCol < 0) return false;
  int foundRow = -1;
  if (position.y() < fixedHeight()) {
    foundRow = heights_.rowAtOffset(position.y(), 0, kFixedRows - 1);
  } else {
    const std::int64_t offset = position.y() - fixedHeight() + heights_.position(topRow_);
    foundRow = heights_.rowAtOffset(offset, topRow_, rowCount_ - 1);
  }
  if (foundRow < 0 || foundRow >= rowCount_) return false;
  col = foundCol;
  row = foundRow;
  return true;
}

void TStringGrid::scrollToCurrent() {
  const int row = current_.y();
  if (row >= kFixedRows && row < rowCount_) {
    if (row < topRow_) {
      topRow_ = row;
    } else if (heights_.position(row + 1) - heights_.position(topRow_) > availableHeight()) {
      topRow_ = heights_.firstRowFitting(topRow_, row, availableHeight());
    }
  }
  const int col = current_.x();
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

void TStringGrid::clampScroll() {
  topRow_ = std::clamp(topRow_, int{kFixedRows}, std::max(int{kFixedRows}, maxTopRow()));
  leftOffset_ = std::clamp(leftOffset_, 0, maxLeftOffset());
}

// --- Frames ---

void TStringGrid::scheduleFrame() {
  if (framePending_) return;
  framePending_ = true;
  const qint64 since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : kFrameIntervalMs;
  frameTimer_.start(static_cast<int>(std::max<qint64>(0, kFrameIntervalMs - since)));
}

void TStringGrid::setScrollRange(QScrollBar& bar, int maximum) {
  // Every change of a range has the scroll area lay out its scroll bars
  // again and raise them, which repaints both in full and what lies under
  // them: during a search that was a second frame and most of the painting
  // of every frame. A range that stays above 0 shows or hides no bar, so
  // that change goes unannounced; the bar repaints itself all the same.
  const QSignalBlocker quiet(bar.maximum() > 0 && maximum > 0 ? &bar : nullptr);
  bar.setRange(0, maximum);
}

void TStringGrid::publishFrame() {
  framePending_ = false;
  sinceFrame_.start();
  ++frames_;
  clampScroll();
  publishing_ = true;
  QScrollBar* vertical = verticalScrollBar();
  setScrollRange(*vertical, std::max(0, maxTopRow() - kFixedRows));
  vertical->setPageStep(visibleRowCount());
  vertical->setValue(topRow_ - kFixedRows);
  QScrollBar* horizontal = horizontalScrollBar();
  setScrollRange(*horizontal, maxLeftOffset());
  horizontal->setPageStep(std::max(1, availableWidth()));
  horizontal->setValue(leftOffset_);
  publishing_ = false;
  // Painted in the next frame with whatever else changed (the spinner, a
  // label, the scroll bars): one frame for the window system, not two.
  viewport()->update();
  publishAccessibility();
}

void TStringGrid::publishAccessibility() {
  if (QAccessible::isActive()) {
    if (rowCount_ != announcedRowCount_) {
      const bool grew = rowCount_ > announcedRowCount_;
      QAccessibleTableModelChangeEvent event(this, grew ? QAccessibleTableModelChangeEvent::RowsInserted
                                                        : QAccessibleTableModelChangeEvent::RowsRemoved);
      event.setFirstRow(std::min(rowCount_, announcedRowCount_) - kFixedRows);
      event.setLastRow(std::max(rowCount_, announcedRowCount_) - kFixedRows - 1);
      QAccessible::updateAccessibility(&event);
    }
    const int firstChanged = std::max(changedFirstRow_, int{kFixedRows});
    const int lastChanged = std::min(changedLastRow_, rowCount_ - 1);
    if (changedFirstRow_ >= 0 && firstChanged <= lastChanged) {
      QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
      event.setFirstRow(firstChanged - kFixedRows);
      event.setLastRow(lastChanged - kFixedRows);
      QAccessible::updateAccessibility(&event);
    }
    if (current_ != announcedCurrent_ && hasFocus() && current_.y() < rowCount_) {
      QAccessibleEvent event(this, QAccessible::Focus);
      event.setChild(current_.y() * colCount() + current_.x());
      QAccessible::updateAccessibility(&event);
    }
  }
  announcedRowCount_ = rowCount_;
  announcedCurrent_ = current_;
  changedFirstRow_ = -1;
  changedLastRow_ = -1;
}

// --- Painting ---

QColor TStringGrid::cellBackground(int col, int row) const {
  if (isFixed(col, row)) return palette().color(QPalette::Button);
  const bool focusedCurrent = col == current_.x() && row == current_.y() && hasFocus();
  if (isCellSelected(col, row) && !focusedCurrent) return palette().color(QPalette::Highlight);
  return palette().color(QPalette::Base);
}

QColor TStringGrid::cellTextColor(int col, int row) const {
  if (isFixed(col, row)) return palette().color(QPalette::ButtonText);
  const bool focusedCurrent = col == current_.x() && row == current_.y() && hasFocus();
  if (isCellSelected(col, row) && !focusedCurrent) return palette().color(QPalette::HighlightedText);
  return palette().color(QPalette::Text);
}

void TStringGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = viewport()->rect();
  const QRect dirty = event->rect();
  painter.fillRect(dirty, palette().color(QPalette::Base));
  const int fixedRight = fixedWidth();
  const int fixedBottom = fixedHeight();
  const QColor lineColor = palette().color(QPalette::Mid);

  painter_ = &painter;
  const auto paintRow = [&](int row) {
    for (int col = 0; col < colCount(); ++col) {
      if (colExtent(col) == 0) continue;
      const QRect rect = cellRect(col, row);
      const QRect pane(QPoint(col < kFixedCols ? 0 : fixedRight, row < kFixedRows ? 0 : fixedBottom),
                       area.bottomRight());
      const QRect withLines = rect.adjusted(0, 0, kGridLineWidth, kGridLineWidth) & pane & dirty;
      if (withLines.isEmpty()) continue;
      painter.save();
      painter.setClipRect(withLines);
      painter.fillRect(QRect(rect.right() + 1, rect.top(), kGridLineWidth, rect.height() + kGridLineWidth),
                       lineColor);
      painter.fillRect(QRect(rect.left(), rect.bottom() + 1, rect.width(), kGridLineWidth), lineColor);
      painter.restore();
      const QRect clip = rect & pane & dirty;
      if (!clip.isEmpty()) paintCell(painter, col, row, rect, clip);
    }
  };
  for (int row = 0; row < std::min(int{kFixedRows}, rowCount_); ++row) paintRow(row);
  for (int row = topRow_; row < rowCount_; ++row) {
    if (cellRect(0, row).top() >= area.height()) break;
    paintRow(row);
  }
  painter_ = nullptr;
}

void TStringGrid::paintCell(QPainter& painter, int col, int row, const QRect& rect, const QRect& clip) {
  const QColor background = cellBackground(col, row);
  const QColor text = cellTextColor(col, row);
  painter.save();
  painter.setClipRect(clip);
  painter.fillRect(rect, background);
  const QString content = cell(col, row);
  if (!content.isEmpty()) {
    painter.setPen(text);
    const QFontMetrics metrics = painter.fontMetrics();
    painter.drawText(QPoint(rect.left() + 2, rect.top() + 2 + metrics.ascent()),
                     visiblePart(content, metrics, painter.font(), rect.width() - 2));
  }
  painter.restore();

  if (onDrawCell) {
    painter.save();
    painter.setClipRect(clip);
    painter.setPen(text);
    painter.setBrush(background);
    onDrawCell(col, row, rect);
    painter.restore();
  }

  if (col == current_.x() && row == current_.y() && hasFocus() && !isFixed(col, row)) {
    painter.save();
    painter.setClipRect(clip);
    QPen pen(text);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
  }
}

QString TStringGrid::visiblePart(const QString& text, const QFontMetrics& metrics, const QFont& font,
                                 int width) {
  // Only for text without combining marks or right-to-left letters (all
  // below U+0300), whose width is at most about the sum of its characters'
  // advances; the margin covers kerning and ligatures.
  if (text.size() < 32) return text;
  if (!advancesValid_ || font != advanceFont_) {
    for (std::size_t c = 0; c < asciiAdvances_.size(); ++c) {
      asciiAdvances_[c] = metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
    }
    advanceFont_ = font;
    advancesValid_ = true;
  }
  const qint64 enough = width + width / 4 + 16;
  qint64 sum = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c >= 0x300) return text;
    sum += c < asciiAdvances_.size() ? asciiAdvances_[c] : metrics.horizontalAdvance(text[i]);
    if (sum >= enough) return text.first(i + 1);
  }
  return text;
}

// --- Input ---

bool TStringGrid::event(QEvent* event) {
  // The menu's shortcuts are the grid's keys while it has the focus.
  if (event->type() == QEvent::ShortcutOverride && onShortcut &&
      onShortcut(*static_cast<QKeyEvent*>(event), false)) {
    event->accept();
    return true;
  }
  return QAbstractScrollArea::event(event);
}

void TStringGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  clampScroll();
  scheduleFrame();
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
  int col = 0;
  int row = 0;
  if (event->button() == Qt::RightButton) {
    // The menu acts on what was pointed at: a cell outside the selected
    // range becomes current; inside it, the range stays.
    if (cellAt(event->position().toPoint(), col, row) && !isFixed(col, row) &&
        !isCellSelected(col, row))
      moveCurrent(col, row, false);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (!cellAt(event->position().toPoint(), col, row) || isFixed(col, row)) return;
  dragging_ = true;
  moveCurrent(col, row, event->modifiers().testFlag(Qt::ShiftModifier));
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !event->buttons().testFlag(Qt::LeftButton)) return;
  int col = 0;
  int row = 0;
  if (!cellAt(event->position().toPoint(), col, row) || isFixed(col, row)) return;
  if (col != current_.x() || row != current_.y()) moveCurrent(col, row, true);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (onDblClick) onDblClick();
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  if (onShortcut && onShortcut(*event, true)) return;
  if (event->key() == Qt::Key_Menu ||
      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    // At the current cell's lower left, or the grid's corner when the cell
    // is scrolled out of sight.
    QPoint position(0, 0);
    const QRect rect = cellRect(current_.x(), current_.y());
    if (viewport()->rect().contains(rect.bottomLeft())) position = rect.bottomLeft();
    if (onContextMenu) onContextMenu(position);
    return;
  }
  const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
  const bool toCorner = event->modifiers().testFlag(Qt::ControlModifier);
  int col = current_.x();
  int row = current_.y();
  switch (event->key()) {
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_PageUp: row -= visibleRowCount(); break;
    case Qt::Key_PageDown: row += visibleRowCount(); break;
    case Qt::Key_Home:
      col = kFixedCols;
      if (toCorner) row = kFixedRows;
      break;
    case Qt::Key_End:
      col = colCount() - 1;
      if (toCorner) row = rowCount_ - 1;
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  if (colCount() <= kFixedCols || rowCount_ <= kFixedRows) return;
  col = std::clamp(col, int{kFixedCols}, colCount() - 1);
  row = std::clamp(row, int{kFixedRows}, rowCount_ - 1);
  moveCurrent(col, row, extend);
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event) {
  // The menu key comes through keyPressEvent; this is the mouse's.
  if (event->reason() == QContextMenuEvent::Keyboard) return;
  if (onContextMenu) onContextMenu(event->pos());  // in viewport coordinates, as every mouse event here
}

void TStringGrid::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  scheduleFrame();
}

void TStringGrid::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  dragging_ = false;
  scheduleFrame();
}

void TStringGrid::scrollContentsBy(int, int) {
  if (publishing_) return;
  topRow_ = kFixedRows + verticalScrollBar()->value();
  leftOffset_ = horizontalScrollBar()->value();
  clampScroll();
  scheduleFrame();
}

}  // namespace spanwick::widgets::qt
