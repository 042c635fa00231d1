#pragma once
// The size queries of the volumes, waited for until a deadline.
//
// A size query can block as long as its file system does: a network server
// that is gone holds statvfs or GetDiskFreeSpaceExW for minutes. Each query
// therefore runs on a thread of its own and is waited for until a deadline,
// after which it counts as failed; startAll() gives the queries of one
// catalogue a single shared deadline. A query that has not answered keeps its
// thread until the system lets go of it; asking again for the same root waits
// on that query instead of starting another.
//
// Not thread-safe: one thread asks (the user-interface thread).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace spanwick::os {

// How long the size queries of the whole catalogue may take together.
inline constexpr std::chrono::milliseconds kSizeDeadline{300};

// The clock the deadlines are kept by; tests put one of their own in place,
// so that no test depends on how fast a thread is scheduled.
class QueryClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~QueryClock() = default;
  virtual TimePoint now() = 0;
  // With `lock` held on the query's mutex: waits on `answered` until
  // `done()` holds or the clock reaches `deadline`; returns done().
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& answered,
                         TimePoint deadline, const std::function<bool()>& done) = 0;
};

// The steady clock of the process.
QueryClock& steadyQueryClock();

class SizeQueries {
 public:
  // Called on a thread of its own, possibly after this object is gone: it
  // must own whatever it uses. Nothing when the size cannot be had; a throw
  // counts the same.
  using Query = std::function<std::optional<std::int64_t>(const std::string& root)>;

  SizeQueries(Query query, std::chrono::milliseconds deadline, QueryClock& clock);
  ~SizeQueries();

  // Starts the queries of all these roots (those still pending go on) under
  // one deadline, for the first ask of each.
  void startAll(const std::vector<std::string>& roots);
  // The size of `root`: waits for its query (started now if none is
  // pending) until the deadline startAll() gave it, or else a deadline of
  // its own from now. Nothing when the query failed or has not answered.
  std::optional<std::int64_t> totalBytes(const std::string& root);

 private:
  struct Pending;
  std::shared_ptr<Pending> start(const std::string& root);

  Query query_;
  std::chrono::milliseconds deadline_;
  QueryClock& clock_;
  std::map<std::string, std::shared_ptr<Pending>> pending_;
};

}  // namespace spanwick::os
