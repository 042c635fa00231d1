/*
 * Keeps a menu's entries as plain objects and leaves showing them to the backend. Both popup() and
 * dispatchShortCut() call refresh() first, so onPopup can update the entries before one is shown
 * or chosen. Clipboard calls go to the backend too, except that a test seam takes the text being
 * set.
 */
#include "platform/widgets/Menus.h"

#include "platform/widgets/Application.h"
#include "platform/widgets/Backend.h"

namespace spanwick::widgets {

std::u16string shortCutText(TShortCut shortCut) {
  if (shortCut.empty()) return {};
  return std::u16string(u"Ctrl+") + shortCut.key;
}

TMenuItem::TMenuItem(TComponent& owner, const std::u16string& caption, TShortCut shortCut)
    : TComponent(&owner), caption_(caption), shortCut_(shortCut) {}

std::u16string TMenuItem::plainCaption() const {
  std::u16string plain;
  plain.reserve(caption_.size());
  for (std::size_t i = 0; i < caption_.size(); ++i) {
    // Drops the mark and keeps what follows it: "&Table" reads "Table" and "A&&B" reads "A&B". A
    // lone "&" at the very end marks nothing and stays.
    if (caption_[i] == u'&' && i + 1 < caption_.size()) ++i;
    plain.push_back(caption_[i]);
  }
  return plain;
}

void TMenuItem::click() {
  if (enabled_ && !isSeparator()) raise(onClick);
}

TPopupMenu::TPopupMenu(TComponent& owner) : TComponent(&owner) {}

TMenuItem* TPopupMenu::addItem(const std::u16string& caption, TShortCut shortCut) {
  items_.push_back(new TMenuItem(*this, caption, shortCut));
  return items_.back();
}

void TPopupMenu::addSeparator() { addItem(u""); }

void TPopupMenu::refresh() { raise(onPopup); }

void TPopupMenu::popup(TControl& control, int x, int y) {
  refresh();
  backend::showPopupMenu(*this, control, x, y);
}

bool TPopupMenu::dispatchShortCut(TShortCut shortCut) {
  if (shortCut.empty()) return false;
  TMenuItem* match = nullptr;
  for (TMenuItem* item : items_) {
    if (!item->isSeparator() && item->shortCut() == shortCut) {
      match = item;
      break;
    }
  }
  if (!match) return false;
  // The onPopup handler may enable or disable the match, so it has to run before click() tests
  // enabled_.
  refresh();
  match->click();
  return true;
}

std::string_view Clipboard::lineBreak() { return backend::clipboardLineBreak(); }
bool Clipboard::setText(std::string text) {
  if (UiSeam* seam = Application::seam()) return seam->onClipboardText(text);
  return backend::setClipboardText(std::move(text));
}
std::u16string Clipboard::text() { return backend::clipboardText(); }

}  // namespace spanwick::widgets
