// What the Qt grid alone does: its input translated into the model's calls,
// its painting, scroll bars, frames, focus and accessibility. The grid's
// rules themselves are tested on the model (tests/core/widgets/GridModelTest.cpp).

#include "platform/widgets/qt/StringGrid.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/GridLayout.h"

namespace {

using spanwick::widgets::TGridRect;
using spanwick::widgets::qt::TStringGrid;

void pumpFor(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  } while (clock.elapsed() < milliseconds);
}

// Pumps until the grid has published no frame for 100 ms and none is
// waiting: the first window of a process gets its activation and focus some
// time after it is shown.
void settle(const TStringGrid& grid) {
  QElapsedTimer clock;
  clock.start();
  auto frames = grid.frameCount();
  do {
    pumpFor(100);
    if (grid.frameCount() == frames && !grid.framePending()) return;
    frames = grid.frameCount();
  } while (clock.elapsed() < 30000);
}

// Pumps until `done`, giving up after a generous while.
template <class Done>
bool pumpUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, modifiers);
  QCoreApplication::sendEvent(target, &event);
}

void key(QWidget* target, int code, Qt::KeyboardModifiers modifiers = {}) {
  QKeyEvent press(QEvent::KeyPress, code, modifiers);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, code, modifiers);
  QCoreApplication::sendEvent(target, &release);
}

// The grid as the main window lays it out: 3 columns, 30 rows, the widths of
// the set-up, 489 px high. Every selection event is recorded with the
// current cell it was raised from.
class StringGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spanwick::test::layOutAsTheWindowDoes(grid.model());
    grid.resize(500, 489);
    grid.onSelectCell = [this](int col, int row, bool& canSelect) {
      selections.push_back(cellName(col, row) + " from " + cellName(grid.model().col(), grid.model().row()));
      canSelect = allowMoves;
    };
  }

  void showFocused() {
    grid.show();
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    pumpFor(30);
    ASSERT_TRUE(grid.hasFocus());
  }

  QPoint centreOf(int col, int row) const { return grid.cellRect(col, row).center(); }
  void click(int col, int row, Qt::KeyboardModifiers modifiers = {}) {
    mouse(grid.viewport(), QEvent::MouseButtonPress, centreOf(col, row), modifiers);
    mouse(grid.viewport(), QEvent::MouseButtonRelease, centreOf(col, row), modifiers);
  }
  static std::string cellName(int col, int row) {
    return std::to_string(col) + "," + std::to_string(row);
  }
  std::string current() const { return cellName(grid.model().col(), grid.model().row()); }

  TStringGrid grid;
  std::vector<std::string> selections;
  bool allowMoves = true;
};

TEST_F(StringGridTest, SettingPresentValuesRaisesNothing) {
  grid.model().setCell(2, 3, u"/a/b");
  grid.show();
  settle(grid);
  const auto frames = grid.frameCount();
  // The model asks for no frame here (see GridModelTest), and the widget
  // schedules none of its own.
  grid.model().setRow(1);
  grid.model().setColWidth(1, 93);
  grid.model().setCell(2, 3, u"/a/b");
  EXPECT_TRUE(selections.empty());
  EXPECT_FALSE(grid.framePending());  // a change would have asked for a frame at once
  EXPECT_EQ(grid.frameCount(), frames);
}

TEST_F(StringGridTest, ClicksMoveOnlyToOrdinaryCells) {
  grid.model().setRowCount(5);
  click(0, 3);  // the fixed column
  click(2, 0);  // the heading row
  mouse(grid.viewport(), QEvent::MouseButtonPress, QPoint(100, grid.cellRect(1, 4).bottom() + 30));
  EXPECT_TRUE(selections.empty());
  click(2, 3);
  EXPECT_EQ(selections, (std::vector<std::string>{"2,3 from 1,1"}));
  EXPECT_EQ(current(), "2,3");
  EXPECT_EQ(grid.model().selection(), (TGridRect{2, 3, 2, 3}));
}

