#pragma once
// The pop-up menu a control shows on a right click, the menu key or
// Shift+F10, and the clipboard its commands write to.
//
// The entries live here, above every backend: the backend builds the
// toolkit's menu from them each time the menu is shown, so that what the
// window changes in onPopup (captions, enabled state) is what the user sees.
// A chosen entry's onClick runs once the menu has closed, behind the error
// boundary, like every other event.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/Components.h"

namespace spanwick::widgets {

// A key pressed with Ctrl held: Ctrl+C is {u'C'}. No key, no shortcut.
struct TShortCut {
  char16_t key = 0;  // an upper-case ASCII letter

  bool empty() const { return key == 0; }
  bool operator==(const TShortCut&) const = default;
};

// How the shortcut is written beside its entry: "Ctrl+C".
std::u16string shortCutText(TShortCut shortCut);

class TMenuItem : public TComponent {
 public:
  TMenuItem(TComponent& owner, const std::u16string& caption, TShortCut shortCut);

  // The text shown; an "&" marks the next letter as the entry's mnemonic
  // ("Copy as &Table"), "&&" is an ampersand. Empty for a separator.
  std::u16string caption() const { return caption_; }
  void setCaption(const std::u16string& caption) { caption_ = caption; }
  // The caption as it reads, without the mnemonic marks: what assistive
  // technology reads out.
  std::u16string plainCaption() const;
  bool isSeparator() const { return caption_.empty(); }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  TShortCut shortCut() const { return shortCut_; }

  // Chooses the entry as the user would: runs onClick when it is enabled.
  void click();

  TNotifyEvent onClick;

 private:
  std::u16string caption_;
  TShortCut shortCut_;
  bool enabled_ = true;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent& owner);

  // Entries in the order they are shown; the menu owns them.
  TMenuItem* addItem(const std::u16string& caption, TShortCut shortCut = {});
  void addSeparator();
  int count() const { return static_cast<int>(items_.size()); }
  TMenuItem* item(int i) const { return items_.at(static_cast<std::size_t>(i)); }

  // Raises onPopup, so that the entries show the present state.
  void refresh();
  // Refreshes, then shows the menu with its top-left corner at (x, y) of
  // `control`'s client area (moved by the desktop to stay on the screen).
  // The menu takes the keyboard: arrows, mnemonics, Enter and Escape. Where
  // the toolkit's menus are modal it returns once the menu has closed,
  // otherwise at once.
  void popup(TControl& control, int x, int y);
  // Refreshes, then chooses the enabled entry with this shortcut, if there
  // is one. Returns whether an entry has the shortcut, enabled or not, so
  // that the key goes no further.
  bool dispatchShortCut(TShortCut shortCut);

  TNotifyEvent onPopup;

 private:
  std::vector<TMenuItem*> items_;
};

// The desktop's clipboard, for text.
class Clipboard {
 public:
  // What separates lines of text on this desktop's clipboard: "\r\n" on
  // Windows, "\n" elsewhere.
  static std::string_view lineBreak();
  // Puts `text`, narrow text (NarrowText.h: what is not UTF-8 reads as
  // U+FFFD), on the clipboard in place of what it held; false when the
  // clipboard could not be had (another program holds it, or no memory).
  // With a test seam in place, only the seam hears of it. The text is
  // taken, not copied: a backend that can keeps it as it is and renders it
  // for a paste only when one asks, so a copy of a million rows (200 MB)
  // costs little more than making the text.
  static bool setText(std::string text);
  // The clipboard's text, empty when it holds none.
  static std::u16string text();
};

}  // namespace spanwick::widgets
