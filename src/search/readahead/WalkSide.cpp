#include "search/readahead/Parts.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace spanwick::readahead {

std::unique_ptr<os::DirectoryStream> Scheduler::openByWalk(os::DirectoryStream& parent, std::string_view name,
                                                           int& error) {
  if (mode.endedNow()) {
    bool alone = false;
    {
      std::lock_guard lock(mutex);
      alone = mode.ended() && busy == 0;
    }
    if (alone) return openAlone(parent, name, error);
  }
  auto stream = fs.openSubdirectoryInPlace(parent, name, error);
  if (stream || !outOfDescriptors(error)) return stream;
  {
    std::unique_lock lock(mutex);
    mode.fallBack();
    walkWaiting = true;
    done.wait(lock, [this] { return busy == 0; });
    walkWaiting = false;
  }
  return openAlone(parent, name, error);
}

std::unique_ptr<os::DirectoryStream> Scheduler::openAlone(os::DirectoryStream& parent, std::string_view name,
                                                          int& error) {
  auto stream = fs.openSubdirectory(parent, name, error);
  if (stream || !outOfDescriptors(error) || !releaseAhead()) return stream;
  return fs.openSubdirectory(parent, name, error);
}

bool Scheduler::releaseAhead() {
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

bool Scheduler::ready(const Node& node, bool toOpen) {
  return toOpen ? node.stream || (node.state != Node::State::Queued && node.state != Node::State::Reading)
                : !node.pending.empty() || node.state == Node::State::Listed || node.state == Node::State::Walked;
}

namespace {

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Directories given up whose reader may still be in its call, for
// stillWaitingFor. Weak: a reader that returns lets go of its node.
struct GivenUp {
  std::weak_ptr<Scheduler> scheduler;
  std::weak_ptr<Node> node;
};
std::mutex g_givenUpMutex;
std::vector<GivenUp> g_givenUp;

}  // namespace

int Scheduler::waitFor(std::unique_lock<std::mutex>& lock, const NodePtr& node, bool toOpen) {
  int outcome = 0;
  // On a file system slow to list: when it is given up (on the waiting
  // clock).
  std::int64_t deadline = -1;
  for (;;) {
    if (ready(*node, toOpen)) break;
    if (node->state == Node::State::Paused) enqueue(node);
    if (node->state == Node::State::Queued) {
      if (!mode.readsAhead()) {
        // The workers take nothing new: the walk reads on by itself. Once
        // descriptors ran out it waits until no worker is in a call, since
        // it may then close ancestors to make room.
        if (!mode.ended() || busy == 0) {
          queue.erase(node);
          setState(*node, Node::State::Walked);
          break;
        }
      } else if (!node->slow) {
        // Nobody has started it: the walk reads it itself, up to the next
        // call that may wait, and puts the rest back in the queue. Waking
        // a worker for it would make the walk wait for that call and a
        // wake-up besides.
        queue.erase(node);
        setState(*node, Node::State::Reading);
        ++busy;
        node->inCall = true;
        Task task{node, node->stream.get()};
        if (!task.stream) task.parentStream = parentStreamOf(*node);
        lock.unlock();
        readGuarded(task, ReadBy::walk());
        lock.lock();
        continue;
      } else if (workersToWake() > 0) {
        // A call that may never answer is the workers' to make: the first
        // free one takes it, first in the walk's order.
        wakeWorkers(1);
      }
    } else {
      // Reading: what it has read is there to take, even while its
      // reader waits for the file system, and with the first entries the
      // stream it opened. The walk's half of the hand-over (Handover).
      node->handover.walkWaits.store(true);
      takeRead(node);
      if (toOpen ? node->stream != nullptr : !node->pending.empty()) break;
    }
    if (!node->slow) {
      walkWaiting = true;
      done.wait(lock);
      walkWaiting = false;
      continue;
    }
    if (gaveUp) {
      outcome = os::kErrorWaitGivenUp;
      break;
    }
    const std::int64_t now = waiting.clock ? waiting.clock() : steadyNs();
    if (deadline < 0) deadline = waiting.timeoutNs > 0 ? now + waiting.timeoutNs : -1;
    if (deadline >= 0 && now >= deadline) {
      outcome = os::kErrorDidNotAnswer;
      break;
    }
    // The observer is called once a period while the walk waits, over
    // many short waits as over a long one (the rows found reach a pipe at
    // a share's pace, not at 64 KiB).
    const std::int64_t steady = steadyNs();
    const std::int64_t period = std::max<std::int64_t>(waiting.period.count(), 1);
    if (observeAt < 0) observeAt = steady + period;
    if (steady >= observeAt) {
      observeAt = steady + period;
      if (waiting.whileWaiting) {
        lock.unlock();
        const bool stop = waiting.whileWaiting();
        lock.lock();
        if (stop) gaveUp = true;
      }
      continue;
    }
    walkWaiting = true;
    done.wait_for(lock, std::chrono::nanoseconds(observeAt - steady));
    walkWaiting = false;
  }
  node->handover.walkWaits.store(false, std::memory_order_relaxed);
  if (outcome != 0) giveUp(node);
  return outcome;
}

void Scheduler::giveUp(const NodePtr& node) {
  if (!node->inCall) return;
  std::lock_guard lock(g_givenUpMutex);
  std::erase_if(g_givenUp, [](const GivenUp& g) { return g.node.expired(); });
  g_givenUp.push_back({weak_from_this(), node});
}

std::vector<std::string> pathsStillWaitedFor() {
  std::vector<GivenUp> all;
  {
    std::lock_guard lock(g_givenUpMutex);
    all = g_givenUp;
  }
  std::vector<std::string> paths;
  for (const GivenUp& g : all) {
    const auto scheduler = g.scheduler.lock();
    const NodePtr node = g.node.lock();
    if (!scheduler || !node) continue;
    std::lock_guard lock(scheduler->mutex);
    if (node->inCall) paths.push_back(node->path);
  }
  return paths;
}

AheadStream::AheadStream(std::shared_ptr<Scheduler> scheduler, NodePtr node, bool walked)
    : scheduler_(std::move(scheduler)), node_(std::move(node)), walked_(walked) {}

AheadStream::~AheadStream() {
  // A directory the walk read by itself from its start has nothing in
  // the scheduler: nothing to drop, no lock to take. Nor has one whose
  // listing the walk has taken whole (allTaken_) and whose directories it
  // all entered, each dropped by its own stream before this one (the walk
  // closes the deepest level first): no thread but the walk holds it or
  // anything below it, none will (it is Listed), and it holds no
  // descriptor ahead of the walk.
  if (walked_ ? listings_.empty() : allTaken_ && allEntered(listings_)) return;
  std::vector<Listing> trash;
  int wake = 0;
  {
    std::lock_guard lock(scheduler_->mutex);
    scheduler_->drop(node_.get(), listings_, trash);
    wake = scheduler_->workersToWake();
  }
  scheduler_->wakeWorkers(wake);
  // The streams of what was dropped close here, outside the mutex, once
  // no worker holds them.
}

bool AheadStream::next(os::DirEntry& entry) {
  // The walk reading a directory by itself below one read ahead, the
  // switch off since: kept as short as the stream's own.
  if (walked_) return nextWalked(entry);
  return nextListed(entry);
}

bool AheadStream::nextListed(os::DirEntry& entry) {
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

NodePtr AheadStream::takeChild(std::string_view name) {
  if (walked_ || !current_) return nullptr;
  if (listings_[listing_].name(*current_) != name) return nullptr;
  return std::move(current_->child);
}

bool AheadStream::refill() {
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
      std::unique_lock lock(scheduler_->mutex);
      scheduler_->drop(nullptr, given, trash);  // directories given and not entered
      if (!allTaken_) {
        const int waited = scheduler_->waitFor(lock, node_, false);
        if (waited == 0) {
          take();
        } else {
          // Given up: the listing ends here, as one that broke off, and
          // whatever its reader brings later is dropped.
          error_ = waited;
          allTaken_ = true;
          scheduler_->drop(node_.get(), listings_, trash);
        }
      }
      wake = scheduler_->workersToWake();
    }
    scheduler_->wakeWorkers(wake);
    trash.clear();
  }
  if (!listings_.empty()) return true;
  if (failure_) std::rethrow_exception(failure_);
  return false;
}

bool AheadStream::nextWalked(os::DirEntry& entry) {
  if (scheduler_->mode.readsAheadNow() && handToWorkers())
    return nextListed(entry);
  return node_->stream->next(entry);
}

bool AheadStream::handToWorkers() {
  int wake = 0;
  {
    std::lock_guard lock(scheduler_->mutex);
    if (!scheduler_->mode.readsAhead()) return false;
    scheduler_->enqueue(node_);  // Walked -> Queued; the walk no longer reads it
    wake = scheduler_->workersToWake();
  }
  walked_ = false;
  scheduler_->wakeWorkers(wake);
  return true;
}

void AheadStream::take() {
  Node& node = *node_;
  if (!node.pending.empty()) {
    listings_.swap(node.pending);
    scheduler_->bytes -= node.pendingBytes;
    node.pendingBytes = 0;
    if (node.state == Node::State::Paused) scheduler_->enqueue(node_);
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

bool AheadStream::allEntered(const std::vector<Listing>& listings) {
  for (const Listing& listing : listings)
    for (const Listing::Item& item : listing.items)
      if (item.child && !item.child->entered) return false;
  return true;
}

}  // namespace spanwick::readahead