TEST_F(StringGridTest, ShiftClickAndDragExtendARangeMovingTheCurrentCell) {
  click(1, 2);
  click(2, 4, Qt::ShiftModifier);
  EXPECT_EQ(grid.model().selection(), (TGridRect{1, 2, 2, 4}));
  EXPECT_EQ(current(), "2,4");

  selections.clear();
  mouse(grid.viewport(), QEvent::MouseButtonPress, centreOf(1, 6));
  mouse(grid.viewport(), QEvent::MouseMove, centreOf(1, 7));
  mouse(grid.viewport(), QEvent::MouseMove, centreOf(1, 7) + QPoint(2, 2));  // same cell
  mouse(grid.viewport(), QEvent::MouseMove, centreOf(2, 8));
  mouse(grid.viewport(), QEvent::MouseButtonRelease, centreOf(2, 8));
  EXPECT_EQ(selections, (std::vector<std::string>{"1,6 from 2,4", "1,7 from 1,6", "2,8 from 1,7"}));
  EXPECT_EQ(grid.model().selection(), (TGridRect{1, 6, 2, 8}));
}

TEST_F(StringGridTest, KeysMoveTheCurrentCell) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* expected;
    bool raisesEvent;
  };
  const Case cases[] = {
      {Qt::Key_Down, {}, "1,2", true},
      {Qt::Key_Right, {}, "2,1", true},
      {Qt::Key_Up, {}, "1,1", false},    // already at the first ordinary row
      {Qt::Key_Left, {}, "1,1", false},  // column 0 is fixed
      {Qt::Key_End, {}, "2,1", true},
      {Qt::Key_End, Qt::ControlModifier, "2,29", true},
      {Qt::Key_Down, Qt::ShiftModifier, "1,2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << std::hex << c.key);
    grid.model().setCol(1);
    grid.model().setRow(1);
    selections.clear();
    key(&grid, c.key, c.modifiers);
    EXPECT_EQ(current(), c.expected);
    EXPECT_EQ(selections.size(), c.raisesEvent ? 1u : 0u);
  }
  EXPECT_EQ(grid.model().selection(), (TGridRect{1, 1, 1, 2}));  // Shift kept the anchor
  grid.model().setRow(1);
  key(&grid, Qt::Key_PageDown);
  EXPECT_EQ(grid.model().row(), 1 + grid.model().visibleRowCount());
}

// Qt's double click reaches the model as one: its first press moves, the
// second raises the event and moves nothing (where each lands: GridModelTest).
TEST_F(StringGridTest, DoubleClickActsAsAClickThenRaisesTheEvent) {
  grid.onDblClick = [&] { selections.push_back("double click at " + current()); };
  for (const QPoint& at : {grid.cellRect(2, 3).center(), grid.cellRect(2, 0).center()}) {
    mouse(grid.viewport(), QEvent::MouseButtonPress, at);
    mouse(grid.viewport(), QEvent::MouseButtonRelease, at);
    mouse(grid.viewport(), QEvent::MouseButtonDblClick, at);
    mouse(grid.viewport(), QEvent::MouseButtonRelease, at);
  }
  EXPECT_EQ(selections, (std::vector<std::string>{"2,3 from 1,1", "double click at 2,3", "double click at 2,3"}));
}

// The model scrolls within the viewport as it is after a resize (the rule
// itself: GridModelTest).
TEST_F(StringGridTest, ScrollsWithinTheViewportAfterAResize) {
  grid.resize(500, 200);
  const int bottom = grid.viewport()->height();
  grid.model().setRow(29);
  EXPECT_LE(grid.cellRect(1, 29).bottom(), bottom);
  EXPECT_GT(grid.cellRect(1, 29).bottom() + 25, bottom);
  EXPECT_EQ(grid.cellRect(1, 0).top(), 0);  // the heading row stays
  EXPECT_EQ(grid.cellRect(1, grid.model().topRow()).top(), 25);
}

TEST_F(StringGridTest, ChangesArePaintedInOneCoalescedFrame) {
  grid.show();
  settle(grid);
  const auto frames = grid.frameCount();
  for (int row = 1; row < 30; ++row) {
    grid.model().setCellNumber(0, row, row);
    grid.model().setRow(row);
  }
  EXPECT_EQ(grid.frameCount(), frames);  // nothing painted before the event loop runs
  EXPECT_TRUE(grid.framePending());
  EXPECT_EQ(grid.model().topRow(), grid.model().rowCount() - grid.model().visibleRowCount());
  ASSERT_TRUE(pumpUntil([&] { return grid.frameCount() > frames; }));
  // One frame took every change: none is left waiting for another.
  EXPECT_EQ(grid.frameCount(), frames + 1);
  EXPECT_FALSE(grid.framePending());
}

