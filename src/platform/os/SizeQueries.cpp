#include "platform/os/SizeQueries.h"

#include <system_error>
#include <thread>
#include <utility>

namespace spanwick::os {

// Shared by the asking thread and the query's own thread, which may outlive
// both the wait and the SizeQueries.
struct SizeQueries::Pending {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<std::int64_t> bytes;
  // Set by startAll() for the first ask; later asks wait a deadline of their
  // own.
  std::optional<QueryClock::TimePoint> batchDeadline;
};

namespace {

class SteadyQueryClock final : public QueryClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& answered,
                 TimePoint deadline, const std::function<bool()>& done) override {
    return answered.wait_until(lock, deadline, done);
  }
};

}  // namespace

QueryClock& steadyQueryClock() {
  static SteadyQueryClock clock;
  return clock;
}

SizeQueries::SizeQueries(Query query, std::chrono::milliseconds deadline, QueryClock& clock)
    : query_(std::move(query)), deadline_(deadline), clock_(clock) {}

SizeQueries::~SizeQueries() = default;

std::shared_ptr<SizeQueries::Pending> SizeQueries::start(const std::string& root) {
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, query = query_, root] {
      std::optional<std::int64_t> bytes;
      try {
        bytes = query(root);
      } catch (...) {
        bytes.reset();  // a throw is no size, whatever it left behind
      }
      {
        const std::lock_guard lock(pending->mutex);
        pending->bytes = bytes;
        pending->done = true;
      }
      pending->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    pending->done = true;  // no thread to be had: the size counts as failed
  }
  return pending;
}

void SizeQueries::startAll(const std::vector<std::string>& roots) {
  const auto deadline = clock_.now() + deadline_;
  for (const std::string& root : roots) {
    auto& pending = pending_[root];
    if (!pending) pending = start(root);
    pending->batchDeadline = deadline;
  }
}

std::optional<std::int64_t> SizeQueries::totalBytes(const std::string& root) {
  auto& slot = pending_[root];
  if (!slot) slot = start(root);
  const std::shared_ptr<Pending> pending = slot;
  const auto deadline = pending->batchDeadline.value_or(clock_.now() + deadline_);
  pending->batchDeadline.reset();

  std::unique_lock lock(pending->mutex);
  if (!clock_.waitUntil(lock, pending->answered, deadline, [&] { return pending->done; })) {
    return std::nullopt;  // still pending: a later ask waits on the same query
  }
  const std::optional<std::int64_t> bytes = pending->bytes;
  lock.unlock();
  pending_.erase(root);
  return bytes;
}

}  // namespace spanwick::os
