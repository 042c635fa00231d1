#pragma once
// The read-ahead's parts, one role a file (private to this folder; the
// public decorator is ReadAhead.h):
//
//   Settings.h        what it may hold
//   Parts.h           this: the node and its states, the walk's order, the
//                     scheduler's state and every part's entry points
//   Scheduler.cpp     the mode, the ordered queue, the accounting of what
//                     is held ahead, whom to wake, dropping what the walk left
//   Crew.cpp          thread lifetime: starting the workers, their loop,
//                     the crews of destroyed read-aheads
//   Reader.cpp        reading one directory: open, read a part, hand over
//   WalkSide.cpp      the walk's side: AheadStream (its view of one
//                     directory), waiting, opening a directory itself
//   ReadAhead.cpp     the public decorator: what the walk calls

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/readahead/ReadAhead.h"

namespace spanwick::readahead {

// Whether an open failed because the process or the system has no
// descriptor or handle left.
bool outOfDescriptors(int error);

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

// What the reader of a directory puts down for the walk before each call
// into the file system that may wait: the entries read since (whoever
// holds Scheduler::mutex may take them) and, with the first of them, the
// stream it opened (which goes to Node::stream before any is taken). And
// whether the walk waits for them, set and cleared by the walk alone.
//
// Why the walk waits no longer than the reader's next call, both halves:
//   reader: put (under `mutex`), then tests walkWaits; when set, it hands
//           over at once (Scheduler::publish) before its next call.
//   walk:   sets walkWaits, then take (under `mutex`); finds nothing, waits.
// Either the walk's take comes after the put, and finds what was put down;
// or it came before it, so that its store happened before the reader's
// test (through `mutex`), which sees it. A walk that waits for the stream
// (no entry read yet) is seen at the reader's next test: after at most
// the one call it is in.
struct Handover {
  std::mutex mutex;
  std::vector<Listing> listings;
  std::unique_ptr<os::DirectoryStream> opened;
  std::atomic<bool> walkWaits{false};

  // By the reader.
  void put(Listing&& listing, std::unique_ptr<os::DirectoryStream>&& stream) {
    std::lock_guard lock(mutex);
    if (stream) opened = std::move(stream);
    listings.push_back(std::move(listing));
  }
  // By whoever holds Scheduler::mutex: everything put down so far.
  void take(std::vector<Listing>& into, std::unique_ptr<os::DirectoryStream>& stream) {
    std::lock_guard lock(mutex);
    into.swap(listings);
    stream = std::move(opened);
  }
};

// A directory the walk will enter or stands in. A child keeps its parent
// alive, and with it the parent's stream, which the child was opened below
// and which the file system may still use for it (declared first, so
// released last). A parent holds its children only through entries not yet
// handed to the walk; whoever drops a node clears those (drop()), so no
// cycle outlives it.
struct Node {
  // Who may touch the stream, and what is left of the listing. Moved only
  // under Scheduler::mutex, through Scheduler::change once the node is
  // queued or in a listing (before that, by the thread that made it).
  //
  //   from     to       made by                                  stream
  //   (new)    Queued   Reader: read (in a listing), accept;      -
  //                     ReadAhead: readAheadFrom, enterBelowWalked
  //   (new)    Walked   ReadAhead: readAheadFrom, enterBelowWalked  the walk
  //   Queued   Reading  takeNext (a worker), waitFor (the walk)   -
  //   Queued   Walked   waitFor (no worker takes anything new)    -
  //   Reading  Listed   publish (its end), readGuarded (a throw)  its reader
  //   Reading  Paused   publish (partBytes wait for the walk)     its reader
  //   Reading  Queued   publish (to read on), failedToOpen (no    its reader
  //                     descriptor or memory left)
  //   Reading  Failed   failedToOpen, readGuarded                 its reader
  //   Paused   Queued   waitFor, AheadStream::take (the walk took) -
  //   Walked   Queued   AheadStream::handToWorkers (switch on)    the walk
  //   any      Dropped  drop (the walk closed its parent or it)   -
  //
  // The stream column: who may use the stream in the state it leaves (in
  // Listed, Paused and Queued nobody reads it; the streams below it may
  // still be opened from it, as the file system allows).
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
  // Set by the thread that opened it: under the mutex, but by the walk for
  // a node no other thread can see yet or that is Walked. Read without the
  // mutex only by a thread the state gives the node to, or below it.
  std::unique_ptr<os::DirectoryStream> stream;
  // A start with no parent node, opened by this path (a mount point of a
  // file system slow to list, entered below a directory the walk read by
  // itself); empty for every other node. Set before it is shared.
  std::string startPath;

