#include "search/readahead/ReadAhead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace spanwick {
namespace {

bool outOfDescriptors(int error) {
#ifdef _WIN32
  return error == 4 /* ERROR_TOO_MANY_OPEN_FILES */ || error == 1450 /* ERROR_NO_SYSTEM_RESOURCES */;
#else
  return error == EMFILE || error == ENFILE;
#endif
}

struct Node;
using NodePtr = std::shared_ptr<Node>;

// Entries of one directory read in one stretch, in the order listed. The
// names lie one after another in one block, so that handing a stretch to
// the walk moves two buffers and copies no entry.
struct Listing {
  struct Item {
    std::uint32_t nameOffset = 0;
    std::uint32_t nameLength = 0;
    bool isDirectory = false;
    // For a directory the walk will enter: the directory read ahead.
    NodePtr child;
  };
  std::string names;
  std::vector<Item> items;
  std::size_t bytes = 0;  // counted against ReadAheadLimits::bytes

  std::string_view name(const Item& item) const { return {names.data() + item.nameOffset, item.nameLength}; }
  bool empty() const { return items.empty(); }
};

// A directory the walk will enter or stands in. A child keeps its parent
// alive, and with it the parent's stream, which the child was opened below
// and which the file system may still use for it (declared first, so
// released last). A parent holds its children only through entries not yet
// handed to the walk; whoever drops a node clears those (drop()), so no
// cycle outlives it.
struct Node {
  // Who may touch the stream, and what is left of the listing. Moved only
  // under Shared::mutex.
  enum class State {
    Queued,   // in the queue: to be opened, or to be read on; nobody touches it
    Reading,  // one thread (a worker, or the walk for one entry) opens or reads it
    Paused,   // opened; partBytes of it wait for the walk; nobody touches it
    Listed,   // read to its end (error and failure say how it ended)
    Failed,   // could not be opened (error, or failure)
    Walked,   // the walk reads it itself; no worker touches it unless the walk
              // hands it back (AheadStream::handToWorkers)
    Dropped,  // the walk will never enter it; nobody reads it any more
  };

  NodePtr parent;
  std::string name;         // in the parent
  std::size_t depth = 0;
  std::uint64_t index = 0;  // among the parent's entries; for a start, its serial
  // Set, under the mutex, by the thread that opened it; read without the
  // mutex only by a thread the state gives the node to, or below it.
  std::unique_ptr<os::DirectoryStream> stream;

  // Under Shared::mutex:
  State state = State::Queued;
  // The walk stands in it (or could not list it). Written by the walk's
  // thread alone, which also reads it without the mutex.
  bool entered = false;
  int error = 0;
  std::exception_ptr failure;    // thrown by the file system below
  std::vector<Listing> pending;  // read, not yet handed to the walk; none empty
  std::size_t pendingBytes = 0;

  // What its reader has read and put down before a call into the file
  // system that may wait: the reader appends, and whoever holds
  // Shared::mutex may take them. With the first entries, the stream its
  // reader opened (which goes to `stream` before any of them is taken).
  std::mutex readMutex;
  std::vector<Listing> reading;
  std::unique_ptr<os::DirectoryStream> openedStream;

  // Set by the walk while it waits for this node's entries: the worker
  // reading it hands them over before its next call into the file system.
  // Read without the mutex.
  std::atomic<bool> walkWaits{false};

  // Only the thread the state gives the node to uses them.
  std::uint64_t nextIndex = 0;
  // Measured: what its open cost the walk, which opened it and handed it to
  // the workers; the worker adds its first batch.
  std::int64_t openCost = -1;
};

// Whether the walk reaches `a` before `b`: the depth-first order of their
// positions in their parents' listings.
struct WalkedBefore {
  bool operator()(const NodePtr& left, const NodePtr& right) const {
    const Node* a = left.get();
    const Node* b = right.get();
    if (a == b) return false;
    while (a->depth > b->depth) {
      a = a->parent.get();
      if (a == b) return false;  // b holds a
    }
    while (b->depth > a->depth) {
      b = b->parent.get();
      if (a == b) return true;  // a holds b
    }
    while (a->parent != b->parent) {
      a = a->parent.get();
      b = b->parent.get();
    }
    return a->index < b->index;
  }
};

}  // namespace

// The threads of one ReadAhead, kept after it is destroyed until they end.
struct ReadAhead::Crew {
  std::vector<std::thread> threads;
  std::atomic<int> running{0};
};

namespace {

using Crew = ReadAhead::Crew;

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

struct ReadAhead::Shared : std::enable_shared_from_this<ReadAhead::Shared> {
  Shared(os::FileSystem& fileSystem, const ReadAheadLimits& limits, const ReadAheadSwitch& switching)
      : fs(fileSystem), limits(limits), switching(switching) {
    if (!this->switching.clock)
      this->switching.clock = [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
      };
  }

  os::FileSystem& fs;
  const ReadAheadLimits limits;
  ReadAheadSwitch switching;

