#pragma once
// The Qt side of each component handle: the widget (or timer, or image)
// that stands behind it. Tests of the Qt backend and the benchmarks reach
// the widgets through here; the window itself never does.

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string_view>

#include "platform/widgets/Components.h"
#include "platform/widgets/Grid.h"
#include "platform/widgets/qt/Timer.h"

namespace spanwick::widgets {

class TControl::Impl {
 public:
  explicit Impl(QWidget* widget) : widget(widget), alive_(widget) {}
  virtual ~Impl() { delete alive_.data(); }  // already gone with its parent, or now
  QWidget* const widget;

 private:
  QPointer<QWidget> alive_;
};

class TTimer::Impl {
 public:
  qt::TTimer timer;
};

class TBitmap::Impl {
 public:
  explicit Impl(QImage image) : image(std::move(image)) {}
  QImage image;
};

}  // namespace spanwick::widgets

namespace spanwick::widgets::qt {

// The widget behind a handle, as the backend class it is (qt::TForm for a
// TForm, qt::TStringGrid for a TStringGrid, and so on).
template <class Widget>
Widget& widgetOf(const TControl& control) {
  return static_cast<Widget&>(*control.impl().widget);
}

inline QString toQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline std::u16string toU16(const QString& text) { return text.toStdU16String(); }

inline QRect toQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

inline TRect toTRect(const QRect& r) {
  return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QFont toQFont(const TFont& font);

}  // namespace spanwick::widgets::qt
