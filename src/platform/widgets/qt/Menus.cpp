// The pop-up menu and the clipboard over Qt.

#include "platform/widgets/Menus.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>

#include "platform/os/NarrowText.h"
#include "platform/widgets/Backend.h"
#include "platform/widgets/qt/Peers.h"

namespace spanwick::widgets::backend {

void showPopupMenu(TPopupMenu& menu, TControl& control, int x, int y) {
  QWidget* widget = control.impl().widget;
  // A menu of the window, so that it closes with it; built afresh from the
  // entries and gone once closed.
  auto* shown = new QMenu(widget->window());
  shown->setAttribute(Qt::WA_DeleteOnClose);
  for (int i = 0; i < menu.count(); ++i) {
    TMenuItem* item = menu.item(i);
    if (item->isSeparator()) {
      shown->addSeparator();
      continue;
    }
    QAction* action = shown->addAction(qt::toQString(item->caption()));
    action->setEnabled(item->enabled());
    if (!item->shortCut().empty()) {
      // Shown beside the entry; the grid acts on the key itself.
      action->setShortcut(QKeySequence(qt::toQString(shortCutText(item->shortCut()))));
      action->setShortcutContext(Qt::WidgetShortcut);
      action->setShortcutVisibleInContextMenu(true);
    }
    // Once the menu has closed, from the event loop: the entry's command may
    // open a box, or run for a while.
    QWidget* window = widget->window();
    QObject::connect(action, &QAction::triggered, shown, [window, item] {
      // The window owns the entry: should it go first, the call goes with it.
      QMetaObject::invokeMethod(window, [item] { item->click(); }, Qt::QueuedConnection);
    });
  }
  shown->popup(widget->mapToGlobal(QPoint(x, y)));
}

std::string_view clipboardLineBreak() { return "\n"; }

namespace {

// Plain text that stays as it was given, narrow, until a paste asks for it:
// a copy of a million rows is some 200 MB, and the clipboard needs it only
// when another program pastes.
class PlainText final : public QMimeData {
 public:
  explicit PlainText(std::string text) : text_(std::move(text)) {}

  QStringList formats() const override { return {kPlain}; }
  bool hasFormat(const QString& mimeType) const override { return mimeType == kPlain; }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType) const override {
    if (mimeType != kPlain) return {};
    return qt::toQString(os::decodeNarrow(text_));
  }

 private:
  inline static const QString kPlain = QStringLiteral("text/plain");
  std::string text_;
};

}  // namespace

bool setClipboardText(std::string text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  // The clipboard owns the data from here, and deletes it when it is
  // replaced.
  clipboard->setMimeData(new PlainText(std::move(text)));
  return true;
}

std::u16string clipboardText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? qt::toU16(clipboard->text()) : std::u16string();
}

}  // namespace spanwick::widgets::backend
