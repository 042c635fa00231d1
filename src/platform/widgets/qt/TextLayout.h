#pragma once
// Wrapped text in a cell: the layout that measures a text and draws it
// right-aligned over as many lines as the cell's width needs.
//
// Lines break at every line break in the text and, where the next part would
// pass the right edge, after a run of blanks or after a "/", so a path wraps
// at its folders. A part wider than the whole width is never broken: it
// stands alone on its line and, drawn right-aligned, loses its beginning at
// the left edge. Blanks at the end of a wrapped line are dropped so the line
// aligns to the right edge. An ampersand is an ordinary character.

#include <QString>
#include <QStringList>

class QFontMetrics;
class QPainter;
class QRect;

namespace spanwick::widgets::qt {

// The lines of `text` laid out in `width` pixels; an empty text has none.
QStringList wrappedLines(const QFontMetrics& metrics, const QString& text, int width);

// Height of the laid-out text: its number of lines times the line height.
int measureWrappedHeight(const QFontMetrics& metrics, const QString& text, int width);

// Draws the lines of `text`, laid out in rect's width, from rect's top, each
// aligned to rect's right edge, in the painter's font and pen, clipped to rect.
// Returns the height of the laid-out text, as measureWrappedHeight does.
int drawWrappedRight(QPainter& painter, const QRect& rect, const QString& text);

}  // namespace spanwick::widgets::qt
