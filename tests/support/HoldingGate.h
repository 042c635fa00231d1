#pragma once
// Test seams for calls that block: a gate that holds the threads that come
// to it until the test opens it, and a walk run against a deadline, so that
// a wake-up lost (a walk waiting for something that never comes) fails the
// test instead of hanging the run. Both are generous: they bound a hang,
// never a pace.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

namespace spanwick::test {

inline constexpr auto kWalkDeadline = std::chrono::seconds(60);

// Runs `walk` on a thread of its own; one that has not ended by the
// deadline fails the test and ends the run at once.
template <class Walk>
void withinDeadline(Walk&& walk) {
  std::promise<void> ended;
  std::future<void> result = ended.get_future();
  std::thread thread([&] {
    try {
      walk();
      ended.set_value();
    } catch (...) {
      ended.set_exception(std::current_exception());
    }
  });
  if (result.wait_for(kWalkDeadline) != std::future_status::ready) {
    ADD_FAILURE() << "the walk has not ended after " << kWalkDeadline.count()
                  << " s: it waits for something that never comes";
    std::fflush(stdout);
    std::_Exit(1);
  }
  thread.join();
  result.get();
}

// Holds the threads that call wait() until open(), or twice the walk's
// deadline.
class HoldingGate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.wait_for(lock, 2 * kWalkDeadline, [this] { return open_; });
    passed_ = true;
  }
  // Whether a thread has come to the gate: the call it holds is stuck there.
  bool entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  // Whether a thread has come through (opened, or given up waiting).
  bool passed() const {
    std::lock_guard lock(mutex_);
    return passed_;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool entered_ = false;
  bool passed_ = false;
};

}  // namespace spanwick::test
