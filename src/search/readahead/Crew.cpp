#include "search/readahead/Parts.h"

#include <algorithm>
#include <system_error>
#include <cerrno>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace spanwick::readahead {

namespace {

// Crews of destroyed ReadAheads; joined when they have ended, and all of
// them when the program exits (before the machine's file system object,
// which was made before any ReadAhead, goes).
class StoppedCrews {
 public:
  ~StoppedCrews() { joinAll(); }

  void add(std::shared_ptr<Crew> crew) {
    std::lock_guard lock(mutex_);
    crews_.push_back(std::move(crew));
  }

  // True when no crew is left running.
  bool joinEnded() {
    std::vector<std::shared_ptr<Crew>> ended;
    bool allEnded = false;
    {
      std::lock_guard lock(mutex_);
      for (auto it = crews_.begin(); it != crews_.end();) {
        if ((*it)->running.load() == 0) {
          ended.push_back(std::move(*it));
          it = crews_.erase(it);
        } else {
          ++it;
        }
      }
      allEnded = crews_.empty();
    }
    for (auto& crew : ended)
      for (std::thread& t : crew->threads) t.join();
    return allEnded;
  }

  void joinAll() {
    std::vector<std::shared_ptr<Crew>> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(crews_);
    }
    for (auto& crew : all)
      for (std::thread& t : crew->threads) t.join();
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Crew>> crews_;
};

StoppedCrews& stoppedCrews() {
  static StoppedCrews crews;
  return crews;
}

}  // namespace

void keepStoppedCrew(std::shared_ptr<Crew> crew) { stoppedCrews().add(std::move(crew)); }
bool joinEndedCrews() { return stoppedCrews().joinEnded(); }
void joinStoppedCrews() { stoppedCrews().joinAll(); }

int Scheduler::startWorkers() {
  int wanted = 0;
  {
    std::lock_guard lock(mutex);
    // Once reading ahead has ended for good, a thread would only wait.
    if (threadsRefused || mode.ended() || active <= workers) return workers;
    wanted = active;
  }
  // Only the walk's thread starts workers, so `threads` is its alone here.
  bool refused = false;
  for (int i = static_cast<int>(crew->threads.size()); i < wanted; ++i) {
    auto body = [shared = shared_from_this(), c = crew, i] {
      shared->workerLoop(i);
      c->running.fetch_sub(1);
    };
    crew->running.fetch_add(1);
    try {
      crew->threads.push_back(startThread ? startThread(body) : std::thread(body));
    } catch (const std::system_error&) {
      crew->running.fetch_sub(1);
      refused = true;
      break;
    } catch (const std::bad_alloc&) {
      crew->running.fetch_sub(1);
      refused = true;
      break;
    }
  }
  int started = 0;
  {
    std::lock_guard lock(mutex);
    workers = started = static_cast<int>(crew->threads.size());
    threadsRefused = refused;
    if (workers == 0) mode.fallBack();
  }
  work.notify_all();
  return started;
}

void Scheduler::workerLoop(int index) {
  Task task;
  for (;;) {
    if (!task.node) {
      int wake = 0;
      {
        std::unique_lock lock(mutex);
        ++idle;
        for (;;) {
          if (mode.stopped()) break;
          if (index >= active) {
            parked.wait(lock);
          } else if (mayTake(index)) {
            break;
          } else {
            work.wait(lock);
          }
        }
        --idle;
        if (mode.stopped()) return;
        task = takeNext();
        wake = workersToWake();
      }
      wakeWorkers(wake);
    }
    task = readGuarded(task, ReadBy::worker(index));
  }
}

}  // namespace spanwick::readahead
