#include "platform/widgets/qt/Image.h"

#include <QDirIterator>
#include <QHash>
#include <QResource>
#include <QFileInfo>
#include <QPainter>

// The resources are compiled into a static library, where nothing else
// refers to them and the linker would leave them out. This reference keeps
// them in the program wherever the picture box is linked, the icon included;
// their own initialiser then registers them at start-up.
static void registerResources() { Q_INIT_RESOURCE(spanwick); }

namespace spanwick::widgets::qt {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::setTransparent(bool transparent) {
  if (transparent == transparent_) return;
  transparent_ = transparent;
  update();
}

void TImage::drawBitmap(const QImage& bitmap, QPoint at) {
  if (bitmap.isNull()) return;
  if (picture_.isNull()) {
    picture_ = QImage(size(), QImage::Format_RGB32);
    picture_.fill(Qt::white);
  }
  // Alpha, where a bitmap has it, is dropped, not blended: the colours are
  // copied as they stand.
  const QImage opaque =
      bitmap.hasAlphaChannel() ? bitmap.convertToFormat(QImage::Format_RGB32) : bitmap;
  QPainter painter(&picture_);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(at, opaque);
  painter.end();
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  if (!transparent_) {
    painter.drawImage(QPoint(0, 0), picture_);
    return;
  }
  // The key is read at every paint: a drawing may have changed it.
  const QRgb key = picture_.pixel(0, picture_.height() - 1);
  QImage shown = picture_.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < shown.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
    for (int x = 0; x < shown.width(); ++x)
      if (line[x] == key) line[x] = 0;
  }
  painter.drawImage(QPoint(0, 0), shown);
}

namespace {

// The program's bitmaps by case-folded name, decoded once, the first time
// any is asked for. The spinner asks for one about ten thousand times in a
// search of a million entries; decoding each anew cost about a twentieth
// of a search without rows.
const QHash<QString, QImage>& bitmapIndex() {
  static const QHash<QString, QImage> index = [] {
    registerResources();
    QHash<QString, QImage> bitmaps;
    // res/spanwick.qrc puts every bitmap here, its alias being its name.
    QDirIterator entries(QStringLiteral(":/bitmaps"), QDir::Files);
    while (entries.hasNext()) {
      const QString path = entries.next();
      bitmaps.insert(QFileInfo(path).fileName().toCaseFolded(),
                     QImage::fromData(QResource(path).uncompressedData(), "BMP"));
    }
    return bitmaps;
  }();
  return index;
}

}  // namespace

QIcon loadIconResource(const QString& name) {
  registerResources();
  QIcon icon(QStringLiteral(":/") + name);
  QDirIterator sizes(QStringLiteral(":/icon-sizes/") + name, QDir::Files);
  while (sizes.hasNext()) icon.addFile(sizes.next());
  return icon;
}

QImage loadBitmapResource(const QString& name) {
  const auto& index = bitmapIndex();
  const auto it = index.constFind(name.toCaseFolded());
  // A shared copy: the picture box draws it and never changes it.
  return it == index.constEnd() ? QImage() : *it;
}

}  // namespace spanwick::widgets::qt
