#include "platform/widgets/qt/Timer.h"

#include "platform/widgets/Application.h"

#include <stdexcept>

namespace spanwick::widgets::qt {

TTimer::TTimer(QObject* parent) : QObject(parent) {
  // A coarse timer may fire up to 5% early; the period is a lower bound.
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &TTimer::tick);
}

void TTimer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  restart();
}

void TTimer::setInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  restart();
}

void TTimer::restart() {
  timer_.stop();
  if (!enabled_ || interval_ <= 0) return;
  timer_.start(interval_);
  if (!timer_.isActive() || timer_.timerId() <= 0)
    throw std::runtime_error("Not enough timers available");
}

void TTimer::tick() {
  // A copy, so that the handler may replace onTimer while it runs.
  const std::function<void()> handler = onTimer;
  if (handler) Application::guarded(handler);
}

}  // namespace spanwick::widgets::qt