  mutable std::mutex mutex;
  std::condition_variable work;  // workers wait for a directory to read
  std::condition_variable done;  // the walk waits for a directory read
  std::set<NodePtr, WalkedBefore> queue;
  std::size_t ahead = 0;   // nodes isAhead() holds for
  std::size_t bytes = 0;   // the pendingBytes of every node
  // Threads inside read(): while any is, the walk must not close an
  // ancestor to make room (one at a time).
  int busy = 0;
  int idle = 0;  // workers waiting for work
  bool walkWaiting = false;  // in done.wait: a hand-over must wake it
  int workers = 0;
  bool oneAtATime = false;  // descriptors ran out, or no thread: the walk reads what is left
  bool on = true;           // the workers read ahead (the switch)
  bool threadsTried = false;
  std::uint64_t starts = 0;
  ReadAheadRule rule{switching};
  std::vector<ReadAhead::SwitchPoint> switchLog;
  // Directories the walk has entered; written by the walk only.
  std::atomic<std::uint64_t> entered{0};
  void countEntered() { entered.store(entered.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  // Read by workers at every entry, without the mutex.
  std::atomic<bool> stopping{false};
  std::atomic<bool> stopReading{false};  // stopping, oneAtATime or not on
  std::atomic<bool> fellBack{false};     // oneAtATime

  void updateStopReading() {
    stopReading = stopping || oneAtATime || !on;
    fellBack = oneAtATime;
  }

  // Follows the rule after it turned; under the mutex.
  void followRule() {
    if (on == rule.on() && fewAhead == rule.fewAhead()) return;
    on = rule.on();
    fewAhead = rule.fewAhead();
    updateStopReading();
    switchLog.push_back({entered.load(), on, on && fewAhead});
    work.notify_all();
  }
  bool fewAhead = false;  // as the rule was when last followed

  // Turns the workers on or off by hand; under the mutex.
  void setOn(bool value) {
    rule.turn(value);
    followRule();
  }

  // One directory's cost, from before its open to its first entry, by
  // whichever thread read it; under the mutex.
  void record(std::int64_t cost) {
    if (rule.readerCost(cost)) followRule();
  }

  std::int64_t now() const { return switching.clock(); }

  // Starts the workers the first time the switch is on; from the walk's
  // thread, without the mutex. Threads that cannot be started (a process
  // or thread limit) are done without; with none, the walk reads on by
  // itself, as once descriptors ran out.
  ReadAhead::Crew* crew = nullptr;  // owned by the ReadAhead, which outlives every call of this
  ReadAhead::ThreadStart startThread;

  void startWorkers() {
    {
      std::lock_guard lock(mutex);
      if (threadsTried || !on || stopping) return;
      threadsTried = true;
    }
    for (int i = 0; i < limits.workers; ++i) {
      auto body = [shared = shared_from_this(), c = crew, i] {
        shared->workerLoop(i);
        c->running.fetch_sub(1);
      };
      crew->running.fetch_add(1);
      try {
        crew->threads.push_back(startThread ? startThread(body) : std::thread(body));
      } catch (const std::system_error&) {
        crew->running.fetch_sub(1);
        break;
      } catch (const std::bad_alloc&) {
        crew->running.fetch_sub(1);
        break;
      }
    }
    {
      std::lock_guard lock(mutex);
      workers = static_cast<int>(crew->threads.size());
      if (workers == 0) {
        oneAtATime = true;
        updateStopReading();
      }
    }
    work.notify_all();
  }

  // The walk opens a directory itself. While workers may use the open
  // directories, it never closes one to make room; when descriptors run
  // out, the workers stop for good and the walk, once none is in a call,
  // may (one at a time). Without the mutex.
  std::unique_ptr<os::DirectoryStream> openByWalk(os::DirectoryStream& parent, std::string_view name,
                                                  int& error) {
    if (fellBack.load(std::memory_order_relaxed)) {
      bool alone = false;
      {
        std::lock_guard lock(mutex);
        alone = oneAtATime && busy == 0;
      }
      if (alone) return openAlone(parent, name, error);
    }
    auto stream = fs.openSubdirectoryInPlace(parent, name, error);
    if (stream || !outOfDescriptors(error)) return stream;
    {
      std::unique_lock lock(mutex);
      oneAtATime = true;
      updateStopReading();
      walkWaiting = true;
      done.wait(lock, [this] { return busy == 0; });
      walkWaiting = false;
    }
    return openAlone(parent, name, error);
  }

  // The walk opens with no worker in a call: the file system below may
  // close the walk's ancestors to make room, and when that is not enough,
  // the directories read ahead give back theirs (their listings are in
  // memory, or read there now), before the walk gives up on this one.
  std::unique_ptr<os::DirectoryStream> openAlone(os::DirectoryStream& parent, std::string_view name,
                                                 int& error) {
    auto stream = fs.openSubdirectory(parent, name, error);
    if (stream || !outOfDescriptors(error) || !releaseAhead()) return stream;
    return fs.openSubdirectory(parent, name, error);
  }

  // Nodes a worker opened, for releaseAhead; expired ones and those the
  // walk entered are swept out as the list doubles. Under the mutex.
  std::vector<std::weak_ptr<Node>> openedAhead;
  std::size_t sweepOpenedAt = 1024;
  void noteOpened(const NodePtr& node) {
    openedAhead.push_back(node);
    if (openedAhead.size() < sweepOpenedAt) return;
    std::erase_if(openedAhead, [](const std::weak_ptr<Node>& w) {
      const NodePtr n = w.lock();
      return !n || n->entered;
    });
    sweepOpenedAt = std::max<std::size_t>(1024, 2 * openedAhead.size());
  }

  // Releases the streams of the directories read ahead that the walk has
  // not entered; once the workers have stopped for good and none is in a
  // call. Without the mutex. True when one gave its descriptor back.
  bool releaseAhead() {
    std::vector<NodePtr> nodes;
    {
      std::lock_guard lock(mutex);
      for (const std::weak_ptr<Node>& w : openedAhead) {
        NodePtr n = w.lock();
        if (!n || n->entered || !n->stream) continue;
        if (n->state == Node::State::Queued || n->state == Node::State::Paused ||
            n->state == Node::State::Listed)
          nodes.push_back(std::move(n));
      }
      openedAhead.clear();
    }
    bool released = false;
    for (const NodePtr& n : nodes) released = n->stream->release() || released;
    return released;
  }

  // A directory the walk reads by itself while the switch is off: the file
  // system's own stream, with nothing in between, timed from `openedAt` to
  // the end of its first call (fill) for the switch. Without the mutex.
  std::unique_ptr<os::DirectoryStream> own(std::unique_ptr<os::DirectoryStream> stream, std::int64_t openedAt) {
    stream->fill();
    recordByWalk(openedAt, now() - openedAt, true);
    return stream;
  }

  // The walk measured a directory: it began to enter it at `openedAt`;
  // `read`: it read it itself, else it was read ahead and `cost` is what
  // the walk waited.
  void recordByWalk(std::int64_t openedAt, std::int64_t cost, bool read) {
    bool start = false;
    {
      std::lock_guard lock(mutex);
      if (rule.walkEntered(openedAt)) followRule();
      if (read) record(cost);
      start = on && !threadsTried;
    }
    if (start) startWorkers();
  }

  // Whether `node` holds a descriptor ahead of the walk: counted against
  // limits.directories from the moment a worker takes it to open it until
  // the walk enters it or it is dropped or fails.
  static bool isAhead(const Node& node) {
    if (node.entered) return false;
    switch (node.state) {
      case Node::State::Reading:
      case Node::State::Paused:
      case Node::State::Listed:
        return true;
      case Node::State::Queued:
        return node.stream != nullptr;
      default:
        return false;
    }
  }

  // Every change of a node's state or of its being entered goes through
  // here, so that `ahead` follows; under the mutex.
  template <class Change>
  void change(Node& node, Change&& how) {
    const bool wasAhead = isAhead(node);
    how(node);
    ahead += isAhead(node) - static_cast<std::size_t>(wasAhead);
  }

  void setState(Node& node, Node::State state) {
    change(node, [state](Node& n) { n.state = state; });
  }

  void enqueue(const NodePtr& node) {
    setState(*node, Node::State::Queued);
    queue.insert(node);
  }

  // Workers that take directories now; under the mutex.
  int activeWorkers() const { return rule.fewAhead() ? std::min(limits.workers, switching.seekWorkers) : limits.workers; }

  // Whether a worker may start a read now; under the mutex.
  bool canStart() const {
    if (oneAtATime || !on || queue.empty()) return false;
    const Node& first = **queue.begin();
    // The walk's own directories come before everything below them, and
    // are read on whatever is held (each up to partBytes).
    if (first.entered) return true;
    return ahead < directoriesAhead() && bytes < limits.bytes;
  }

  // Directories a worker may hold ahead of the walk now; under the mutex.
  std::size_t directoriesAhead() const {
    return rule.fewAhead() ? std::min(limits.directories, switching.seekDirectories) : limits.directories;
  }

  // A directory taken to read, with the streams its reader needs.
  struct Task {
    NodePtr node;
    os::DirectoryStream* stream = nullptr;        // its own, once open
    os::DirectoryStream* parentStream = nullptr;  // to open it below, else
  };

  // Takes the first directory of the queue to read; under the mutex, when
  // canStart().
  Task takeNext() {
    auto it = queue.begin();
    Task task{*it};
    queue.erase(it);
    setState(*task.node, Node::State::Reading);
    ++busy;
    task.stream = task.node->stream.get();
    if (!task.stream) task.parentStream = task.node->parent->stream.get();
    return task;
  }

  // Whether worker `index` may take a directory now; under the mutex.
  bool mayTake(int index) const { return !stopping && index < activeWorkers() && canStart(); }

  // How many waiting workers to wake for what may be started now (0, 1,
  // or all of them where few ahead leaves some workers out): decided under
  // the mutex, done after it (wakeWorkers). One at a time: a worker woken
  // passes the wake on when more is left (workerLoop), and waking them all
  // for every directory made the walk wait for the lock they fought over.
  // Workers that wait because the directories ahead reached a large bound
  // are woken once a quarter of it is free again, not at every directory
  // the walk enters: a walk that keeps up with them then makes one wake-up
  // (a system call) every so many directories. A worker that is awake
  // takes what it may at once, up to the bound. A small bound (few ahead,
  // where the disk seeks) is kept full.
  int workersToWake() const {
    if (idle == 0 || !canStart()) return 0;
    const std::size_t bound = directoriesAhead();
    const std::size_t slack = bound >= 16 ? bound / 4 : 0;
    if (!(*queue.begin())->entered && ahead + slack >= bound) return 0;
    return activeWorkers() < workers ? 2 : 1;
  }
  void wakeWorkers(int how) {
    if (how == 1) {
      work.notify_one();
    } else if (how > 1) {
      work.notify_all();
    }
  }

  // What one stretch of reading gave.
  struct Batch {
    std::unique_ptr<os::DirectoryStream> opened;
    int openError = 0;
    Listing listing;        // read and not yet put down for the walk
    std::size_t bytes = 0;  // read since last handed over (put down or not)
    bool complete = false;
    int error = 0;
    std::exception_ptr failure;
    // A worker found no memory for what it reads: it gives the directory
    // back, and the walk reads on by itself, as once descriptors ran out.
    bool outOfMemory = false;
    // Measured: when the open began, on this thread's clock (which may
    // be anywhere, a test's starts each thread at 0).
    bool timing = false;
    std::int64_t openedAt = 0;
    std::int64_t cost = -1;      // measured: to its first entry
  };

  // Puts what `batch` holds where the walk may take it, before a call into
  // the file system that may wait; by the node's reader. The stream it
  // opened goes with the first entries: they are opened below it.
  static void putDown(Node& node, Batch& batch) {
    if (batch.listing.empty()) return;
    std::lock_guard lock(node.readMutex);
    if (batch.opened) node.openedStream = std::move(batch.opened);
    node.reading.push_back(std::move(batch.listing));
    batch.listing = Listing{};
  }

  // Opens `node` below its parent unless it is open, then reads entries
  // until partBytes of it wait for the walk, the listing ends, or the
  // workers are to stop; the walk reading for itself (`worker` -1) stops
  // once it has an entry and the next one needs a call into the file
  // system. Before every call that may wait, what was read is put down
  // (putDown), and handed over too when the walk waits for it, so that the
  // walk never waits longer than that one call. Called without the mutex by
  // the thread the node is Reading for; the task's streams were taken under
  // it. A worker gets the next directory it may read, taken under the same
  // lock that ends this read, or none.
  Task read(const Task& task, int worker) {
    const NodePtr& self = task.node;
    os::DirectoryStream* stream = task.stream;
    os::DirectoryStream* const parentStream = task.parentStream;
    const bool byWorker = worker >= 0;
    Node& node = *self;
    Batch batch;
    if (!stream) {
      if (switching.measured) {
        batch.timing = true;
        batch.openedAt = now();
      }
      try {
        // A reader never makes room by closing directories other threads
        // may be using; the walk alone may, once the workers have stopped.
        batch.opened = fs.openSubdirectoryInPlace(*parentStream, node.name, batch.openError);
      } catch (const std::bad_alloc&) {
        if (byWorker)
          batch.outOfMemory = true;
        else
          batch.failure = std::current_exception();
      } catch (...) {
        batch.failure = std::current_exception();
      }
      if (!batch.opened) {
        if (batch.openError == 0) batch.openError = ENOENT;
        failedToOpen(self, batch);
        return {};
      }
      stream = batch.opened.get();
    }
    if (node.openCost >= 0) {
      batch.timing = true;
      batch.openedAt = now() - node.openCost;
      node.openCost = -1;
    }
    std::size_t waiting = 0;  // bytes of this node the walk had not taken, when last seen
    // The stream goes to the node with its first entries (putDown), or
    // before them when the walk waits to enter the directory: the
    // directories listed in it are opened below it. Most often it goes with
    // everything read, under the one lock that ends the read.
    os::DirEntry e;
    Listing& listing = batch.listing;
    bool gotOne = false;
    NodePtr spare;  // the node of the next subdirectory, made before its entry is read
    for (;;) {
      if (byWorker && stopReading.load(std::memory_order_relaxed)) break;
      if (byWorker) {
        // Room for the next entry before it is read: an entry read and then
        // lost for want of memory could not be read again, while a
        // directory given back before it is read on at that entry.
        try {
          constexpr std::size_t kNameRoom = 1024;
          if (listing.names.capacity() - listing.names.size() < kNameRoom)
            listing.names.reserve(std::max(2 * listing.names.capacity(), listing.names.size() + kNameRoom));
          if (listing.items.size() == listing.items.capacity())
            listing.items.reserve(std::max<std::size_t>(16, 2 * listing.items.capacity()));
          if (!spare) spare = std::make_shared<Node>();
        } catch (const std::bad_alloc&) {
          batch.outOfMemory = true;
          break;
        }
      }
      if (!stream->hasBuffered()) {
        if (!byWorker && gotOne) break;
        putDown(node, batch);
        // Set by the walk before it took what was put down: seen here
        // after this put-down, or the walk took it (both go through
        // readMutex). Set by the walk that found no stream to enter: seen
        // here, or this thread is past this check and sees it before its
        // next call (that one call is all the walk waits).
        if ((batch.bytes > 0 || batch.opened) && node.walkWaits.load()) {
          if (!publish(self, batch, false, waiting)) return {};
          batch.bytes = 0;
        }
      }
      bool got = false;
      bool entryRead = false;
      try {
        got = stream->next(e);
        entryRead = got;
        if (got && !e.isHidden) {  // nothing below a hidden entry is ever opened
          Listing::Item item;
          item.nameOffset = static_cast<std::uint32_t>(listing.names.size());
          item.nameLength = static_cast<std::uint32_t>(e.name.size());
          item.isDirectory = e.isDirectory;
          listing.names.append(e.name);
          const std::uint64_t index = node.nextIndex++;
          std::size_t bytes = sizeof(Listing::Item) + e.name.size();
          if (e.isDirectory && !os::isDotName(e.name)) {
            auto child = spare ? std::move(spare) : std::make_shared<Node>();
            child->parent = self;
            child->name = std::string(e.name);
            child->depth = node.depth + 1;
            child->index = index;
            item.child = std::move(child);
            bytes += sizeof(Node) + e.name.size();
          }
          listing.items.push_back(std::move(item));
          listing.bytes += bytes;
          batch.bytes += bytes;
          gotOne = true;
        }
      } catch (const std::bad_alloc&) {
        // Before the entry was read (a buffer for the next listing call),
        // the walk may read on from here itself; an entry read and not
        // kept is lost, and the directory fails with it.
        if (byWorker && !entryRead) {
          batch.outOfMemory = true;
          break;
        }
        batch.failure = std::current_exception();
        got = false;
      } catch (...) {
        batch.failure = std::current_exception();
        got = false;
      }
      if (batch.timing) {
        batch.cost = now() - batch.openedAt;
        batch.timing = false;
      }
      if (!got) {
        batch.complete = true;
        batch.error = batch.failure ? 0 : stream->error();
        break;
      }
      if (waiting + batch.bytes >= limits.partBytes) break;
    }
    Task nextTask;
    publish(self, batch, true, waiting, worker, &nextTask);
    return nextTask;
  }

  // Hands what was put down and `batch` to the node; takes the mutex.
  // `last`: the read ends here (the node is Listed, Paused or back in the
  // queue), and worker `worker` (-1: the walk) takes its next directory
  // into `nextTask` when it may. False when the node was dropped meanwhile:
  // the read ends then too. What is to be destroyed is destroyed after the
  // mutex is let go.
  bool publish(const NodePtr& node, Batch& batch, bool last, std::size_t& waiting, int worker = -1,
               Task* nextTask = nullptr) {
    std::vector<Listing> trash;
    std::unique_ptr<os::DirectoryStream> closed;
    bool kept = true;
    bool wakeWalk = false;
    int wake = 0;
    {
      std::lock_guard lock(mutex);
      if (node->state == Node::State::Dropped) {
        std::lock_guard readLock(node->readMutex);
        trash.swap(node->reading);
        trash.push_back(std::move(batch.listing));
        // Put down or not: no directory below it was queued.
        closed = batch.opened ? std::move(batch.opened) : std::move(node->openedStream);
        kept = false;
        last = true;
      } else {
        if (batch.cost >= 0) {
          record(batch.cost);
          batch.cost = -1;
        }
        if (batch.opened) {
          change(*node, [&](Node& n) { n.stream = std::move(batch.opened); });
          noteOpened(node);
        }
        takeRead(node);
        accept(*node, std::move(batch.listing));
        batch.listing = Listing{};
        waiting = node->pendingBytes;
        if (batch.outOfMemory && !oneAtATime) {
          oneAtATime = true;
          updateStopReading();
        }
        if (last) {
          if (batch.complete) {
            node->error = batch.error;
            node->failure = batch.failure;
            setState(*node, Node::State::Listed);
          } else if (node->pendingBytes >= limits.partBytes && !oneAtATime && !stopping) {
            setState(*node, Node::State::Paused);
          } else {
            enqueue(node);  // read on by a worker, or by the walk itself (oneAtATime)
          }
        }
      }
      if (last) --busy;
      if (last && nextTask && worker >= 0 && mayTake(worker)) *nextTask = takeNext();
      wakeWalk = walkWaiting;
      wake = workersToWake();
    }
    // Only whom it concerns: a wake-up for every entry handed over cost
    // more than the reading itself on a warm disk.
    if (wakeWalk) done.notify_all();
    wakeWorkers(wake);
    return kept;
  }

  // Adds `listing` to what the node holds for the walk, and queues the
  // directories in it; under the mutex. The node's stream is published:
  // they are opened below it.
  void accept(Node& node, Listing&& listing) {
    if (listing.empty()) return;
    for (const Listing::Item& item : listing.items)
      if (item.child) queue.insert(item.child);  // Queued from birth
    node.pendingBytes += listing.bytes;
    bytes += listing.bytes;
    node.pending.push_back(std::move(listing));
  }

  // Moves what the node's reader has put down to its pending entries, its
  // stream first; under the mutex.
  void takeRead(const NodePtr& self) {
    Node& node = *self;
    std::vector<Listing> put;
    std::unique_ptr<os::DirectoryStream> opened;
    {
      std::lock_guard lock(node.readMutex);
      put.swap(node.reading);
      opened = std::move(node.openedStream);
    }
    if (opened) {
      change(node, [&](Node& n) { n.stream = std::move(opened); });
      noteOpened(self);
    }
    for (Listing& listing : put) accept(node, std::move(listing));
  }

  void failedToOpen(const NodePtr& node, Batch& batch) {
    {
      std::lock_guard lock(mutex);
      --busy;
      if (node->state == Node::State::Dropped) {
        // Nobody waits for it.
      } else if (batch.outOfMemory || (!batch.failure && outOfDescriptors(batch.openError))) {
        // Left to the walk, which opens one directory at a time from now
        // on, so that ancestors may be closed and reopened below it.
        oneAtATime = true;
        updateStopReading();
        enqueue(node);
      } else {
        node->error = batch.openError;
        node->failure = batch.failure;
        setState(*node, Node::State::Failed);
      }
    }
    done.notify_all();
    work.notify_all();
  }

  // Worker number `index` (from 0). It waits only when it finds nothing
  // to take as it ends a read.
  void workerLoop(int index) {
    Task task;
    for (;;) {
      if (!task.node) {
        int wake = 0;
        {
          std::unique_lock lock(mutex);
          ++idle;
          work.wait(lock, [this, index] { return mayTake(index) || stopping; });
          --idle;
          if (stopping) return;
          task = takeNext();
          wake = workersToWake();
        }
        wakeWorkers(wake);
      }
      task = readGuarded(task, index);
    }
  }

  // read(), and should anything of it throw outside the calls into the
  // file system (no memory), the node ends there with that exception, for
  // the walk to meet; a worker never ends the process.
  Task readGuarded(const Task& task, int worker) {
    const NodePtr& node = task.node;
    try {
      return read(task, worker);
    } catch (...) {
      {
        std::lock_guard lock(mutex);
        if (node->state == Node::State::Reading) {
          --busy;
          node->failure = std::current_exception();
          if (!node->stream) {
            std::lock_guard readLock(node->readMutex);
            node->stream = std::move(node->openedStream);
          }
          setState(*node, node->stream ? Node::State::Listed : Node::State::Failed);
        }
      }
      done.notify_all();
    }
    return {};
  }

  // The walk's node has no entry at hand: waits until it has, or has
  // ended. What no worker has started, the walk opens or reads itself, up
  // to the next call that may wait; once the workers have stopped for good
  // it reads it on itself (Walked). Under the mutex, held by `lock`.
  void waitFor(std::unique_lock<std::mutex>& lock, const NodePtr& node, bool toOpen) {
    for (;;) {
      if (toOpen ? node->stream || (node->state != Node::State::Queued && node->state != Node::State::Reading)
                 : !node->pending.empty() || node->state == Node::State::Listed ||
                       node->state == Node::State::Walked)
        break;
      if (node->state == Node::State::Paused) enqueue(node);
      if (node->state == Node::State::Queued) {
        if (oneAtATime || !on) {
          // The workers take nothing new: the walk reads on by itself. Once
          // descriptors ran out it waits until no worker is in a call, since
          // it may then close ancestors to make room.
          if (!oneAtATime || busy == 0) {
            queue.erase(node);
            setState(*node, Node::State::Walked);
            break;
          }
        } else {
          // Nobody has started it: the walk reads it itself, up to the next
          // call that may wait, and puts the rest back in the queue. Waking
          // a worker for it would make the walk wait for that call and a
          // wake-up besides.
          queue.erase(node);
          setState(*node, Node::State::Reading);
          ++busy;
          Task task{node, node->stream.get()};
          if (!task.stream) task.parentStream = node->parent->stream.get();
          lock.unlock();
          readGuarded(task, -1);
          lock.lock();
          continue;
        }
      } else {
        // Reading: what it has read is there to take, even while its
        // reader waits for the file system, and with the first entries the
        // stream it opened. walkWaits is set first: an entry its reader
        // adds after this take is followed by the reader seeing walkWaits
        // (both go through readMutex) and handing it over.
        node->walkWaits.store(true);
        takeRead(node);
        if (toOpen ? node->stream != nullptr : !node->pending.empty()) break;
      }
      walkWaiting = true;
      done.wait(lock);
      walkWaiting = false;
    }
    node->walkWaits.store(false, std::memory_order_relaxed);
  }

  // Drops `top`, which the walk has closed, with everything read ahead
  // below it: the directories of `taken` (the listings the walk took of it)
  // that it did not enter, and all of its own; under the mutex. The
  // listings go to `trash`, to be destroyed once the mutex is let go.
  // An entered directory below `top` is not dropped here: the walk closes
  // the deepest level first, so it has been dropped by its own stream.
  void drop(Node* top, std::vector<Listing>& taken, std::vector<Listing>& trash) {
    std::vector<Node*> below;
    auto unentered = [&below](const Listing& listing) {
      for (const Listing::Item& item : listing.items)
        if (item.child && !item.child->entered) below.push_back(item.child.get());
    };
    for (const Listing& listing : taken) unentered(listing);
    auto clear = [&](Node& x) {
      bytes -= x.pendingBytes;
      x.pendingBytes = 0;
      for (Listing& listing : x.pending) {
        unentered(listing);
        trash.push_back(std::move(listing));
      }
      x.pending.clear();
      if (x.state != Node::State::Reading) {
        // A reader drops its own when it sees the node dropped.
        std::lock_guard lock(x.readMutex);
        for (Listing& listing : x.reading) trash.push_back(std::move(listing));
        x.reading.clear();
      }
      if (x.state == Node::State::Queued) eraseQueued(&x);
      setState(x, Node::State::Dropped);
    };
    if (top) clear(*top);
    while (!below.empty()) {
      Node* x = below.back();
      below.pop_back();
      clear(*x);
    }
    for (Listing& listing : taken) trash.push_back(std::move(listing));
    taken.clear();
  }

  void eraseQueued(Node* x) {
    for (auto it = queue.begin(); it != queue.end(); ++it)
      if (it->get() == x) {
        queue.erase(it);
        return;
      }
  }
};

namespace {

// The walk's view of one directory read ahead.
class AheadStream final : public os::DirectoryStream {
 public:
  // `walked`: a directory the walk reads itself from its start.
  AheadStream(std::shared_ptr<ReadAhead::Shared> shared, NodePtr node, bool walked = false)
      : shared_(std::move(shared)), node_(std::move(node)), walked_(walked) {}

  ~AheadStream() override {
    // A directory the walk read by itself from its start has nothing in
    // the shared state: nothing to drop, no lock to take. Nor has one whose
    // listing the walk has taken whole (allTaken_) and whose directories it
    // all entered, each dropped by its own stream before this one (the walk
    // closes the deepest level first): no thread but the walk holds it or
    // anything below it, none will (it is Listed), and it holds no
    // descriptor ahead of the walk.
    if (walked_ ? listings_.empty() : allTaken_ && allEntered(listings_)) return;
    std::vector<Listing> trash;
    int wake = 0;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->drop(node_.get(), listings_, trash);
      wake = shared_->workersToWake();
    }
    shared_->wakeWorkers(wake);
    // The streams of what was dropped close here, outside the mutex, once
    // no worker holds them.
  }

  // Measures the directory from `openedAt` (before its open, or before the
  // walk asked to enter it) to the return of its first next(): what
  // reading it cost the walk, which `read` it itself.
  void measureFrom(std::int64_t openedAt, bool read) {
    timing_ = true;
    openedAt_ = openedAt;
    read_ = read;
  }

  bool next(os::DirEntry& entry) override {
    // The walk reading a directory by itself below one read ahead, the
    // switch off since: kept as short as the stream's own.
    if (walked_ && !timing_ && shared_->stopReading.load(std::memory_order_relaxed))
      return node_->stream->next(entry);
    if (timing_) {
      const bool got = nextUnmeasured(entry);
      const std::int64_t cost = shared_->now() - openedAt_;
      timing_ = false;
      shared_->recordByWalk(openedAt_, cost, read_);
      return got;
    }
    return nextUnmeasured(entry);
  }

  bool nextUnmeasured(os::DirEntry& entry) {
    if (walked_) return nextWalked(entry);
    while (listing_ < listings_.size() && item_ == listings_[listing_].items.size()) {
      ++listing_;
      item_ = 0;
    }
    if (listing_ == listings_.size() && !refill()) return walked_ ? nextWalked(entry) : false;
    Listing& listing = listings_[listing_];
    current_ = &listing.items[item_++];
    entry.name = listing.name(*current_);
    entry.isDirectory = current_->isDirectory;
    entry.isHidden = false;
    return true;
  }

  int error() const override { return walked_ ? node_->stream->error() : error_; }

  // The directory read ahead for the entry given last, when it is `name`.
  // Relies on the walk opening a subdirectory right after the next() that
  // gave its entry, before any other next() of this stream (DirectoryWalk's
  // enterCurrent): current_ still indexes that entry.
  // Handed over: the listing holds it no more, so that the directory, its
  // descriptor with it, goes as soon as the walk has left it and no worker
  // holds anything below it. Kept in the listing, every subdirectory the
  // walk had been through stayed open until the walk left the listing: in
  // a folder of thousands, thousands of descriptors, and once they ran
  // out, folders not read. Only entered directories are taken: the
  // listing's others are the ones dropped (drop).
  NodePtr takeChild(std::string_view name) {
    if (walked_ || !current_) return nullptr;
    if (listings_[listing_].name(*current_) != name) return nullptr;
    return std::move(current_->child);
  }

  const NodePtr& node() const { return node_; }
  // Reading on by itself: the entries given now come straight from the
  // file system below, and so do the directories opened below them.
  bool walked() const { return walked_; }

 private:
  bool refill() {
    std::vector<Listing> given, trash;
    given.swap(listings_);
    listing_ = item_ = 0;
    current_ = nullptr;
    if (allTaken_ && allEntered(given)) {
      // Given whole, and nothing of it left to drop: its end, without a lock.
      given.clear();
    } else {
      int wake = 0;
      {
        std::unique_lock lock(shared_->mutex);
        shared_->drop(nullptr, given, trash);  // directories given and not entered
        if (!allTaken_) {
          shared_->waitFor(lock, node_, false);
          take();
        }
        wake = shared_->workersToWake();
      }
      shared_->wakeWorkers(wake);
      trash.clear();
    }
    if (!listings_.empty()) return true;
    if (failure_) std::rethrow_exception(failure_);
    return false;
  }

  // Hidden entries too, as the file system gives them: the walk passes
  // over them.
  bool nextWalked(os::DirEntry& entry) {
    if (!shared_->stopReading.load(std::memory_order_relaxed) && handToWorkers())
      return nextUnmeasured(entry);
    return node_->stream->next(entry);
  }

  // The switch is on: the rest of this directory is read ahead too, so
  // that its later subdirectories are. False when it went off meanwhile.
  bool handToWorkers() {
    int wake = 0;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->on || shared_->oneAtATime || shared_->stopping) return false;
      shared_->enqueue(node_);  // Walked -> Queued; the walk no longer reads it
      wake = shared_->workersToWake();
    }
    walked_ = false;
    shared_->wakeWorkers(wake);
    return true;
  }

