#include "platform/widgets/qt/Controls.h"

#include <limits>

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QShowEvent>

namespace spanwick::widgets::qt {

namespace {

QPointer<QWidget> g_mainWindow;

}  // namespace

void setMainWindow(QWidget* window) { g_mainWindow = window; }
QWidget* mainWindow() { return g_mainWindow; }

TForm::TForm(QWidget* parent) : QWidget(parent) {
  // The first form is the main window while it lives.
  if (!mainWindow()) setMainWindow(this);
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (onLayout) onLayout();
  // The size the window was built with reaches it once more as it is first
  // shown (with no old size); showEvent raises the resize for that.
  if (onResize && event->oldSize().isValid() && event->size() != event->oldSize()) onResize();
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_ || event->spontaneous()) return;
  shownOnce_ = true;
  // The first showing is a resize: the handlers see the size the window
  // opens at, as they see every later one.
  if (onLayout) onLayout();
  if (onResize) onResize();
}

void TForm::closeEvent(QCloseEvent* event) {
  if (onCloseQuery && !onCloseQuery()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::NoTextInteraction);
}

void TLabel::setCaption(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  adjustSize();
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
}

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
  // Any text of any length: a line edit otherwise cuts at 32,767
  // characters, and the messages quote the whole of what was typed.
  setMaxLength(std::numeric_limits<int>::max());
}

void TEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) Q_EMIT clicked();
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  setMaxVisibleItems(8);
  lineEdit()->installEventFilter(this);
  // Picking from the list, or stepping through it with the arrow keys.
  connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!completing_) itemIndex_ = index;
  });
  connect(this, &QComboBox::activated, this, [this](int index) { itemIndex_ = index; });
  // Any other change of the text (typing, pasting, a screen reader setting
  // it) leaves no entry selected, unless the text is still the entry's.
  connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString&) {
    if (!completing_) itemIndex_ = -1;
  });
  connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!completing_ && itemIndex_ >= 0 && text != itemText(itemIndex_)) itemIndex_ = -1;
  });
}

QString TComboBox::text() const { return lineEdit()->text(); }

void TComboBox::setText(const QString& text) {
  lineEdit()->setText(text);
  itemIndex_ = -1;
  for (int i = 0; i < count(); ++i)
    if (itemText(i) == text) {
      itemIndex_ = i;
      break;
    }
}

void TComboBox::setItemIndex(int i) {
  completing_ = true;
  if (i >= 0 && i < count()) {
    setCurrentIndex(i);
    lineEdit()->setText(itemText(i));
    itemIndex_ = i;
  } else {
    itemIndex_ = -1;
  }
  completing_ = false;
}

void TComboBox::addItem(const QString& text) {
  completing_ = true;
  QComboBox::addItem(text);
  completing_ = false;
  // The open list is as wide as its longest entry, so that no mount point
  // is cut short in the middle.
  const int wanted = view()->fontMetrics().horizontalAdvance(text) + 24;
  if (view()->minimumWidth() < wanted) view()->setMinimumWidth(wanted);
}

bool TComboBox::completeTyped(const QString& typed) {
  for (int i = 0; i < count(); ++i) {
    const QString entry = itemText(i);
    if (!entry.startsWith(typed, Qt::CaseInsensitive)) continue;
    completing_ = true;
    if (currentIndex() != i) setCurrentIndex(i);
    lineEdit()->setText(typed + entry.mid(typed.size()));
    lineEdit()->setSelection(static_cast<int>(typed.size()), static_cast<int>(entry.size() - typed.size()));
    itemIndex_ = i;
    completing_ = false;
    return true;
  }
  return false;
}

bool TComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString typed = key->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable) {
      QLineEdit* edit = lineEdit();
      QString text = edit->text();
      int at = edit->cursorPosition();
      if (edit->hasSelectedText()) {
        at = edit->selectionStart();
        text.remove(at, static_cast<int>(edit->selectedText().size()));
      }
      text.insert(at, typed);
      if (completeTyped(text)) return true;
      // Typed as it is; textEdited leaves no entry selected.
    }
  }
  return QComboBox::eventFilter(watched, event);
}

}  // namespace spanwick::widgets::qt
