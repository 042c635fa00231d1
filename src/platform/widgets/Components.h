#pragma once
// The components a window is written against: form, label, panel, push
// button, edit box, editable drop-down, picture box and interval timer (the
// string grid is in Grid.h). They speak our own types only; each is a thin
// handle over its toolkit counterpart, which the one linked backend makes
// (qt/ on Linux).
//
// A form owns every component made on it and destroys them with itself.
// Events are std::function members that receive the component that raised
// them as Sender; a backend runs each behind the error boundary
// (Application::guarded), so an exception that leaves a handler ends that
// handler and goes to the error report.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/Graphics.h"

namespace spanwick::widgets {

class TComponent;
class TForm;
using TNotifyEvent = std::function<void(TComponent* Sender)>;

class TComponent {
 public:
  // `owner` destroys this component with itself (none for a form).
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Runs `event` with this component as Sender, behind the error boundary.
  void raise(const TNotifyEvent& event);

 private:
  std::vector<std::unique_ptr<TComponent>> owned_;
};

// How a control follows its parent's size: at the top, full width, keeping
// its height; or filling what the top strips leave.
enum class TAlign { None, Top, Client };

class TControl : public TComponent {
 public:
  class Impl;  // the backend's control
  ~TControl() override;

  TControl* parent() const { return parent_; }
  TForm& form();

  // Position and size in pixels within the parent's client area.
  TRect boundsRect() const;
  void setBounds(int left, int top, int width, int height);
  void move(int left, int top);
  int width() const;
  int height() const;

  // The control's own flag: shown whenever its parent is.
  bool visible() const;
  void setVisible(bool visible);

  TAlign align() const { return align_; }
  void setAlign(TAlign align);
  // Lays out the aligned children for the present client size.
  void alignControls();
  // The least client area in which every child shows whole: the unaligned
  // ones, with the margin left of the leftmost on their right too, the
  // strips aligned to the top, and some room for the one that fills the
  // rest. Width and height; layout pixels.
  TRect leastClientArea() const;
  // Below its siblings, so that those lying over it are shown on it.
  void sendToBack();

  Impl& impl() const { return *impl_; }

 protected:
  // `parent` is null for a form only.
  TControl(TControl* parent, std::unique_ptr<Impl> impl);

 private:
  TControl* parent_;
  std::unique_ptr<Impl> impl_;
  std::vector<TControl*> children_;
  TAlign align_ = TAlign::None;
};

// A top-level window, on the desktop's button-face colour. width() and
// height() are its client size.
class TForm : public TControl {
 public:
  TForm();
  ~TForm() override;

  std::u16string caption() const;
  void setCaption(const std::u16string& caption);
  void setClientSize(int width, int height);
  // Every control on the form uses its font.
  void setFont(const TFont& font);
  // The window's icon: a resource of the program.
  void setIcon(const char* resourceName);
  // Keyboard focus goes from `first` to `second`.
  void setTabOrder(TControl& first, TControl& second);

  void show();
  // Asks to close: onCloseQuery may refuse.
  void close();
  // The same, once the event loop runs next.
  void closeLater();

  // After the controls have been aligned for a new size, and once when the
  // form is first shown, at the size it opens at (whether or not that
  // differs from the one it was made with).
  TNotifyEvent onResize;
  // After the form's scale changed, its controls placed and its font made
  // at the new one: when it opens at a smaller scale than its monitor's
  // to fit the screen, or moves to a monitor of another scale (Win32). What
  // was measured at the old scale, as a text's width, is to be measured
  // again. Toolkits that scale a window whole (Qt) never raise it.
  TNotifyEvent onScaleChanged;
  // May set canClose to false to refuse a close.
  std::function<void(TComponent* Sender, bool& canClose)> onCloseQuery;
};

// A label that sizes itself to its text and shows it exactly: no markup,
// no mnemonic ampersands.
class TLabel : public TControl {
 public:
  explicit TLabel(TControl& parent);
  std::u16string caption() const;
  void setCaption(const std::u16string& caption);
};

// A raised strip that holds other controls and takes no focus.
class TPanel : public TControl {
 public:
  explicit TPanel(TControl& parent);
};

class TButton : public TControl {
 public:
  TButton(TControl& parent, const std::u16string& caption);
  std::u16string caption() const;
  // Presses the button as the user would.
  void click();
  TNotifyEvent onClick;
};

// A single-line edit box of any length.
class TEdit : public TControl {
 public:
  explicit TEdit(TControl& parent);
  std::u16string text() const;
  void setText(const std::u16string& text);
  // Every change of the text, typed or set.
  TNotifyEvent onChange;
  // A click with the left mouse button.
  TNotifyEvent onClick;
};

// An editable drop-down whose selected position follows what the user does:
// picking an entry selects it; typing a character completes the text to the
// first entry that begins with it (letter case ignored), selecting that
// entry and the completed rest; a character after which no entry begins
// with the text, Backspace, and every other edit leave no entry selected.
// Entries stay in the order they were added; eight show at once.
class TComboBox : public TControl {
 public:
  explicit TComboBox(TControl& parent);
  std::u16string text() const;
  // Sets the edit field's text; the entry with exactly that text, if any,
  // becomes the selected one, else none.
  void setText(const std::u16string& text);
  int count() const;
  std::u16string itemText(int i) const;
  void addItem(const std::u16string& text);
  // The selected entry, -1 for none.
  int itemIndex() const;
  // Selects entry i (or none for -1); the edit field shows its text.
  void setItemIndex(int i);
};

// A control that shows a picture. It has none until the first drawing, which
// creates one the size of the control at that moment, filled white. Drawings
// are opaque copies into the picture; the picture keeps its size when the
// control is resized. Shown transparently, the pixels of the picture's colour
// at its bottom-left pixel are left out, so the parent shows through them.
class TImage : public TControl {
 public:
  explicit TImage(TControl& parent);
  bool transparent() const;
  void setTransparent(bool transparent);
  // Copies `bitmap` with its top-left corner at (x, y) of the picture; the
  // part outside the picture is cut off. An empty bitmap draws nothing and
  // creates no picture. The control is repainted at the next event pump.
  void drawBitmap(const TBitmap& bitmap, int x, int y);
  bool hasPicture() const;
};

// Ticks every interval() milliseconds while enabled, on the user-interface
// thread, and only when the event loop or the event pump dispatches: a tick
// that falls due while neither runs waits for the next dispatch.
//
// Enabling starts a fresh period; disabling cancels the tick due; changing
// the interval of an enabled timer starts a fresh period of the new length;
// setting either property to the value it has changes nothing. An interval
// of 0 or less gives no ticks. Starts disabled, with an interval of 1000.
class TTimer : public TComponent {
 public:
  class Impl;
  explicit TTimer(TComponent& owner);
  ~TTimer() override;

  bool enabled() const;
  // Throws std::runtime_error("Not enough timers available") when the
  // system refuses the timer; the timer then stays enabled without ticks,
  // until it is disabled or its interval changes.
  void setEnabled(bool enabled);
  int interval() const;
  void setInterval(int ms);

  TNotifyEvent onTimer;

  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace spanwick::widgets
