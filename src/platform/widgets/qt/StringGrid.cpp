#include "platform/widgets/qt/StringGrid.h"

#include "platform/widgets/qt/GridAccessible.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

namespace spanwick::widgets::qt {

namespace {

QString toQString(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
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
  installGridAccessibility();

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

int TStringGrid::viewWidthBesideVerticalBar() const {
  // From the grid's own width, which a resize sets at once; the viewport
  // follows only once the resize event is delivered.
  return std::max(0, width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width());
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

void TStringGrid::publishNow() {
  if (!pacing_.pending()) return;
  publishFrame();
  viewport()->repaint();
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

QColor TStringGrid::cellTextColour(int col, int row) const {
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
  const QColor lineColour = palette().color(QPalette::Mid);
  constexpr int kLine = GridModel::kGridLineWidth;

  painter_ = &painter;
  model_.forEachVisibleCell(area.width(), area.height(), [&](int col, int row, const TRect& cell, const TRect& pane) {
    const QRect rect(cell.Left, cell.Top, cell.Width(), cell.Height());
    const QRect paneRect(pane.Left, pane.Top, pane.Width(), pane.Height());
    const QRect withLines = rect.adjusted(0, 0, kLine, kLine) & paneRect & dirty;
    if (withLines.isEmpty()) return;
    painter.save();
    painter.setClipRect(withLines);
    painter.fillRect(QRect(rect.right() + 1, rect.top(), kLine, rect.height() + kLine), lineColour);
    painter.fillRect(QRect(rect.left(), rect.bottom() + 1, rect.width(), kLine), lineColour);
    painter.restore();
    const QRect clip = rect & paneRect & dirty;
    if (!clip.isEmpty()) paintCell(painter, col, row, rect, clip);
  });
  painter_ = nullptr;
}

void TStringGrid::paintCell(QPainter& painter, int col, int row, const QRect& rect, const QRect& clip) {
  const QColor background = cellBackground(col, row);
  const QColor text = cellTextColour(col, row);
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
