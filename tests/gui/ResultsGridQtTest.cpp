// The results grid through Qt's painting and mouse: the selected path
// growing its row as it is painted, the one-line selected path covering the
// grid's own text, a path cell clicked right after start-up, and the
// double-click that opens the containing folder.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "platform/widgets/qt/Peers.h"
#include "platform/widgets/qt/StringGrid.h"
#include "support/FormHarness.h"

namespace spanwick {
namespace {

using test::dir;
using test::file;
using test::FormHarness;
using QtGrid = widgets::qt::TStringGrid;

QtGrid& qtGrid(widgets::TStringGrid* grid) { return widgets::qt::widgetOf<QtGrid>(*grid); }

void mouse(QWidget* target, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton, held,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

void doubleClick(widgets::TStringGrid* handle, int col, int row) {
  QtGrid* grid = &qtGrid(handle);
  const QPoint at = grid->cellRect(col, row).center();
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                    QEvent::MouseButtonRelease})
    mouse(grid->viewport(), type, at);
}

void paint(widgets::TStringGrid* grid) { qtGrid(grid).grab(); }

TEST(ResultsGridWindow, SelectedPathGrowsItsRowUntilClearAll) {
  FormHarness h;
  TForm1& f = h.create();
  f.show();
  // Names chosen so that the path's line count at the column's width is
  // known without the wrapping code: each folder ("name/") is wider than
  // half the column, so no two share a line, yet "/t/" and the first fit on
  // one. Five folders and the file: six lines.
  const QFontMetrics metrics(qtGrid(f.StringGrid1).font());
  const int width = f.StringGrid1->colWidth(2);
  QString name;
  while (metrics.horizontalAdvance(name + "/") <= width / 2 + 8) name += u'x';
  ASSERT_LT(metrics.horizontalAdvance("/t/" + name + "/"), width - 8);
  test::FakeNode leaf = file(name.toStdString() + "y");
  for (int i = 0; i < 5; ++i) leaf = dir(name.toStdString(), {leaf});
  h.fs.mount("/t", dir("t", {leaf}));
  h.search("1", "/t");
  const QString path = widgets::qt::toQString(f.StringGrid1->cell(2, 1));  // the file, first found
  ASSERT_TRUE(path.endsWith(name + "y"));
  ASSERT_EQ(path.count(u'/'), 7);

  f.StringGrid1->setCol(2);
  f.StringGrid1->setRow(1);
  paint(f.StringGrid1);
  paint(f.StringGrid1);
  // Six lines and the 2 pixels of margin above and below them, clear of
  // the focus rectangle.
  const int lineHeight = metrics.height();
  EXPECT_EQ(f.StringGrid1->rowHeight(1), 6 * lineHeight + 4);

  f.StringGrid1->setCol(1);
  paint(f.StringGrid1);
  EXPECT_EQ(f.StringGrid1->rowHeight(1), 6 * lineHeight + 4);  // the row keeps its height

  f.ButtonCLEAR_ALL->click();
  EXPECT_EQ(f.StringGrid1->rowHeight(1), 24);
}

// A selected path that fits on one line is drawn right-aligned on a band
// of the cell's background that reaches 2 pixels below the line, to the
// foot of the grid's own text (which starts 2 pixels below the top): left
// of the right-aligned path, no pixel of the grid's text shows.
TEST(ResultsGridWindow, TheSelectedOneLinePathCoversTheGridsOwnText) {
  FormHarness h;
  // Descenders all along, whose feet sit at the bottom of the line.
  h.fs.mount("/t", dir("t", {file("gjpqy_gjpqy_gjpqy_gjpqy")}));
  TForm1& f = h.create();
  f.show();
  h.search("1", "/t");
  f.StringGrid1->setCol(2);
  f.StringGrid1->setRow(1);
  QtGrid& grid = qtGrid(f.StringGrid1);
  const QImage image = grid.viewport()->grab().toImage();
  const QRect cell = grid.cellRect(2, 1);
  const QFontMetrics metrics(grid.font());
  const int lineHeight = metrics.height();
  ASSERT_LT(lineHeight + 2, cell.height());  // one line, the row not grown
  ASSERT_EQ(f.StringGrid1->rowHeight(1), 24);
  const int textLeft = cell.right() - metrics.horizontalAdvance(grid.cell(2, 1));
  ASSERT_GT(textLeft, cell.left() + cell.width() / 2);  // right-aligned, well clear of the left half
  const widgets::TColour fill = f.StringGrid1->cellBackground(2, 1);
  const QRgb background = qRgb(fill.Red, fill.Green, fill.Blue);
  int shown = 0;
  // Inside the focus rectangle's edge pixels.
  for (int y = cell.top() + 1; y < cell.top() + lineHeight + 2; ++y)
    for (int x = cell.left() + 1; x < cell.left() + cell.width() / 2; ++x)
      if (image.pixel(x, y) != background) ++shown;
  EXPECT_EQ(shown, 0) << "pixels of the grid's own text under the band";
}

// Right after start-up the three columns fit beside the vertical scroll
// bar: a click on a path cell that the grid shows makes it current and
// scrolls nothing sideways, so the lengths stay in view.
TEST(ResultsGridWindow, APathCellClickedRightAfterStartUpScrollsNothingSideways) {
  FormHarness h;
  std::vector<test::FakeNode> files;
  for (int i = 0; i < 60; ++i) files.push_back(file("file" + std::to_string(100 + i)));
  h.fs.mount("/t", dir("t", files));
  TForm1& f = h.create();
  f.show();
  // The scroll bars follow the grid at its next frame.
  const auto nextFrame = [&f] {
    const std::uint64_t frames = f.StringGrid1->frameCount();
    QElapsedTimer waited;
    waited.start();
    while (f.StringGrid1->frameCount() == frames && waited.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return f.StringGrid1->frameCount() > frames;
  };
  h.search("1", "/t");  // more rows than fit: the vertical scroll bar shows
  f.StringGrid1->setRow(1);
  ASSERT_TRUE(nextFrame());
  QtGrid& grid = qtGrid(f.StringGrid1);
  ASSERT_GT(grid.verticalScrollBar()->maximum(), 0);
  ASSERT_EQ(grid.horizontalScrollBar()->value(), 0);
  QWidget* viewport = grid.viewport();
  // The middle of the path column, below the heading row.
  const int x = f.StringGrid1->colWidth(0) + f.StringGrid1->colWidth(1) + f.StringGrid1->colWidth(2) / 2;
  const QPoint at(x, viewport->height() / 2);
  mouse(viewport, QEvent::MouseButtonPress, at);
  mouse(viewport, QEvent::MouseButtonRelease, at);
  ASSERT_TRUE(nextFrame());
  ASSERT_EQ(f.StringGrid1->col(), 2);
  EXPECT_NE(iSELECTED_ROW, 0);
  EXPECT_EQ(grid.horizontalScrollBar()->value(), 0);
}

TEST(ResultsGridWindow, DoubleClickOpensTheFolderHoldingTheSelectedPath) {
  FormHarness h;
  h.fs.mount("/t", dir("t", {dir("Data", {file("report.txt")})}));
  TForm1& f = h.create();
  f.show();
  h.search("1", "/t");  // rows: /t/Data/report.txt, /t/Data
  h.seam.log.clear();

  doubleClick(f.StringGrid1, 2, 1);
  doubleClick(f.StringGrid1, 2, 2);
  // A path cell is current: a double-click on the Order column or the
  // heading row opens its folder too.
  doubleClick(f.StringGrid1, 0, 1);
  doubleClick(f.StringGrid1, 2, 0);
  // The first click on a length cell makes column 1 current: nothing opens.
  doubleClick(f.StringGrid1, 1, 1);
  EXPECT_EQ(h.seam.log, (std::vector<std::string>{
                            "open: /t/Data | /t/Data/report.txt",
                            "open: /t | /t/Data",
                            "open: /t | /t/Data",
                            "open: /t | /t/Data",
                        }));
}

}  // namespace
}  // namespace spanwick
