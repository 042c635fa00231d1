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

}  // namespace spanwick::widgets