 public:
  // Takes what the node holds for the walk, which has given every entry
  // it took before; under the mutex. Once the node is Listed, what it
  // takes is the rest of the listing (allTaken_), with how it ended.
  void take() {
    Node& node = *node_;
    if (!node.pending.empty()) {
      listings_.swap(node.pending);
      shared_->bytes -= node.pendingBytes;
      node.pendingBytes = 0;
      if (node.state == Node::State::Paused) shared_->enqueue(node_);
    } else if (node.state == Node::State::Walked) {
      walked_ = true;
      return;
    }
    if (node.state == Node::State::Listed) {
      allTaken_ = true;
      error_ = node.error;
      failure_ = node.failure;
    }
  }

 private:
  // Whether the walk entered every directory of `listings`. `entered` is
  // written by the walk's thread alone (under the mutex), so the walk
  // reads it without.
  static bool allEntered(const std::vector<Listing>& listings) {
    for (const Listing& listing : listings)
      for (const Listing::Item& item : listing.items)
        if (item.child && !item.child->entered) return false;
    return true;
  }

  std::shared_ptr<ReadAhead::Shared> shared_;
  NodePtr node_;
  // Taken from the node, none empty; the walk alone reads them.
  std::vector<Listing> listings_;
  std::size_t listing_ = 0;  // the listing being read, and its next item
  std::size_t item_ = 0;
  Listing::Item* current_ = nullptr;  // the entry given last
  bool walked_ = false;
  // The node is Listed and every entry it read is in listings_ or was
  // given: nothing more comes, and the end needs no lock (refill).
  bool allTaken_ = false;
  int error_ = 0;
  std::exception_ptr failure_;  // how the listing ended, met after its last entry
  bool timing_ = false;
  std::int64_t openedAt_ = 0;
  bool read_ = true;
};

}  // namespace

