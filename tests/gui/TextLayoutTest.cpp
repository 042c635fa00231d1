#include "platform/widgets/qt/TextLayout.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

using spanwick::widgets::qt::drawWrappedRight;
using spanwick::widgets::qt::measureWrappedHeight;
using spanwick::widgets::qt::wrappedLines;

// Widths are taken from the font's own measure of the expected lines, so the
// table holds whatever font the machine has.
TEST(TextLayoutTest, WrapsAtBlanksAfterSlashesAndLineBreaks) {
  const QFontMetrics metrics{QFont()};
  const QString longPart(60, QChar(u'L'));
  struct Case {
    const char* what;
    QString text;
    QString widthOf;  // the width is this text's
    QStringList lines;
  };
  const Case cases[] = {
      {"fits on one line", "/home/user/a.txt", "/home/user/a.txt", {"/home/user/a.txt"}},
      {"wraps after a folder", "/home/user/a.txt", "/home/user/", {"/home/user/", "a.txt"}},
      {"one pixel short", "/home/user/a.txt", "/home/user/a.tx", {"/home/user/", "a.txt"}},
      {"every folder on its line", "/aa/bb/cc", "/aa/", {"/aa/", "bb/", "cc"}},
      {"blanks end a line and are dropped", "one two  three", "one two", {"one two", "three"}},
      {"leading blanks stay", "  one two", "  one", {"  one", "two"}},
      {"a part wider than the cell stays whole", "/x/" + longPart + "/y", "/x/",
       {"/x/", longPart + "/", "y"}},
      {"line breaks", "a\nb\r\nc\rd", "abcdef", {"a", "b", "c", "d"}},
      {"a final line break ends an empty line", "a\n", "abc", {"a", ""}},
      {"ampersands are characters", "&a &&b", "&a &&b", {"&a &&b"}},
      {"empty text has no lines", "", "abc", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int width = metrics.horizontalAdvance(c.widthOf);
    EXPECT_EQ(wrappedLines(metrics, c.text, width), c.lines);
    EXPECT_EQ(measureWrappedHeight(metrics, c.text, width), c.lines.size() * metrics.height());
  }
}

// The ink of each line ends at the right edge; what does not fit is cut at
// the left edge and never drawn outside the rectangle.
TEST(TextLayoutTest, DrawsRightAlignedAndClipped) {
  QImage image(200, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  const QFontMetrics metrics = painter.fontMetrics();
  const QString wide = QString(40, QChar(u'W'));
  const QRect rect(50, 5, 100, 2 * metrics.height());
  // Three lines: "/", the long part, "tail"; the rectangle holds two.
  drawWrappedRight(painter, rect, "/" + wide + "/tail");
  painter.end();

  int inkLeft = image.width();
  int inkRight = -1;
  int inkBottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) {
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
        inkBottom = std::max(inkBottom, y);
      }
    }
  }
  EXPECT_GE(inkLeft, rect.left());
  EXPECT_LE(inkRight, rect.right());
  EXPECT_GT(inkRight, rect.right() - metrics.horizontalAdvance(QChar(u'W')));
  EXPECT_LE(inkLeft, rect.left() + 2);  // the long part fills the width, cut at the left
  EXPECT_LE(inkBottom, rect.bottom());
}

}  // namespace
