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

namespace spanwick::widgets::qt {

namespace {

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

// --- TStringGrid ---

// A scroll bar of the grid: it repaints at every frame while rows arrive,
// and its paints count towards the frame's cost.
class TimedScrollBar final : public QScrollBar {
 public:
  TimedScrollBar(Qt::Orientation orientation, TStringGrid& grid) : QScrollBar(orientation), grid_(grid) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    grid_.timedPaint([&] { QScrollBar::paintEvent(event); });
  }

 private:
  TStringGrid& grid_;
};

TStringGrid::TStringGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      model_(*this),
      announcedRowCount_(model_.rowCount()),
      announcedCurrent_(model_.col(), model_.row()) {
  static const bool factoryInstalled = (QAccessible::installFactory(gridAccessibleFactory), true);
  (void)factoryInstalled;

  setVerticalScrollBar(new TimedScrollBar(Qt::Vertical, *this));
  setHorizontalScrollBar(new TimedScrollBar(Qt::Horizontal, *this));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  horizontalScrollBar()->setSingleStep(GridModel::kDefaultColWidth / 4);
  verticalScrollBar()->setSingleStep(1);

  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, &TStringGrid::publishFrame);
  clock_.start();
}

TStringGrid::~TStringGrid() = default;

QString TStringGrid::cell(int col, int row) const { return toQString(model_.cell(col, row)); }

QRect TStringGrid::cellRect(int col, int row) const {
  const TRect rect = model_.cellRect(col, row);
  return QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
}

void TStringGrid::selectCell(int col, int row, bool& canSelect) {
  if (onSelectCell) onSelectCell(col, row, canSelect);
}

void TStringGrid::doubleClicked() {
  if (onDblClick) onDblClick();
}

// --- Frames ---

void TStringGrid::scheduleFrame() {
  const std::optional<qint64> delay = pacing_.request([this] { return clock_.nsecsElapsed(); });
  if (!delay) return;
  constexpr qint64 kNsPerMs = 1000000;
  frameTimer_.start(static_cast<int>((*delay + kNsPerMs - 1) / kNsPerMs));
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
  frameTimer_.stop();
  pacing_.published(clock_.nsecsElapsed());
  ++frames_;
  model_.clampScroll();
  publishing_ = true;
  const GridModel::ScrollBar rows = model_.verticalBar();
  QScrollBar* vertical = verticalScrollBar();
  setScrollRange(*vertical, rows.maximum);
  vertical->setPageStep(rows.page);
  vertical->setValue(rows.position);
  const GridModel::ScrollBar pixels = model_.horizontalBar();
  QScrollBar* horizontal = horizontalScrollBar();
  setScrollRange(*horizontal, pixels.maximum);
  horizontal->setPageStep(pixels.page);
  horizontal->setValue(pixels.position);
  publishing_ = false;
  // Painted in the next frame with whatever else changed (the spinner, a
  // label, the scroll bars): one frame for the window system, not two.
  viewport()->update();
  publishAccessibility();
}

void TStringGrid::publishAccessibility() {
  int firstChanged = 0;
  int lastChanged = 0;
  model_.takeChangedRows(firstChanged, lastChanged);
  const int rowCount = model_.rowCount();
  const QPoint current(model_.col(), model_.row());
  if (QAccessible::isActive()) {
    if (rowCount != announcedRowCount_) {
      const bool grew = rowCount > announcedRowCount_;
      QAccessibleTableModelChangeEvent event(this, grew ? QAccessibleTableModelChangeEvent::RowsInserted
                                                        : QAccessibleTableModelChangeEvent::RowsRemoved);
      event.setFirstRow(std::min(rowCount, announcedRowCount_) - GridModel::kFixedRows);
      event.setLastRow(std::max(rowCount, announcedRowCount_) - GridModel::kFixedRows - 1);
      QAccessible::updateAccessibility(&event);
    }
    const bool changed = firstChanged >= 0;
    firstChanged = std::max(firstChanged, int{GridModel::kFixedRows});
    lastChanged = std::min(lastChanged, rowCount - 1);
    if (changed && firstChanged <= lastChanged) {
      QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
      event.setFirstRow(firstChanged - GridModel::kFixedRows);
      event.setLastRow(lastChanged - GridModel::kFixedRows);
      QAccessible::updateAccessibility(&event);
    }
    if (current != announcedCurrent_ && hasFocus() && current.y() < rowCount) {
      QAccessibleEvent event(this, QAccessible::Focus);
      event.setChild(current.y() * model_.colCount() + current.x());
      QAccessible::updateAccessibility(&event);
    }
  }
  announcedRowCount_ = rowCount;
  announcedCurrent_ = current;
}

// --- Painting ---

QColor TStringGrid::cellBackground(int col, int row) const {
  switch (model_.look(col, row, hasFocus())) {
    case GridModel::Look::Fixed: return palette().color(QPalette::Button);
    case GridModel::Look::Highlighted: return palette().color(QPalette::Highlight);
    case GridModel::Look::Plain: break;
  }
  return palette().color(QPalette::Base);
}

QColor TStringGrid::cellTextColor(int col, int row) const {
  switch (model_.look(col, row, hasFocus())) {
    case GridModel::Look::Fixed: return palette().color(QPalette::ButtonText);
    case GridModel::Look::Highlighted: return palette().color(QPalette::HighlightedText);
    case GridModel::Look::Plain: break;
  }
  return palette().color(QPalette::Text);
}