ReadAheadRule::ReadAheadRule(const ReadAheadSwitch& switching)
    : switching_(switching),
      fewAhead_(switching.seeksAreSlow),
      onWindow_(std::max<std::size_t>(switching.slowWindow, 1)) {
  readers_.clear(switching_.slowNs);
}

void ReadAheadRule::Window::clear(std::int64_t newBound) {
  costs.clear();
  next = 0;
  bound = newBound;
  above = below = 0;
}

bool ReadAheadRule::Window::add(std::int64_t ns, std::size_t size) {
  size = std::max<std::size_t>(size, 1);
  if (costs.size() < size) {
    costs.push_back(ns);
  } else {
    above -= costs[next] > bound;
    below -= costs[next] < bound;
    costs[next] = ns;
  }
  above += ns > bound;
  below += ns < bound;
  next = (next + 1) % size;
  // Judged every quarter window: a median moves slowly.
  return costs.size() == size && next % std::max<std::size_t>(size / 4, 1) == 0;
}

// With n costs sorted, the median is the (n/2)th from 0: above the bound
// when that one and all after it are, below when it and all before it are.
bool ReadAheadRule::Window::medianAbove() const { return above >= costs.size() - costs.size() / 2; }
bool ReadAheadRule::Window::medianBelow() const { return below >= costs.size() / 2 + 1; }

