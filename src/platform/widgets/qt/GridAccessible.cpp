// The grid's accessible interfaces: one for the grid (a table) and one for
// each cell a reader has asked for, kept until the cell leaves the grid.

#include "platform/widgets/qt/GridAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include "platform/widgets/qt/StringGrid.h"

namespace spanwick::widgets::qt {

namespace {

class GridAccessible;

class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  GridCellAccessible(TStringGrid* grid, int col, int row) : grid_(grid), col_(col), row_(row) {}

  bool isValid() const override {
    return grid_ && col_ < grid_->model().colCount() && row_ < grid_->model().rowCount();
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
    return row_ < GridModel::kFixedRows ? QAccessible::ColumnHeader : QAccessible::Cell;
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
    if (row_ < GridModel::kFixedRows) return state;
    state.selectable = true;
    state.focusable = true;
    state.selected = grid_->model().isCellSelected(col_, row_);
    const bool current = grid_->model().isCurrent(col_, row_);
    state.active = current;
    state.focused = current && grid_->hasFocus();
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface && row_ >= GridModel::kFixedRows) {
      return static_cast<QAccessibleTableCellInterface*>(this);
    }
    return nullptr;
  }

  bool isSelected() const override { return isValid() && grid_->model().isCellSelected(col_, row_); }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return col_; }
  int rowIndex() const override { return row_ - GridModel::kFixedRows; }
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
  const GridModel& model() const { return grid()->model(); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  int childCount() const override { return model().rowCount() * model().colCount(); }
  QAccessibleInterface* child(int index) const override {
    const int cols = model().colCount();
    if (index < 0 || index >= childCount()) return nullptr;
    return cellInterface(index % cols, index / cols);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* cell = dynamic_cast<const GridCellAccessible*>(child);
    if (cell == nullptr || cell->grid() != grid() || !cell->isValid()) return -1;
    return cell->row() * model().colCount() + cell->col();
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    int col = 0;
    int row = 0;
    const QPoint local = grid()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!grid()->viewport()->rect().contains(local) || !model().cellAt(local.x(), local.y(), col, row)) {
      return nullptr;
    }
    return cellInterface(col, row);
  }
  QAccessibleInterface* focusChild() const override {
    if (!grid()->hasFocus()) return nullptr;
    return cellInterface(model().col(), model().row());
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    const int gridRow = row + GridModel::kFixedRows;
    if (row < 0 || column < 0 || gridRow >= model().rowCount() || column >= model().colCount()) {
      return nullptr;
    }
    return cellInterface(column, gridRow);
  }
  int selectedCellCount() const override {
    const TGridRect range = model().selection();
    return (range.Right - range.Left + 1) * (range.Bottom - range.Top + 1);
  }
  // A range may span a million rows: the list stops at kMaxListedCells, as
  // no reader reads further and each cell listed is an object kept alive.
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    const TGridRect range = model().selection();
    for (int row = range.Top; row <= range.Bottom; ++row) {
      for (int col = range.Left; col <= range.Right; ++col) {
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
  int columnCount() const override { return model().colCount(); }
  int rowCount() const override { return model().rowCount() - GridModel::kFixedRows; }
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
        forgetCells(model().colCount() * model().rowCount());
        break;
      case QAccessibleTableModelChangeEvent::DataChanged:
      case QAccessibleTableModelChangeEvent::RowsInserted:
        break;
    }
  }

  QAccessibleInterface* cellInterface(int col, int row) const {
    const int index = row * model().colCount() + col;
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

void installGridAccessibility() {
  static const bool factoryInstalled = (QAccessible::installFactory(gridAccessibleFactory), true);
  (void)factoryInstalled;
}

}  // namespace spanwick::widgets::qt
