#include "search/readahead/Parts.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace spanwick::readahead {

bool outOfDescriptors(int error) {
#ifdef _WIN32
  return error == 4 /* ERROR_TOO_MANY_OPEN_FILES */ || error == 1450 /* ERROR_NO_SYSTEM_RESOURCES */;
#else
  return error == EMFILE || error == ENFILE;
#endif
}

Scheduler::Scheduler(os::FileSystem& fileSystem, const ReadAheadLimits& limits)
    : fs(fileSystem), limits(limits) {}

void Scheduler::setActive(int n) {
  n = std::clamp(n, 0, limits.workers);
  if (n == active) return;
  active = n;
  mode.follow(n > 0);
  switchLog.push_back({entered.load(), n > 0, n});
  // Those no longer asked go to `parked`, those asked now come back.
  work.notify_all();
  parked.notify_all();
}

void Scheduler::noteOpened(const NodePtr& node) {
  openedAhead.push_back(node);
  if (openedAhead.size() < sweepOpenedAt) return;
  std::erase_if(openedAhead, [](const std::weak_ptr<Node>& w) {
    const NodePtr n = w.lock();
    return !n || n->entered;
  });
  sweepOpenedAt = std::max<std::size_t>(1024, 2 * openedAhead.size());
}

bool Scheduler::isAhead(const Node& node) {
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

bool Scheduler::canStart() const {
  if (!mode.readsAhead() || queue.empty()) return false;
  const Node& first = **queue.begin();
  // The walk's own directories come before everything below them, and
  // are read on whatever is held (each up to partBytes).
  if (first.entered) return true;
  return ahead < directoryBound() && bytes < limits.bytes;
}

Scheduler::Task Scheduler::takeNext() {
  auto it = queue.begin();
  Task task{*it};
  queue.erase(it);
  setState(*task.node, Node::State::Reading);
  ++busy;
  task.node->inCall = true;
  task.stream = task.node->stream.get();
  if (!task.stream) task.parentStream = parentStreamOf(*task.node);
  return task;
}

int Scheduler::workersToWake() const {
  if (idle == 0 || !canStart()) return 0;
  const std::size_t bound = directoryBound();
  const std::size_t slack = bound >= 16 ? bound / 4 : 0;
  if (!(*queue.begin())->entered && ahead + slack >= bound) return 0;
  return 1;
}

void Scheduler::wakeWorkers(int how) {
  if (how > 0) work.notify_one();
}

void Scheduler::accept(Node& node, Listing&& listing) {
  if (listing.empty()) return;
  for (const Listing::Item& item : listing.items)
    if (item.child) queue.insert(item.child);  // Queued from birth
  node.pendingBytes += listing.bytes;
  bytes += listing.bytes;
  node.pending.push_back(std::move(listing));
}

void Scheduler::drop(Node* top, std::vector<Listing>& taken, std::vector<Listing>& trash) {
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
      std::lock_guard lock(x.handover.mutex);
      for (Listing& listing : x.handover.listings) trash.push_back(std::move(listing));
      x.handover.listings.clear();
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

void Scheduler::eraseQueued(Node* x) {
  for (auto it = queue.begin(); it != queue.end(); ++it)
    if (it->get() == x) {
      queue.erase(it);
      return;
    }
}

}  // namespace spanwick::readahead
