#include "platform/widgets/qt/TextLayout.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

namespace spanwick::widgets::qt {

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

qsizetype trimmedEnd(const QString& text, qsizetype begin, qsizetype end) {
  while (end > begin && isBlank(text[end - 1])) --end;
  return end;
}

// Lays out one paragraph (text without line breaks) greedily: a part goes on
// the present line while the line, measured as a whole, still fits.
void wrapParagraph(const QFontMetrics& metrics, const QString& text, qsizetype begin,
                   qsizetype end, int width, QStringList& lines) {
  qsizetype lineBegin = begin;
  qsizetype lineEnd = begin;  // end of the parts placed on the present line
  qsizetype pos = begin;
  // Leading blanks belong to the first part, so a line never holds blanks alone.
  while (pos < end && isBlank(text[pos])) ++pos;
  while (pos < end) {
    qsizetype partEnd = pos;
    while (partEnd < end && !isBlank(text[partEnd]) && text[partEnd] != u'/') ++partEnd;
    if (partEnd < end && text[partEnd] == u'/') ++partEnd;
    while (partEnd < end && isBlank(text[partEnd])) ++partEnd;

    if (lineEnd > lineBegin) {
      const qsizetype candidateEnd = trimmedEnd(text, lineBegin, partEnd);
      const int candidateWidth =
          metrics.horizontalAdvance(text.sliced(lineBegin, candidateEnd - lineBegin));
      if (candidateWidth > width) {
        lines.append(text.sliced(lineBegin, trimmedEnd(text, lineBegin, lineEnd) - lineBegin));
        lineBegin = pos;
      }
    }
    lineEnd = partEnd;
    pos = partEnd;
  }
  lines.append(text.sliced(lineBegin, trimmedEnd(text, lineBegin, end) - lineBegin));
}

}  // namespace

QStringList wrappedLines(const QFontMetrics& metrics, const QString& text, int width) {
  QStringList lines;
  qsizetype begin = 0;
  while (begin <= text.size() && !text.isEmpty()) {
    qsizetype end = begin;
    while (end < text.size() && !isLineBreak(text[end])) ++end;
    wrapParagraph(metrics, text, begin, end, width, lines);
    if (end == text.size()) break;
    // "\r\n" is one line break.
    begin = end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
  }
  return lines;
}

int measureWrappedHeight(const QFontMetrics& metrics, const QString& text, int width) {
  return static_cast<int>(wrappedLines(metrics, text, width).size()) * metrics.height();
}

int drawWrappedRight(QPainter& painter, const QRect& rect, const QString& text) {
  const QFontMetrics metrics = painter.fontMetrics();
  const QStringList lines = wrappedLines(metrics, text, rect.width());
  painter.save();
  painter.setClipRect(rect, Qt::IntersectClip);
  int top = rect.top();
  for (const QString& line : lines) {
    const int x = rect.left() + rect.width() - metrics.horizontalAdvance(line);
    painter.drawText(QPoint(x, top + metrics.ascent()), line);
    top += metrics.height();
  }
  painter.restore();
  return static_cast<int>(lines.size()) * metrics.height();
}

}  // namespace spanwick::widgets::qt