void ReadAheadRule::turn(bool on) {
  if (on_ == on) return;
  on_ = on;
  // Turned off again: the directories were slow, but reading ahead did not
  // pay (they turned fast, or the walk waited as long). Before it turns on
  // again it wants twice the evidence, so that such a tree turns it on a
  // few times at most.
  if (!on) onWindow_ = std::min<std::size_t>(onWindow_ * 2, 4096);
  paceBefore_ = 0;
  fewAheadPace_ = 0;
  // The next decision rests on whole windows measured since: the workers'
  // costs differ from the walk's (several at once, each waits less for the
  // processor), and one window is not judged twice.
  readers_.clear(on ? switching_.fastNs : switching_.slowNs);
  entered_.clear();
  paceNext_ = 0;
  enteredSinceTurn_ = 0;
}

bool ReadAheadRule::readerCost(std::int64_t ns) {
  if (!readers_.add(ns, on_ ? switching_.window : onWindow_)) return false;
  if (!on_ && readers_.medianAbove()) {
    const double before = pace();
    turn(true);
    paceBefore_ = before;
    return true;
  }
  if (on_ && readers_.medianBelow()) {
    turn(false);
    return true;
  }
  return false;
}

// Nanoseconds a directory over the times in entered_; 0 with fewer than two.
double ReadAheadRule::pace() const {
  if (entered_.size() < 2) return 0;
  const std::size_t newest = (paceNext_ + entered_.size() - 1) % entered_.size();
  const std::size_t oldest = entered_.size() < std::max<std::size_t>(switching_.paceWindow, 2) ? 0 : paceNext_;
  return static_cast<double>(entered_[newest] - entered_[oldest]) / static_cast<double>(entered_.size() - 1);
}

