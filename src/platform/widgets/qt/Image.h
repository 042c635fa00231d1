#pragma once
// The picture box and the bitmaps the program carries.

#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

namespace spanwick::widgets::qt {

// A control that shows a picture. It has none until the first drawing, which
// creates one the size of the control at that moment, filled white. Drawings
// are opaque copies into the picture; the picture keeps its size when the
// control is resized. Shown transparently, the pixels of the picture's colour
// at its bottom-left pixel are left out, so the parent shows through them.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  bool transparent() const { return transparent_; }
  void setTransparent(bool transparent);

  // Copies `bitmap` with its top-left corner at `at` of the picture, every
  // pixel replacing what was there; the part outside the picture is cut
  // off. A null bitmap draws nothing and creates no picture. The control is
  // repainted at the next event pump.
  void drawBitmap(const QImage& bitmap, QPoint at);

  bool hasPicture() const { return !picture_.isNull(); }
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  bool transparent_ = false;
};

// The bitmap resource named `name` among the program's own, found without
// regard to case ("progress1" finds PROGRESS1); a null image when there is
// none or it does not decode. Read anew at every call.
QImage loadBitmapResource(const QString& name);

// The icon resource named `name` (":/MAINICON") with every size the program
// carries of it (the files under ":/icon-sizes/MAINICON/"), so that the
// desktop picks the size it shows rather than scaling one up.
QIcon loadIconResource(const QString& name);

}  // namespace spanwick::widgets::qt
