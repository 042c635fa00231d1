#pragma once
// For the size queries' deadlines: a gate a hanging query waits at, and a
// query clock that moves only as the test's script says, so that no test
// depends on how fast a thread is scheduled.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/SizeQueries.h"

namespace spanwick::test {

// A size query that blocks until released, as statvfs or GetDiskFreeSpaceExW
// do on a volume whose server is gone. Shared with the query threads, which
// may outlive the test.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> calls{0};

  void release() {
    {
      const std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  }
};

// A query clock that moves only as the test says. Each wait of the asking
// thread takes the next step of a script:
// - Answered: the query answers before its deadline; time stands still
//   while the wait lasts until the answer (with a generous real patience,
//   so that a wrong answer fails the test instead of hanging it). A wait
//   whose deadline has already passed looks once and returns;
// - Unanswered: the deadline passes first; time moves to the deadline.
// advance() moves the time by hand between asks.
class ScriptedClock final : public os::QueryClock {
 public:
  enum Step { Answered, Unanswered };
  explicit ScriptedClock(std::vector<Step> script = {}) : script_(std::move(script)) {}

  TimePoint now() override { return now_; }
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& answered,
                 TimePoint deadline, const std::function<bool()>& done) override {
    const Step step = waits_ < script_.size() ? script_[waits_] : Answered;
    ++waits_;
    deadlines_.push_back(deadline);
    if (step == Unanswered) {
      if (done()) return true;
      now_ = std::max(now_, deadline);
      return false;
    }
    if (now_ >= deadline) return done();
    if (!answered.wait_for(lock, std::chrono::seconds(60), done)) ++overdue;
    return done();
  }

  void advance(std::chrono::milliseconds by) { now_ += by; }
  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - TimePoint());
  }
  std::size_t waits() const { return waits_; }
  // The deadline each wait was given, counted like elapsed().
  std::vector<std::chrono::milliseconds> deadlines() const {
    std::vector<std::chrono::milliseconds> out;
    for (const TimePoint d : deadlines_)
      out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d - TimePoint()));
    return out;
  }
  int overdue = 0;  // waits for an answer that never came

 private:
  std::vector<Step> script_;
  std::size_t waits_ = 0;
  TimePoint now_{};
  std::vector<TimePoint> deadlines_;
};

}  // namespace spanwick::test