bool ReadAheadRule::walkEntered(std::int64_t ns) {
  const std::size_t size = std::max<std::size_t>(switching_.paceWindow, 2);
  if (entered_.size() < size) {
    entered_.push_back(ns);
  } else {
    entered_[paceNext_] = ns;
  }
  paceNext_ = (paceNext_ + 1) % size;
  if (!on_ || paceBefore_ <= 0) return false;
  // The first window after it turned is the workers' start (the walk
  // overtakes them until they are ahead): judged once, on the second.
  // Later stretches of the tree differ too much from the one before it
  // turned on (larger directories, fewer) for their pace to say anything
  // against it; the workers' costs tell when it has turned warm.
  if (++enteredSinceTurn_ != 2 * size) return false;
  const double now = pace();
  const bool gained = now < switching_.gain * paceBefore_;
  if (fewAhead_) {
    // Now in full, judged afresh: against the pace before where few ahead
    // gained nothing, else against few ahead's.
    fewAheadPace_ = gained ? now : 0;
    fewAhead_ = false;
    enteredSinceTurn_ = 0;
    return true;
  }
  if (fewAheadPace_ > 0) {
    // Few ahead gained, and is kept unless in full went faster still.
    const bool backToFew = now >= fewAheadPace_;
    fewAheadPace_ = 0;
    fewAhead_ = backToFew;
    return backToFew;
  }
  if (gained) return false;
  turn(false);
  // The next time, few ahead first again where seeks are slow.
  fewAhead_ = switching_.seeksAreSlow;
  return true;
}

