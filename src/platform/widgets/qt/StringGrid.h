#pragma once
// The string grid of the Qt backend: a scroll area that shows a GridModel.
// The contract the window relies on is the component's (see
// platform/widgets/Grid.h), and the rules behind it (the current cell, the
// range, scrolling, hit testing, what a key or a click does) are the
// model's: this widget translates Qt's input into the model's calls, paints
// what it says is visible (every visible cell by the grid itself, then
// onDrawCell with canvas() ready, then the focus rectangle), and keeps what
// is Qt's own: the scroll bars, the focus, the frames and accessibility.
//
// Changes never paint at once: a change schedules a frame, and frames (the
// repaint, the scroll position and the scroll bars) come paced as
// FramePacing says: quickly after the user's input, and at a pace set by
// the cost of painting for what the program changes; after a quiet spell
// the next one comes as soon as the event loop runs. Painting touches only
// the visible rows.
//
// Assistive technology sees a table: its rows are the rows below the
// heading row, its column headers the heading row's cells, and every cell
// is readable; the current cell is its focused child.
// (GridAccessible.cpp); the grid announces its changes to it.

#include "platform/widgets/FramePacing.h"
#include "platform/widgets/GridModel.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QFontMetrics;
class QPainter;
class QScrollBar;

namespace spanwick::widgets::qt {

class TStringGrid : public QAbstractScrollArea, private GridModel::Host {
  Q_OBJECT

 public:
  explicit TStringGrid(QWidget* parent = nullptr);
  ~TStringGrid() override;

  // width()/height() are the control's full size, border included (QWidget's).

  // Cells, sizes, the current cell, the range and the scroll position.
  GridModel& model() { return model_; }
  const GridModel& model() const { return model_; }

  QString cell(int col, int row) const;
  // A cell's rectangle in viewport (client) coordinates, grid lines
  // excluded, wherever the cell lies; may be outside the viewport.
  QRect cellRect(int col, int row) const;

  // The grid's painter while onDrawCell runs (its font is the grid's; its pen
  // the cell's text colour), else null.
  QPainter* canvas() const { return painter_; }
  // The background the grid's own drawing gives the cell now: button face
  // for a fixed cell, highlight for a selected cell other than the current
  // one of a focused grid, else the window colour.
  QColor cellBackground(int col, int row) const;
  QColor cellTextColour(int col, int row) const;

  // Frames published so far, and whether a change is waiting for its
  // frame: for tests and the benchmark.
  std::uint64_t frameCount() const { return frames_; }
  bool framePending() const { return pacing_.pending(); }
  // The waiting change's frame published and painted now.
  void publishNow();

  std::function<void(int col, int row, bool& canSelect)> onSelectCell;
  std::function<void(int col, int row, const QRect& rect)> onDrawCell;
  std::function<void()> onDblClick;
  // A right click (after it has moved the current cell, see
  // mousePressEvent), the menu key or Shift+F10: the menu belongs at this
  // viewport position.
  std::function<void(const QPoint& position)> onContextMenu;
  // A key pressed with Ctrl: true when it is a shortcut (and has been acted
  // on, for a press).
  std::function<bool(const QKeyEvent& key, bool act)> onShortcut;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // GridModel::Host
  int viewWidth() const override { return viewport()->width(); }
  int viewHeight() const override { return viewport()->height(); }
  int viewWidthBesideVerticalBar() const override;
  void selectCell(int col, int row, bool& canSelect) override;
  void changed() override { scheduleFrame(); }
  void doubleClicked() override;

  friend class TimedScrollBar;
  // Paints with `paint` and counts the time towards the frame's cost.
  template <class Paint>
  void timedPaint(Paint paint) {
    const qint64 start = clock_.nsecsElapsed();
    paint();
    const qint64 end = clock_.nsecsElapsed();
    pacing_.painted(end, end - start);
  }

  void scheduleFrame();
  void publishFrame();
  void setScrollRange(QScrollBar& bar, int maximum);
  void publishAccessibility();
  void paintView(const QRect& dirty);
  void paintCell(QPainter& painter, int col, int row, const QRect& rect, const QRect& clip);
  // The beginning of a one-line text that fills `width` pixels and a little
  // more: shaping a 300-character path to show the 90 that fit costs three
  // times as much as shaping those.
  QString visiblePart(const QString& text, const QFontMetrics& metrics, const QFont& font, int width);

  GridModel model_;

  QPainter* painter_ = nullptr;
  QFont advanceFont_;
  std::array<int, 128> asciiAdvances_{};
  bool advancesValid_ = false;
  QTimer frameTimer_;
  QElapsedTimer clock_;
  FramePacing pacing_;
  bool publishing_ = false;
  std::uint64_t frames_ = 0;

  // What assistive technology was last told.
  int announcedRowCount_;
  QPoint announcedCurrent_;
};

}  // namespace spanwick::widgets::qt
