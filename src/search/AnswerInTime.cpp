#include "search/AnswerInTime.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace spanwick {

std::optional<bool> answerInTime(std::function<bool()> question, const std::function<bool()>& whileWaiting,
                                 std::int64_t timeoutNs, std::chrono::nanoseconds period) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable given;
    std::optional<bool> value;
  };
  auto answer = std::make_shared<Answer>();
  auto asked = std::make_shared<std::function<bool()>>(std::move(question));
  try {
    std::thread([answer, asked] {
      bool value = false;
      try {
        value = (*asked)();
      } catch (...) {
        // No answer is no folder.
      }
      {
        std::lock_guard lock(answer->mutex);
        answer->value = value;
      }
      answer->given.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return (*asked)();
  } catch (const std::bad_alloc&) {
    return (*asked)();
  }
  const auto start = std::chrono::steady_clock::now();
  const auto step = period.count() > 0 ? period : std::chrono::milliseconds(100);
  std::unique_lock lock(answer->mutex);
  while (!answer->given.wait_for(lock, step, [&] { return answer->value.has_value(); })) {
    if (timeoutNs > 0 && std::chrono::steady_clock::now() - start >= std::chrono::nanoseconds(timeoutNs))
      return std::nullopt;
    if (whileWaiting) {
      lock.unlock();
      const bool stop = whileWaiting();
      lock.lock();
      if (stop && !answer->value) return std::nullopt;
    }
  }
  return answer->value;
}

}  // namespace spanwick