  // Under Scheduler::mutex:
  State state = State::Queued;
  // On a file system slow to list: the walk never reads it itself, and
  // gives it up when it does not answer. Set when the walk enters it, with
  // its full path (the one the walk gives up, named at exit).
  bool slow = false;
  std::string path;
  // A thread is in a call into the file system for it (from the moment it
  // is taken to read until the read ends).
  bool inCall = false;
  // The walk stands in it (or could not list it). Written by the walk's
  // thread alone, which also reads it without the mutex.
  bool entered = false;
  int error = 0;
  std::exception_ptr failure;    // thrown by the file system below
  std::vector<Listing> pending;  // read, not yet handed to the walk; none empty
  std::size_t pendingBytes = 0;

  // What its reader has put down for the walk, between its calls into
  // the file system.
  Handover handover;

  // Only the thread the state gives the node to uses them.
  std::uint64_t nextIndex = 0;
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

// The threads of one ReadAhead, kept after it is destroyed until they end.
struct Crew {
  std::vector<std::thread> threads;
  std::atomic<int> running{0};
};

// Keeps the crew of a destroyed ReadAhead until its threads end; joins the
// ended ones (true when none is left), or all of them.
void keepStoppedCrew(std::shared_ptr<Crew> crew);
// ReadAhead::stillWaitingFor (WalkSide.cpp).
std::vector<std::string> pathsStillWaitedFor();
bool joinEndedCrews();
void joinStoppedCrews();

// Who reads a node for one stretch: a worker, by its number, or the walk,
// which reads only up to its next entry.
class ReadBy {
 public:
  static ReadBy walk() { return ReadBy(-1); }
  static ReadBy worker(int index) { return ReadBy(index); }
  bool isWorker() const { return index_ >= 0; }
  int workerIndex() const { return index_; }

 private:
  explicit ReadBy(int index) : index_(index) {}
  int index_;
};

// How the crew reads, as one value: whether any worker is to read (the
// switch, set from above: ReadAhead::setWorkers), and whether reading
// ahead has ended for good. Changed only under Scheduler::mutex, by the
// transitions below; the one copy read without it (workers at every
// entry, the walk before an open) is `published_`.
//
//   Running     the switch decides: on (some workers read) or off
//   OneAtATime  absorbing: descriptors, memory or threads ran out; the walk
//               reads what is left itself, one directory at a time
//   Stopped     absorbing: the ReadAhead is gone; the workers end
//
// The switch's turns are still followed (and logged) once it has ended;
// they change nothing then.
class CrewMode {
 public:
  enum class End : std::uint8_t { Running, OneAtATime, Stopped };

  explicit CrewMode(bool on) : on_(on) { publish(); }

  // The switch's position; true when it moved.
  bool follow(bool on) {
    if (on_ == on) return false;
    on_ = on;
    publish();
    return true;
  }
  // Running -> OneAtATime; nothing once ended.
  void fallBack() {
    if (end_ == End::Running) end_ = End::OneAtATime;
    publish();
  }
  // -> Stopped, from either.
  void stop() {
    end_ = End::Stopped;
    publish();
  }

  bool switchOn() const { return on_; }
  // The workers take nothing new for good (OneAtATime or Stopped).
  bool ended() const { return end_ != End::Running; }
  bool stopped() const { return end_ == End::Stopped; }
  // The workers take directories: the switch is on and nothing has ended.
  bool readsAhead() const { return on_ && end_ == End::Running; }

  // The published copy, without the mutex, read relaxed: a hint, acted on
  // at once only where a stale value is harmless (a worker reads one entry
  // more, the walk takes the lock to decide).
  bool readsAheadNow() const { return published_.load(std::memory_order_relaxed) & kReadsAhead; }
  bool endedNow() const { return published_.load(std::memory_order_relaxed) & kEnded; }

