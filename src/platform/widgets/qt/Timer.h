#pragma once
// The interval timer.

#include <QObject>
#include <QTimer>

#include <functional>

namespace spanwick::widgets::qt {

// Ticks every interval() milliseconds while enabled, on the user-interface
// thread, and only when the event loop or the event pump dispatches: a tick
// that falls due while neither runs waits for the next dispatch.
//
// Enabling starts a fresh period; disabling cancels the tick due; changing
// the interval of an enabled timer starts a fresh period of the new length;
// setting either property to the value it has changes nothing. An interval
// of 0 or less gives no ticks. Starts disabled, with an interval of 1000.
//
// An exception that leaves onTimer goes to the error report, and the timer
// carries on as the handler left it.
class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent = nullptr);

  bool enabled() const { return enabled_; }
  // Throws std::runtime_error("Not enough timers available") when the
  // system refuses the timer; the timer then stays enabled without ticks,
  // until it is disabled or its interval changes.
  void setEnabled(bool enabled);
  int interval() const { return interval_; }
  void setInterval(int ms);

  std::function<void()> onTimer;

 private:
  void restart();
  void tick();

  QTimer timer_;
  bool enabled_ = false;
  int interval_ = 1000;
};

}  // namespace spanwick::widgets::qt