// Counts the paint events a widget receives.
class PaintCount final : public QObject {
 public:
  explicit PaintCount(QWidget* watched) { watched->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
  int count = 0;
};

// Rows arriving as in a search: the current row follows the last one.
void appendRows(TStringGrid& grid, int rows) {
  const int first = grid.model().rowCount();
  grid.model().setRowCount(first + rows);
  for (int row = first; row < first + rows; ++row) {
    grid.model().setCellNumber(0, row, row);
    grid.model().setRow(row);
  }
}

TEST_F(StringGridTest, ScrollBarsShowWhenNeededAndFollowTheRows) {
  QScrollBar& vertical = *grid.verticalScrollBar();
  QScrollBar& horizontal = *grid.horizontalScrollBar();
  grid.model().setRowCount(5);
  grid.show();
  settle(grid);
  EXPECT_FALSE(vertical.isVisible());
  EXPECT_EQ(vertical.maximum(), 0);

  // From no range to one, and on: the bar shows and its range follows.
  appendRows(grid, 100);
  settle(grid);
  EXPECT_TRUE(vertical.isVisible());
  EXPECT_GT(vertical.maximum(), 0);
  EXPECT_EQ(vertical.value(), vertical.maximum());
  EXPECT_LE(grid.cellRect(1, grid.model().rowCount() - 1).bottom(), grid.viewport()->height());
  const int maximum = vertical.maximum();
  appendRows(grid, 5000);
  settle(grid);
  EXPECT_TRUE(vertical.isVisible());
  EXPECT_EQ(vertical.maximum(), maximum + 5000);  // rows of one height
  EXPECT_EQ(vertical.value(), vertical.maximum());

  // A wide column brings the horizontal bar; it stays while rows arrive,
  // and is not painted again for them.
  grid.model().setColWidth(2, 2000);
  settle(grid);
  ASSERT_TRUE(horizontal.isVisible());
  const int horizontalMaximum = horizontal.maximum();
  const int verticalMaximum = vertical.maximum();
  PaintCount verticalPaints(&vertical);
  PaintCount horizontalPaints(&horizontal);
  for (int frame = 0; frame < 5; ++frame) {
    const auto frames = grid.frameCount();
    appendRows(grid, 50);
    ASSERT_TRUE(pumpUntil([&] { return grid.frameCount() > frames; }));
    pumpFor(30);
  }
  EXPECT_GE(verticalPaints.count, 1);
  EXPECT_EQ(horizontalPaints.count, 0);
  EXPECT_TRUE(horizontal.isVisible());
  EXPECT_EQ(horizontal.maximum(), horizontalMaximum);
  EXPECT_EQ(vertical.maximum(), verticalMaximum + 5 * 50);
  EXPECT_EQ(vertical.value(), vertical.maximum());

  // Back to a few rows: the range goes, and the bar with it.
  grid.model().setRowCount(5);
  settle(grid);
  EXPECT_EQ(vertical.maximum(), 0);
  EXPECT_FALSE(vertical.isVisible());
}

TEST_F(StringGridTest, PaintsOnlyVisibleRows) {
  grid.model().setRowCount(100000);
  std::vector<int> rows;
  grid.onDrawCell = [&](int, int row, const QRect&) { rows.push_back(row); };
  grid.model().setRow(50000);
  grid.show();
  rows.clear();
  grid.viewport()->grab();
  ASSERT_FALSE(rows.empty());
  for (int row : rows) {
    if (row != 0) {
      EXPECT_GE(row, grid.model().topRow());
    }
    EXPECT_LE(row, 50001);  // the row partly shown below the current one
  }
  EXPECT_LE(rows.size(), 3u * (grid.model().visibleRowCount() + 2));
}

// A long text is shaped only as far as it can show; what shows must still
// reach the cell's right edge.
TEST_F(StringGridTest, LongTextIsDrawnUpToTheRightEdge) {
  std::string name;
  for (int i = 0; i < 60; ++i) name += "il/WM_";
  grid.model().setCellPath(2, 1, "/", 1, name);
  grid.model().setColWidth(2, 200);
  grid.show();
  const QImage image = grid.viewport()->grab().toImage();
  const QRect rect = grid.cellRect(2, 1);
  int inkRight = -1;
  for (int x = rect.left(); x <= rect.right(); ++x) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      if (qGray(image.pixel(x, y)) < 128) inkRight = std::max(inkRight, x);
    }
  }
  EXPECT_GE(inkRight, rect.right() - 3);
}