void TStringGrid::paintEvent(QPaintEvent* event) {
  timedPaint([&] { paintView(event->rect()); });
}

void TStringGrid::paintView(const QRect& dirty) {
  QPainter painter(viewport());
  const QRect area = viewport()->rect();
  painter.fillRect(dirty, palette().color(QPalette::Base));
  const QColor lineColor = palette().color(QPalette::Mid);
  constexpr int kLine = GridModel::kGridLineWidth;

  painter_ = &painter;
  model_.forEachVisibleCell(area.width(), area.height(), [&](int col, int row, const TRect& cell, const TRect& pane) {
    const QRect rect(cell.Left, cell.Top, cell.Width(), cell.Height());
    const QRect paneRect(pane.Left, pane.Top, pane.Width(), pane.Height());
    const QRect withLines = rect.adjusted(0, 0, kLine, kLine) & paneRect & dirty;
    if (withLines.isEmpty()) return;
    painter.save();
    painter.setClipRect(withLines);
    painter.fillRect(QRect(rect.right() + 1, rect.top(), kLine, rect.height() + kLine), lineColor);
    painter.fillRect(QRect(rect.left(), rect.bottom() + 1, rect.width(), kLine), lineColor);
    painter.restore();
    const QRect clip = rect & paneRect & dirty;
    if (!clip.isEmpty()) paintCell(painter, col, row, rect, clip);
  });
  painter_ = nullptr;
}

void TStringGrid::paintCell(QPainter& painter, int col, int row, const QRect& rect, const QRect& clip) {
  const QColor background = cellBackground(col, row);
  const QColor text = cellTextColor(col, row);
  painter.save();
  painter.setClipRect(clip);
  painter.fillRect(rect, background);
  if (!model_.cellIsEmpty(col, row)) {
    const QString content = cell(col, row);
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

  if (model_.hasFocusRect(col, row, hasFocus())) {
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
  const FramePacing::UserInput input(pacing_);
  QAbstractScrollArea::resizeEvent(event);
  model_.clampScroll();
  scheduleFrame();
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
  const FramePacing::UserInput input(pacing_);
  const QPoint at = event->position().toPoint();
  // The menu acts on what was pointed at (see GridModel::rightPress).
  if (event->button() == Qt::RightButton) model_.rightPress(at.x(), at.y());
  if (event->button() == Qt::LeftButton) {
    model_.press(at.x(), at.y(), event->modifiers().testFlag(Qt::ShiftModifier));
  }
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
  const FramePacing::UserInput input(pacing_);
  if (!event->buttons().testFlag(Qt::LeftButton)) return;
  const QPoint at = event->position().toPoint();
  model_.drag(at.x(), at.y());
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  const FramePacing::UserInput input(pacing_);
  if (event->button() == Qt::LeftButton) model_.release();
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  const FramePacing::UserInput input(pacing_);
  if (event->button() == Qt::LeftButton) model_.doubleClick();
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  const FramePacing::UserInput input(pacing_);
  if (onShortcut && onShortcut(*event, true)) return;
  if (event->key() == Qt::Key_Menu ||
      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    // At the current cell's lower left, or the grid's corner when the cell
    // is scrolled out of sight.
    QPoint position(0, 0);
    const QRect rect = cellRect(model_.col(), model_.row());
    if (viewport()->rect().contains(rect.bottomLeft())) position = rect.bottomLeft();
    if (onContextMenu) onContextMenu(position);
    return;
  }
  using Key = GridModel::Key;
  Key key = Key::Up;
  switch (event->key()) {
    case Qt::Key_Up: key = Key::Up; break;
    case Qt::Key_Down: key = Key::Down; break;
    case Qt::Key_Left: key = Key::Left; break;
    case Qt::Key_Right: key = Key::Right; break;
    case Qt::Key_PageUp: key = Key::PageUp; break;
    case Qt::Key_PageDown: key = Key::PageDown; break;
    case Qt::Key_Home: key = Key::Home; break;
    case Qt::Key_End: key = Key::End; break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  model_.key(key, event->modifiers().testFlag(Qt::ShiftModifier), event->modifiers().testFlag(Qt::ControlModifier));
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event) {
  // The menu key comes through keyPressEvent; this is the mouse's.
  if (event->reason() == QContextMenuEvent::Keyboard) return;
  if (onContextMenu) onContextMenu(event->pos());  // in viewport coordinates, as every mouse event here
}

void TStringGrid::focusInEvent(QFocusEvent* event) {
  const FramePacing::UserInput input(pacing_);
  QAbstractScrollArea::focusInEvent(event);
  scheduleFrame();
}

void TStringGrid::focusOutEvent(QFocusEvent* event) {
  const FramePacing::UserInput input(pacing_);
  QAbstractScrollArea::focusOutEvent(event);
  model_.release();
  scheduleFrame();
}

void TStringGrid::scrollContentsBy(int, int) {
  if (publishing_) return;
  // The bar moved by the user (its arrows, a drag, the wheel, its keys).
  const FramePacing::UserInput input(pacing_);
  model_.scrollTo(GridModel::kFixedRows + verticalScrollBar()->value(), horizontalScrollBar()->value());
}

}  // namespace spanwick::widgets::qt