 private:
  static constexpr std::uint8_t kReadsAhead = 1;
  static constexpr std::uint8_t kEnded = 2;
  void publish() {
    published_.store(static_cast<std::uint8_t>((readsAhead() ? kReadsAhead : 0) | (ended() ? kEnded : 0)));
  }

  bool on_;
  End end_ = End::Running;
  std::atomic<std::uint8_t> published_{0};
};

// The state the walk and the workers share, under one mutex: the queue of
// directories to read in the walk's order, what is held ahead of the walk,
// how many workers read and the crew's mode, and every part's entry points (defined
// in the file of that part, see above).
struct Scheduler : std::enable_shared_from_this<Scheduler> {
  Scheduler(os::FileSystem& fileSystem, const ReadAheadLimits& limits);

  // Set when it is made:
  os::FileSystem& fs;                  // the file system read ahead
  const ReadAheadLimits limits;        // what may be held ahead of the walk
  Crew* crew = nullptr;                // owned by the ReadAhead, which outlives every call of this
  ReadAhead::ThreadStart startThread;  // starts one worker (tests supply one that refuses)

  // Under `mutex` (which also guards each node's state, pending entries and
  // stream once it is shared):
  mutable std::mutex mutex;
  std::condition_variable work;           // workers that may read wait for a directory to read
  std::condition_variable parked;         // workers beyond `active` wait to be asked for
  std::condition_variable done;           // the walk waits for a directory read
  std::set<NodePtr, WalkedBefore> queue;  // the Queued nodes, in the order the walk reaches them
  std::size_t ahead = 0;                  // the nodes isAhead() holds for
  std::size_t bytes = 0;                  // the pendingBytes of every node
  int busy = 0;              // threads inside read(); while any is, the walk closes no ancestor to make room
  int idle = 0;              // workers waiting for work
  bool walkWaiting = false;  // the walk is in done.wait: a hand-over must wake it
  int workers = 0;           // threads started
  int active = 0;            // workers asked to read: those numbered below it (0: the switch is off)
  bool threadsRefused = false;  // a thread could not be started: startWorkers tries no more
  CrewMode mode{false};      // the switch as last followed, and whether reading ahead ended
  std::uint64_t starts = 0;  // walk starts read ahead so far, each start's serial its index
  std::vector<ReadAhead::SwitchPoint> switchLog;  // every change of `active`
  ReadAheadWaiting waiting;   // set before the walk starts
  bool gaveUp = false;        // waiting.whileWaiting asked to stop: no wait from now on
  std::int64_t observeAt = -1;  // steady ns from which a wait calls waiting.whileWaiting; the walk's alone
  os::Mounts startMounts = os::Mounts::StartsOwn;  // the rule of the walk's start
  std::vector<std::weak_ptr<Node>> openedAhead;   // nodes a worker opened, for releaseAhead
  std::size_t sweepOpenedAt = 1024;  // openedAhead's size at which the expired and entered go

  // Read without the mutex:
  std::atomic<std::uint64_t> entered{0};  // directories the walk entered; written by the walk alone
  // The walk's alone: what enteringNext said of the directory it opens next.
  std::string nextPath;
  bool nextSlow = false;