ReadAhead::ReadAhead(os::FileSystem& fileSystem, ReadAheadLimits limits, const ThreadStart& start,
                     ReadAheadSwitch switching)
    : shared_(std::make_shared<Shared>(fileSystem, limits, switching)), crew_(std::make_shared<Crew>()) {
  stoppedCrews().joinEnded();
  shared_->crew = crew_.get();
  shared_->startThread = start;
  // Measured: off until the directories say otherwise; no thread until then.
  shared_->on = !switching.measured;
  shared_->updateStopReading();
  shared_->startWorkers();
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->updateStopReading();
  }
  shared_->work.notify_all();
  // Not joined here: a worker may be in a call that takes a round trip.
  stoppedCrews().add(std::move(crew_));
}

void ReadAhead::finishStoppedWorkers() { stoppedCrews().joinAll(); }

bool ReadAhead::finishEndedWorkers() { return stoppedCrews().joinEnded(); }

std::unique_ptr<os::DirectoryStream> ReadAhead::openDirectory(const std::string& path, int& error) {
  return openWalkStart(path, os::Mounts::StartsOwn, error);
}

std::unique_ptr<os::DirectoryStream> ReadAhead::openWalkStart(const std::string& path,
                                                              os::Mounts mounts, int& error) {
  shared_->countEntered();
  const bool measured = shared_->switching.measured;
  const std::int64_t openedAt = measured ? shared_->now() : 0;
  // The streams below the start keep to its rule: the workers open them
  // below it, as the walk does.
  auto stream = shared_->fs.openWalkStart(path, mounts, error);
  if (!stream) return nullptr;
  if (measured && shared_->stopReading.load(std::memory_order_relaxed)) return shared_->own(std::move(stream), openedAt);
  return readAheadFrom(std::move(stream), measured ? std::optional(openedAt) : std::nullopt);
}