TEST_F(StringGridTest, AColumnWithoutWidthIsNotShown) {
  grid.model().setColWidth(2, -27);
  std::vector<int> columns;
  grid.onDrawCell = [&](int col, int, const QRect&) { columns.push_back(col); };
  grid.show();
  grid.viewport()->grab();
  ASSERT_FALSE(columns.empty());
  EXPECT_EQ(std::count(columns.begin(), columns.end(), 2), 0);
  grid.model().setColWidth(2, 2000);
  settle(grid);
  EXPECT_GT(grid.horizontalScrollBar()->maximum(), 1000);
  grid.model().setColWidth(2, -27);
  settle(grid);
  EXPECT_EQ(grid.horizontalScrollBar()->maximum(), 0);
}

TEST_F(StringGridTest, DrawsDefaultThenHandlerThenFocusRectangle) {
  grid.model().setCell(1, 1, u"XXXXXXXX");
  grid.model().setCell(2, 1, u"XXXXXXXX");
  bool canvasInHandler = true;
  grid.onDrawCell = [&](int col, int row, const QRect& rect) {
    canvasInHandler = canvasInHandler && grid.canvas() != nullptr;
    if (row == 1 && col >= 1) grid.canvas()->fillRect(rect, Qt::red);
  };
  showFocused();
  EXPECT_EQ(grid.canvas(), nullptr);
  const QImage image = grid.viewport()->grab().toImage();
  EXPECT_TRUE(canvasInHandler);

  const auto isRed = [&](int x, int y) { return QColor(image.pixel(x, y)) == QColor(Qt::red); };
  // Not current: the handler covers the default text to the cell's edges.
  const QRect other = grid.cellRect(2, 1);
  for (int x = other.left(); x <= other.right(); ++x) {
    for (int y = other.top(); y <= other.bottom(); ++y) ASSERT_TRUE(isRed(x, y)) << x << "," << y;
  }
  // Current and focused: red inside, the focus rectangle drawn over its edge.
  const QRect focused = grid.cellRect(1, 1);
  EXPECT_TRUE(isRed(focused.center().x(), focused.center().y()));
  int edgeNotRed = 0;
  for (int x = focused.left(); x <= focused.right(); ++x) edgeNotRed += !isRed(x, focused.top());
  EXPECT_GT(edgeNotRed, focused.width() / 4);
  EXPECT_LT(edgeNotRed, focused.width());  // dotted
}

TEST_F(StringGridTest, SelectedCellsOtherThanTheFocusedCurrentOneAreHighlighted) {
  showFocused();
  const QPalette palette = grid.palette();
  click(1, 2);
  click(2, 4, Qt::ShiftModifier);
  EXPECT_EQ(grid.cellBackground(2, 4), palette.color(QPalette::Base));
  EXPECT_EQ(grid.cellBackground(1, 2), palette.color(QPalette::Highlight));
  EXPECT_EQ(grid.cellTextColour(1, 3), palette.color(QPalette::HighlightedText));
  EXPECT_EQ(grid.cellBackground(0, 3), palette.color(QPalette::Button));
  EXPECT_EQ(grid.cellBackground(2, 0), palette.color(QPalette::Button));
  EXPECT_EQ(grid.cellBackground(2, 5), palette.color(QPalette::Base));
  grid.clearFocus();
  EXPECT_EQ(grid.cellBackground(2, 4), grid.palette().color(QPalette::Highlight));
}

// A right click as the window system gives it: the press, then the
// context-menu event at the same place.
void rightClick(QWidget* viewport, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(viewport->mapToGlobal(at)),
                    Qt::RightButton, Qt::RightButton, {});
  QCoreApplication::sendEvent(viewport, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(viewport->mapToGlobal(at)),
                      Qt::RightButton, Qt::NoButton, {});
  QCoreApplication::sendEvent(viewport, &release);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QCoreApplication::sendEvent(viewport, &menu);
}

TEST_F(StringGridTest, RightClickMovesOutsideTheRangeKeepsItInsideThenAsksForTheMenu) {
  std::vector<QPoint> menus;
  grid.onContextMenu = [&](const QPoint& at) { menus.push_back(at); };
  click(1, 2);
  click(2, 4, Qt::ShiftModifier);
  selections.clear();
  rightClick(grid.viewport(), centreOf(1, 3));
  EXPECT_EQ(current(), "2,4");
  EXPECT_EQ(grid.model().selection(), (TGridRect{1, 2, 2, 4}));
  EXPECT_TRUE(selections.empty());
  rightClick(grid.viewport(), centreOf(2, 7));
  EXPECT_EQ(current(), "2,7");
  EXPECT_EQ(grid.model().selection(), (TGridRect{2, 7, 2, 7}));
  EXPECT_EQ(selections, (std::vector<std::string>{"2,7 from 2,4"}));
  // On a heading: nothing moves, but the menu still comes.
  rightClick(grid.viewport(), centreOf(1, 0));
  EXPECT_EQ(current(), "2,7");
  EXPECT_EQ(menus, (std::vector<QPoint>{centreOf(1, 3), centreOf(2, 7), centreOf(1, 0)}));
}