  void countEntered() { entered.store(entered.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  // Asks `n` workers (up to limits.workers) to read, 0 none: the switch
  // off; under the mutex. Those beyond it finish the stretch they read.
  void setActive(int n);
  // Starts the workers asked for and not started yet; from the walk's
  // thread, without the mutex. Threads that cannot be started (a process
  // or thread limit) are done without, and none is tried again; with
  // none, the walk reads on by itself, as once descriptors ran out.
  // Gives the threads started in all.
  int startWorkers();
  // The walk opens a directory itself. While workers may use the open
  // directories, it never closes one to make room; when descriptors run
  // out, the workers stop for good and the walk, once none is in a call,
  // may (one at a time). Without the mutex.
  std::unique_ptr<os::DirectoryStream> openByWalk(os::DirectoryStream& parent, std::string_view name,
                                                  int& error);
  // The walk opens with no worker in a call: the file system below may
  // close the walk's ancestors to make room, and when that is not enough,
  // the directories read ahead give back theirs (their listings are in
  // memory, or read there now), before the walk gives up on this one.
  std::unique_ptr<os::DirectoryStream> openAlone(os::DirectoryStream& parent, std::string_view name,
                                                 int& error);
  void noteOpened(const NodePtr& node);
  // Releases the streams of the directories read ahead that the walk has
  // not entered; once the workers have stopped for good and none is in a
  // call. Without the mutex. True when one gave its descriptor back.
  bool releaseAhead();
  // Whether `node` holds a descriptor ahead of the walk: counted against
  // limits.directories from the moment a worker takes it to open it until
  // the walk enters it or it is dropped or fails.
  static bool isAhead(const Node& node);
  // Every change of a node's state, stream or being entered made once the
  // node is queued or in a listing goes through here, so that `ahead`
  // follows; under the mutex. A node the walk makes itself (readAheadFrom,
  // enterBelowWalked) is set directly before anyone else can see it.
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
  // The directories that may be held ahead with the workers asked for
  // now (ReadAheadLimits::directoriesPerWorker); under the mutex.
  std::size_t directoryBound() const {
    return std::max(limits.directories, limits.directoriesPerWorker * static_cast<std::size_t>(active));
  }
  // Whether a worker may start a read now; under the mutex.
  bool canStart() const;
  // A directory taken to read, with the streams its reader needs.
  struct Task {
    NodePtr node;
    os::DirectoryStream* stream = nullptr;        // its own, once open
    os::DirectoryStream* parentStream = nullptr;  // to open it below, else
  };
  // Takes the first directory of the queue to read; under the mutex, when
  // canStart().
  Task takeNext();
  // Whether worker `index` may take a directory now; under the mutex.
  bool mayTake(int index) const { return !mode.stopped() && index < active && canStart(); }
  // Whether to wake a waiting worker for what may be started now: decided
  // under the mutex, done after it (wakeWorkers). One at a time (only
  // those asked to read wait on `work`): a worker woken passes the wake on
  // when more is left (workerLoop), and waking them all for every
  // directory made the walk wait for the lock they fought over. Workers
  // that wait because the directories ahead reached a large bound are
  // woken once a quarter of it is free again, not at every directory the
  // walk enters: a walk that keeps up with them then makes one wake-up (a
  // system call) every so many directories. A worker that is awake takes
  // what it may at once, up to the bound. A small bound is kept full.
  int workersToWake() const;
  void wakeWorkers(int how);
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
  };
  // Puts what `batch` holds where the walk may take it, before a call into
  // the file system that may wait; by the node's reader. The stream it
  // opened goes with the first entries: they are opened below it.
  static void putDown(Node& node, Batch& batch);
  // Opens `node` below its parent unless it is open, then reads entries
  // until partBytes of it wait for the walk, the listing ends, or the
  // workers are to stop; the walk reading for itself stops
  // once it has an entry and the next one needs a call into the file
  // system. Before every call that may wait, what was read is put down
  // (putDown), and handed over too when the walk waits for it, so that the
  // walk never waits longer than that one call. Called without the mutex by
  // the thread the node is Reading for; the task's streams were taken under
  // it. A worker gets the next directory it may read, taken under the same
  // lock that ends this read, or none.
  Task read(const Task& task, ReadBy by);
  // read()'s first step where the node is not open yet: opens it below its
  // parent; on failure ends the read (failedToOpen) and gives null.
  os::DirectoryStream* openToRead(const Task& task, ReadBy by, Batch& batch);
  // Hands what was put down and `batch` to the node; takes the mutex.
  // `last`: the read ends here (the node is Listed, Paused or back in the
  // queue), and a worker (`by`) takes its next directory
  // into `nextTask` when it may. False when the node was dropped meanwhile:
  // the read ends then too. What is to be destroyed is destroyed after the
  // mutex is let go.
  bool publish(const NodePtr& node, Batch& batch, bool last, std::size_t& waiting, ReadBy by = ReadBy::walk(),
               Task* nextTask = nullptr);
  // Adds `listing` to what the node holds for the walk, and queues the
  // directories in it; under the mutex. The node's stream is published:
  // they are opened below it.
  void accept(Node& node, Listing&& listing);
  // Moves what the node's reader has put down to its pending entries, its
  // stream first; under the mutex.
  void takeRead(const NodePtr& self);
  void failedToOpen(const NodePtr& node, Batch& batch);
  // Worker number `index` (from 0). It waits only when it finds nothing
  // to take as it ends a read, or is not asked to read (`parked`).
  void workerLoop(int index);
  // read(), and should anything of it throw outside the calls into the
  // file system (no memory), the node ends there with that exception, for
  // the walk to meet; a worker never ends the process.
  Task readGuarded(const Task& task, ReadBy by);
  // The walk's node has no entry at hand: waits until it has, or has
  // ended. What no worker has started, the walk opens or reads itself, up
  // to the next call that may wait; once the workers have stopped for good
  // it reads it on itself (Walked). Under the mutex, held by `lock`.
  // A node on a file system slow to list is left to the workers, waited
  // for as `waiting` says: 0, or kErrorDidNotAnswer or kErrorWaitGivenUp
  // when the walk stopped waiting (the node is given up: kept in
  // stillWaitingFor while a worker is in its call).
  int waitFor(std::unique_lock<std::mutex>& lock, const NodePtr& node, bool toOpen);
  // Whether `node` is ready in the sense waitFor waits for.
  static bool ready(const Node& node, bool toOpen);
  // Gives up `node`, which the walk waited for in vain; under the mutex.
  void giveUp(const NodePtr& node);
  // A task's parent stream, or none for a start opened by its path.
  static os::DirectoryStream* parentStreamOf(const Node& node) {
    return node.parent ? node.parent->stream.get() : nullptr;
  }
  // Opens `node` (not open yet) below its parent, or by its path.
  std::unique_ptr<os::DirectoryStream> openBelow(const Node& node, os::DirectoryStream* parentStream, int& error,
                                                 bool inPlace);
  // Drops `top`, which the walk has closed, with everything read ahead
  // below it: the directories of `taken` (the listings the walk took of it)
  // that it did not enter, and all of its own; under the mutex. The
  // listings go to `trash`, to be destroyed once the mutex is let go.
  // An entered directory below `top` is not dropped here: the walk closes
  // the deepest level first, so it has been dropped by its own stream.
  void drop(Node* top, std::vector<Listing>& taken, std::vector<Listing>& trash);
  void eraseQueued(Node* x);
};

// The walk's view of one directory read ahead.
class AheadStream final : public os::DirectoryStream {
 public:
  // `walked`: a directory the walk reads itself from its start.
  AheadStream(std::shared_ptr<Scheduler> scheduler, NodePtr node, bool walked = false);
  ~AheadStream() override;
  bool next(os::DirEntry& entry) override;
  int error() const override { return walked_ ? node_->stream->error() : error_; }
  // The directory read ahead for the entry given last, when it is `name`.
  // Relies on the walk opening a subdirectory right after the next() that
  // gave its entry, before any other next() of this stream (DirectoryWalk's
  // enterCurrent): current_ still indexes that entry.
  // Handed over: the listing holds it no more, so that the directory, its
  // descriptor with it, goes as soon as the walk has left it and no worker
  // holds anything below it (not when the walk leaves the whole listing,
  // which in a folder of thousands would hold thousands of descriptors).
  // Only entered directories are taken: the listing's others are the ones
  // dropped (drop).
  NodePtr takeChild(std::string_view name);
  const NodePtr& node() const { return node_; }
  // Reading on by itself: the entries given now come straight from the
  // file system below, and so do the directories opened below them.
  bool walked() const { return walked_; }
 private:
  // The next entry of what was read ahead.
  bool nextListed(os::DirEntry& entry);
  bool refill();
  // Hidden entries too, as the file system gives them: the walk passes
  // over them.
  bool nextWalked(os::DirEntry& entry);
  // The switch is on: the rest of this directory is read ahead too, so
  // that its later subdirectories are. False when it went off meanwhile.
  bool handToWorkers();
 public:
  // Takes what the node holds for the walk, which has given every entry
  // it took before; under the mutex. Once the node is Listed, what it
  // takes is the rest of the listing (allTaken_), with how it ended.
  void take();
 private:
  // Whether the walk entered every directory of `listings`. `entered` is
  // written by the walk's thread alone (under the mutex), so the walk
  // reads it without.
  static bool allEntered(const std::vector<Listing>& listings);
  std::shared_ptr<Scheduler> scheduler_;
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
};

}  // namespace spanwick::readahead