std::unique_ptr<os::DirectoryStream> ReadAhead::readAheadFrom(std::unique_ptr<os::DirectoryStream> stream,
                                                              std::optional<std::int64_t> openedAt) {
  auto node = std::make_shared<Node>();
  // Its reader adds what its first entries cost to this.
  if (openedAt) node->openCost = shared_->now() - *openedAt;
  bool walked = false;
  int wake = 0;
  {
    std::lock_guard lock(shared_->mutex);
    node->index = shared_->starts++;
    node->entered = true;
    node->stream = std::move(stream);
    walked = shared_->oneAtATime || !shared_->on;
    if (walked) {
      shared_->setState(*node, Node::State::Walked);
    } else {
      shared_->enqueue(node);
    }
    wake = shared_->workersToWake();
  }
  shared_->wakeWorkers(wake);
  auto start = std::make_unique<AheadStream>(shared_, std::move(node));
  if (openedAt) start->measureFrom(*openedAt, walked);
  return start;
}

std::unique_ptr<os::DirectoryStream> ReadAhead::resume(std::unique_ptr<os::DirectoryStream> stream) {
  if (shared_->stopReading.load(std::memory_order_relaxed) || dynamic_cast<AheadStream*>(stream.get()))
    return stream;
  // Its entries so far were given to the walk, and the walk stood in none
  // of their directories now: the workers read on from where it is.
  return readAheadFrom(std::move(stream), std::nullopt);
}

std::unique_ptr<os::DirectoryStream> ReadAhead::openSubdirectory(os::DirectoryStream& parent,
                                                                 std::string_view name,
                                                                 int& error) {
  shared_->countEntered();
  const bool measured = shared_->switching.measured;
  const std::int64_t openedAt = measured ? shared_->now() : 0;
  auto* ahead = dynamic_cast<AheadStream*>(&parent);
  if (!ahead) {
    // Below a directory of the file system's own, which the walk entered
    // while the switch was off: its own again while it is off, else the
    // read-ahead starts here, with everything below.
    auto stream = shared_->openByWalk(parent, name, error);
    if (!stream) return nullptr;
    if (measured && shared_->stopReading.load(std::memory_order_relaxed))
      return shared_->own(std::move(stream), openedAt);
    return readAheadFrom(std::move(stream), measured ? std::optional(openedAt) : std::nullopt);
  }
  auto& from = *ahead;
  NodePtr node = from.takeChild(name);
  if (!node) {
    if (!from.walked()) {
      error = ENOENT;
      return nullptr;
    }
    // Below a directory the walk reads itself, it opens itself.
    auto stream = shared_->openByWalk(*from.node()->stream, name, error);
    if (!stream) return nullptr;
    node = std::make_shared<Node>();
    // After every directory opened below it so far, and before every
    // entry a worker may list of it later (handToWorkers).
    node->index = from.node()->nextIndex++;
    node->parent = from.node();
    node->depth = from.node()->depth + 1;
    node->entered = true;
    node->stream = std::move(stream);
    // While the switch is off (most directories of a warm disk) nothing
    // here is shared: no lock. Should it turn on meanwhile, the first
    // next() hands the directory to the workers (AheadStream::nextWalked).
    if (!shared_->stopReading.load(std::memory_order_relaxed)) {
      if (measured) node->openCost = shared_->now() - openedAt;
      bool readAhead = false;
      int wake = 0;
      {
        // Exactly, under the mutex: a worker may be turning it off.
        std::lock_guard lock(shared_->mutex);
        readAhead = shared_->on && !shared_->oneAtATime;
        if (readAhead) shared_->enqueue(node);  // read ahead from this directory on
        wake = shared_->workersToWake();
      }
      if (readAhead) {
        shared_->wakeWorkers(wake);
        auto ahead = std::make_unique<AheadStream>(shared_, std::move(node));
        if (measured) ahead->measureFrom(openedAt, false);
        return ahead;
      }
      node->openCost = -1;
    }
    node->state = Node::State::Walked;
    auto walked = std::make_unique<AheadStream>(shared_, std::move(node), true);
    if (measured) walked->measureFrom(openedAt, true);
    return walked;
  }
  // Dropped with everything below it when it goes, whatever ends here.
  auto stream = std::make_unique<AheadStream>(shared_, node);
  bool failed = false;
  bool openHere = false;
  std::exception_ptr failure;
  int wake = 0;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->change(*node, [](Node& n) { n.entered = true; });
    shared_->waitFor(lock, node, true);
    if (node->state == Node::State::Failed) {
      failed = true;
      error = node->error;
      failure = node->failure;
    } else {
      // Walked without a stream: the workers took nothing new before it
      // was opened.
      openHere = !node->stream;
      // What is read of it already, under this same lock (most often all
      // of it, a small directory read ahead).
      if (!openHere) stream->take();
    }
    wake = shared_->workersToWake();  // one fewer ahead of the walk
  }
  shared_->wakeWorkers(wake);
  if (failure) std::rethrow_exception(failure);
  if (failed) return nullptr;
  error = 0;
  if (openHere) {
    node->stream = shared_->openByWalk(*node->parent->stream, node->name, error);
    if (!node->stream) return nullptr;
  }
  // Read by the walk itself when it opened it here, else read ahead.
  if (measured) stream->measureFrom(openedAt, openHere);
  return stream;
}

bool ReadAhead::isDirectory(const std::string& path) { return shared_->fs.isDirectory(path); }

bool ReadAhead::fellBackToOneAtATime() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->oneAtATime;
}

int ReadAhead::workersStarted() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->workers;
}

void ReadAhead::setReadingAhead(bool on) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->setOn(on);
  }
  shared_->startWorkers();
}

bool ReadAhead::readingAhead() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->on && !shared_->oneAtATime;
}

std::vector<ReadAhead::SwitchPoint> ReadAhead::switches() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->switchLog;
}

bool ReadAhead::workersIdle() const {
  std::lock_guard lock(shared_->mutex);
  // A worker woken for work still counts as idle until it takes it. None
  // is woken while the directories ahead are within a quarter of their
  // bound (workersToWake).
  return shared_->idle == shared_->workers && shared_->workersToWake() == 0;
}

}  // namespace spanwick
