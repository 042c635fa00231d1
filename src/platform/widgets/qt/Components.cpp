// The component handles over their Qt widgets.

#include "platform/widgets/Components.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QMetaObject>

#include "platform/widgets/Application.h"
#include "platform/widgets/qt/Controls.h"
#include "platform/widgets/qt/Image.h"
#include "platform/widgets/qt/Peers.h"

namespace spanwick::widgets {

namespace {

QWidget* widgetOf(TControl& control) { return control.impl().widget; }

std::unique_ptr<TControl::Impl> peer(QWidget* widget) {
  return std::make_unique<TControl::Impl>(widget);
}

}  // namespace

namespace qt {

QFont toQFont(const TFont& font) {
  // The system's font unless the family asked for is installed.
  QFont qfont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  const QString family = toQString(font.Name);
  if (!family.isEmpty() && QFontDatabase::hasFamily(family)) qfont.setFamily(family);
  qfont.setPixelSize(font.PixelHeight);
  return qfont;
}

}  // namespace qt

int textWidth(const TFont& font, std::u16string_view text) {
  return QFontMetrics(qt::toQFont(font)).horizontalAdvance(qt::toQString(text));
}

// --- TControl ---

TControl::TControl(TControl* parent, std::unique_ptr<Impl> impl)
    : TComponent(parent ? &parent->form() : nullptr), parent_(parent), impl_(std::move(impl)) {
  if (parent_) parent_->children_.push_back(this);
}

TControl::~TControl() = default;

TRect TControl::boundsRect() const { return qt::toTRect(impl_->widget->geometry()); }

void TControl::setBounds(int left, int top, int width, int height) {
  impl_->widget->setGeometry(left, top, width, height);
}

void TControl::move(int left, int top) { impl_->widget->move(left, top); }

int TControl::width() const { return impl_->widget->width(); }
int TControl::height() const { return impl_->widget->height(); }

bool TControl::visible() const {
  QWidget* widget = impl_->widget;
  return widget->isWindow() ? widget->isVisible() : widget->isVisibleTo(widget->parentWidget());
}

void TControl::setVisible(bool visible) { impl_->widget->setVisible(visible); }

void TControl::sendToBack() { impl_->widget->lower(); }

// --- TForm ---

TForm::TForm() : TControl(nullptr, peer(new qt::TForm)) {
  auto& window = qt::widgetOf<qt::TForm>(*this);
  window.setAutoFillBackground(true);
  window.setBackgroundRole(QPalette::Button);
  window.onLayout = [this] { alignControls(); };
  window.onResize = [this] { raise(onResize); };
  window.onCloseQuery = [this] {
    bool canClose = true;
    if (onCloseQuery) onCloseQuery(this, canClose);
    return canClose;
  };
}

TForm::~TForm() = default;

std::u16string TForm::caption() const { return qt::toU16(impl().widget->windowTitle()); }

void TForm::setCaption(const std::u16string& caption) {
  impl().widget->setWindowTitle(qt::toQString(caption));
}

void TForm::setClientSize(int width, int height) {
  impl().widget->resize(width, height);
  // A window not yet shown hears of its size only when it is shown.
  alignControls();
}

void TForm::setFont(const TFont& font) { impl().widget->setFont(qt::toQFont(font)); }

void TForm::setIcon(const char* resourceName) {
  impl().widget->setWindowIcon(qt::loadIconResource(QString::fromLatin1(resourceName)));
}

void TForm::setTabOrder(TControl& first, TControl& second) {
  QWidget::setTabOrder(widgetOf(first), widgetOf(second));
}

void TForm::show() { impl().widget->show(); }

void TForm::close() { impl().widget->close(); }

void TForm::closeLater() {
  QMetaObject::invokeMethod(impl().widget, &QWidget::close, Qt::QueuedConnection);
}

// --- TLabel, TPanel, TButton ---

TLabel::TLabel(TControl& parent) : TControl(&parent, peer(new qt::TLabel(widgetOf(parent)))) {}

std::u16string TLabel::caption() const { return qt::toU16(qt::widgetOf<qt::TLabel>(*this).caption()); }

void TLabel::setCaption(const std::u16string& caption) {
  qt::widgetOf<qt::TLabel>(*this).setCaption(qt::toQString(caption));
}

TPanel::TPanel(TControl& parent) : TControl(&parent, peer(new qt::TPanel(widgetOf(parent)))) {}

TButton::TButton(TControl& parent, const std::u16string& caption)
    : TControl(&parent, peer(new qt::TButton(qt::toQString(caption), widgetOf(parent)))) {
  auto& button = qt::widgetOf<qt::TButton>(*this);
  QObject::connect(&button, &QPushButton::clicked, &button, [this] { raise(onClick); });
}

std::u16string TButton::caption() const { return qt::toU16(qt::widgetOf<qt::TButton>(*this).text()); }

void TButton::click() { qt::widgetOf<qt::TButton>(*this).click(); }

// --- TEdit ---

TEdit::TEdit(TControl& parent) : TControl(&parent, peer(new qt::TEdit(widgetOf(parent)))) {
  auto& edit = qt::widgetOf<qt::TEdit>(*this);
  QObject::connect(&edit, &QLineEdit::textChanged, &edit, [this] { raise(onChange); });
  QObject::connect(&edit, &qt::TEdit::clicked, &edit, [this] { raise(onClick); });
}

std::u16string TEdit::text() const { return qt::toU16(qt::widgetOf<qt::TEdit>(*this).text()); }

void TEdit::setText(const std::u16string& text) {
  qt::widgetOf<qt::TEdit>(*this).setText(qt::toQString(text));
}

// --- TComboBox ---

TComboBox::TComboBox(TControl& parent)
    : TControl(&parent, peer(new qt::TComboBox(widgetOf(parent)))) {}

std::u16string TComboBox::text() const {
  return qt::toU16(qt::widgetOf<qt::TComboBox>(*this).text());
}

void TComboBox::setText(const std::u16string& text) {
  qt::widgetOf<qt::TComboBox>(*this).setText(qt::toQString(text));
}

int TComboBox::count() const { return qt::widgetOf<qt::TComboBox>(*this).count(); }

std::u16string TComboBox::itemText(int i) const {
  return qt::toU16(qt::widgetOf<qt::TComboBox>(*this).itemText(i));
}

void TComboBox::addItem(const std::u16string& text) {
  qt::widgetOf<qt::TComboBox>(*this).addItem(qt::toQString(text));
}

int TComboBox::itemIndex() const { return qt::widgetOf<qt::TComboBox>(*this).itemIndex(); }

void TComboBox::setItemIndex(int i) { qt::widgetOf<qt::TComboBox>(*this).setItemIndex(i); }

// --- TImage ---

TImage::TImage(TControl& parent) : TControl(&parent, peer(new qt::TImage(widgetOf(parent)))) {}

bool TImage::transparent() const { return qt::widgetOf<qt::TImage>(*this).transparent(); }

void TImage::setTransparent(bool transparent) {
  qt::widgetOf<qt::TImage>(*this).setTransparent(transparent);
}

void TImage::drawBitmap(const TBitmap& bitmap, int x, int y) {
  if (bitmap.empty()) return;
  qt::widgetOf<qt::TImage>(*this).drawBitmap(bitmap.impl()->image, QPoint(x, y));
}

bool TImage::hasPicture() const { return qt::widgetOf<qt::TImage>(*this).hasPicture(); }

// --- TBitmap ---

TBitmap::TBitmap() = default;
TBitmap::TBitmap(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TBitmap::TBitmap(TBitmap&&) noexcept = default;
TBitmap& TBitmap::operator=(TBitmap&&) noexcept = default;
TBitmap::~TBitmap() = default;

TBitmap loadBitmapResource(std::string_view name) {
  QImage image = qt::loadBitmapResource(
      QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  if (image.isNull()) return TBitmap();
  return TBitmap(std::make_unique<TBitmap::Impl>(std::move(image)));
}

// --- TTimer ---

TTimer::TTimer(TComponent& owner) : TComponent(&owner), impl_(std::make_unique<Impl>()) {
  impl_->timer.onTimer = [this] { raise(onTimer); };
}

TTimer::~TTimer() = default;

bool TTimer::enabled() const { return impl_->timer.enabled(); }
void TTimer::setEnabled(bool enabled) { impl_->timer.setEnabled(enabled); }
int TTimer::interval() const { return impl_->timer.interval(); }
void TTimer::setInterval(int ms) { impl_->timer.setInterval(ms); }

}  // namespace spanwick::widgets
