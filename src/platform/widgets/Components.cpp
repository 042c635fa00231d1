#include "platform/widgets/Components.h"

#include <algorithm>

#include "platform/widgets/Application.h"

namespace spanwick::widgets {

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->owned_.emplace_back(this);
}

TComponent::~TComponent() {
  // The last made goes first, as children go before their parents.
  while (!owned_.empty()) owned_.pop_back();
}

void TComponent::raise(const TNotifyEvent& event) {
  // A copy, so that the handler may replace the event while it runs.
  const TNotifyEvent handler = event;
  if (handler) Application::guarded([&] { handler(this); });
}

TForm& TControl::form() {
  TControl* control = this;
  while (control->parent_) control = control->parent_;
  return static_cast<TForm&>(*control);
}

void TControl::setAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  if (parent_) parent_->alignControls();
}

void TControl::alignControls() {
  const int clientWidth = width();
  const int clientHeight = height();
  int top = 0;
  for (TControl* child : children_) {
    if (child->align_ != TAlign::Top) continue;
    const int stripHeight = child->height();
    child->setBounds(0, top, clientWidth, stripHeight);
    top += stripHeight;
  }
  for (TControl* child : children_) {
    if (child->align_ == TAlign::Client)
      child->setBounds(0, top, clientWidth, std::max(0, clientHeight - top));
  }
}

TRect TControl::leastClientArea() const {
  // Room for a few rows of a grid, or whatever else fills the rest.
  constexpr int kLeastFill = 100;
  int right = 0, bottom = 0, strips = 0;
  int margin = -1;
  bool fills = false;
  for (const TControl* child : children_) {
    const TRect b = child->boundsRect();
    switch (child->align_) {
      case TAlign::None:
        right = std::max(right, b.Right);
        bottom = std::max(bottom, b.Bottom);
        margin = margin < 0 ? b.Left : std::min(margin, b.Left);
        break;
      case TAlign::Top:
        strips += b.Height();
        break;
      case TAlign::Client:
        fills = true;
        break;
    }
  }
  const int width = right + std::max(margin, 0);
  const int height = std::max(bottom, strips + (fills ? kLeastFill : 0));
  return TRect{0, 0, width, height};
}

}  // namespace spanwick::widgets