TEST_F(StringGridTest, MenuKeyAndShiftF10AskForTheMenuAtTheCurrentCell) {
  std::vector<QPoint> menus;
  grid.onContextMenu = [&](const QPoint& at) { menus.push_back(at); };
  showFocused();
  click(2, 3);
  key(&grid, Qt::Key_Menu);
  key(&grid, Qt::Key_F10, Qt::ShiftModifier);
  key(&grid, Qt::Key_F10);  // without Shift: no menu
  const QPoint expected = grid.cellRect(2, 3).bottomLeft();
  EXPECT_EQ(menus, (std::vector<QPoint>{expected, expected}));
  // Scrolled out of sight, the menu comes at the grid's corner.
  grid.model().setRowCount(200);
  grid.model().setRow(150);
  settle(grid);
  grid.verticalScrollBar()->setValue(0);
  settle(grid);
  ASSERT_EQ(grid.model().topRow(), 1);
  menus.clear();
  key(&grid, Qt::Key_Menu);
  EXPECT_EQ(menus, (std::vector<QPoint>{QPoint(0, 0)}));
}

TEST_F(StringGridTest, CtrlLettersGoToTheShortcutsFirst) {
  std::vector<std::string> asked;
  grid.onShortcut = [&](const QKeyEvent& key, bool act) {
    asked.push_back(QKeySequence(key.keyCombination()).toString().toStdString() + (act ? " act" : " ask"));
    return key.key() == Qt::Key_C;
  };
  showFocused();
  click(1, 5);
  QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
  QCoreApplication::sendEvent(&grid, &override);
  EXPECT_TRUE(override.isAccepted());
  key(&grid, Qt::Key_C, Qt::ControlModifier);
  // A key that is no shortcut keeps its meaning: Down moves the cell.
  key(&grid, Qt::Key_Down);
  // Each press is asked about first, as Qt looks for shortcuts, then acted on.
  EXPECT_EQ(asked, (std::vector<std::string>{"Ctrl+C ask", "Ctrl+C ask", "Ctrl+C act", "Down ask",
                                             "Down act"}));
  EXPECT_EQ(current(), "1,6");
}

TEST_F(StringGridTest, AssistiveTechnologyReadsCellsHeadingsAndRowCount) {
  grid.model().setCellNumber(0, 1, 1);
  grid.model().setCellNumber(1, 1, 26);
  grid.model().setCellPath(2, 1, "/home/user/", 3, "report.txt");
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&grid);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  QAccessibleTableInterface* tableInterface = table->tableInterface();
  ASSERT_NE(tableInterface, nullptr);
  EXPECT_EQ(tableInterface->rowCount(), 29);
  EXPECT_EQ(tableInterface->columnCount(), 3);
  EXPECT_EQ(tableInterface->columnDescription(2), "Full File Name");

  QAccessibleInterface* path = tableInterface->cellAt(0, 2);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->text(QAccessible::Name), "/home/user/report.txt");
  EXPECT_EQ(path->role(), QAccessible::Cell);
  EXPECT_EQ(path->parent(), table);
  QAccessibleTableCellInterface* cell = path->tableCellInterface();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->rowIndex(), 0);
  EXPECT_EQ(cell->columnIndex(), 2);
  ASSERT_EQ(cell->columnHeaderCells().size(), 1);
  EXPECT_EQ(cell->columnHeaderCells().first()->text(QAccessible::Name), "Full File Name");
  EXPECT_EQ(tableInterface->cellAt(0, 1)->text(QAccessible::Name), "26");
  EXPECT_EQ(tableInterface->cellAt(29, 0), nullptr);

  // Children: the heading row first, then every row.
  EXPECT_EQ(table->childCount(), 30 * 3);
  EXPECT_EQ(table->child(0)->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(table->child(0)->text(QAccessible::Name), "Order");
  EXPECT_EQ(table->indexOfChild(path), 1 * 3 + 2);

  grid.model().setRowCount(5);
  EXPECT_EQ(tableInterface->rowCount(), 4);
  grid.model().setRow(3);
  EXPECT_TRUE(tableInterface->cellAt(2, 1)->state().selected);
  EXPECT_FALSE(tableInterface->cellAt(0, 1)->state().selected);
}

}  // namespace
