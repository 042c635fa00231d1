#pragma once
// The plain components of the window: form, label, panel, push button,
// edit box and editable drop-down, each a thin layer over its Qt widget with
// the behaviour the window relies on.

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace spanwick::widgets::qt {

// The window that owns every message box and error report: the first form
// created, until it is destroyed. A box is modal to it, shown on top of it
// and centred on it, even when another application is in front.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// A top-level window. onLayout lays out the children for the present client
// size; onResize runs after it when the window is first shown and whenever
// its size has really changed since; onCloseQuery may refuse a close.
class TForm : public QWidget {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);

  std::function<void()> onLayout;
  std::function<void()> onResize;
  std::function<bool()> onCloseQuery;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool shownOnce_ = false;
};

// A label that sizes itself to its text and shows it exactly: no markup,
// no mnemonic ampersands.
class TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent = nullptr);
  QString caption() const { return text(); }
  void setCaption(const QString& text);
};

class TPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent = nullptr);
};

class TButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TButton(const QString& caption, QWidget* parent = nullptr);
};

// A single-line edit box that also reports mouse clicks.
class TEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent = nullptr);
 Q_SIGNALS:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// An editable drop-down whose selected position follows what the user does:
// picking an entry selects it; typing a character completes the text to the
// first entry that begins with it (letter case ignored), selecting that
// entry and the completed rest; a character after which no entry begins
// with the text, Backspace, and every other edit leave no entry selected.
class TComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBox(QWidget* parent = nullptr);
  QString text() const;
  void setText(const QString& text);
  int itemIndex() const { return itemIndex_; }
  // Selects entry i (or none for -1); the edit field shows its text.
  void setItemIndex(int i);
  void addItem(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool completeTyped(const QString& typed);
  int itemIndex_ = -1;
  bool completing_ = false;
};

}  // namespace spanwick::widgets::qt
