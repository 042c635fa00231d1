#include "search/readahead/Parts.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace spanwick::readahead {

void Scheduler::putDown(Node& node, Batch& batch) {
  if (batch.listing.empty()) return;
  node.handover.put(std::move(batch.listing), std::move(batch.opened));
  batch.listing = Listing{};
}

namespace {

// Room for the next entry before it is read: an entry read and then lost
// for want of memory could not be read again, while a directory given back
// before it is read on at that entry. False when there is none.
bool makeRoom(Listing& listing, NodePtr& spare) {
  try {
    constexpr std::size_t kNameRoom = 1024;
    if (listing.names.capacity() - listing.names.size() < kNameRoom)
      listing.names.reserve(std::max(2 * listing.names.capacity(), listing.names.size() + kNameRoom));
    if (listing.items.size() == listing.items.capacity())
      listing.items.reserve(std::max<std::size_t>(16, 2 * listing.items.capacity()));
    if (!spare) spare = std::make_shared<Node>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Adds the entry `e` of `self` to `listing`, a directory with its node
// (`spare` when there is one); the bytes it is counted for.
std::size_t addEntry(const NodePtr& self, const os::DirEntry& e, Listing& listing, NodePtr& spare) {
  Node& node = *self;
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
  return bytes;
}

}  // namespace

os::DirectoryStream* Scheduler::openToRead(const Task& task, ReadBy by, Batch& batch) {
  try {
    // A reader never makes room by closing directories other threads
    // may be using; the walk alone may, once the workers have stopped.
    batch.opened = openBelow(*task.node, task.parentStream, batch.openError, true);
  } catch (const std::bad_alloc&) {
    if (by.isWorker())
      batch.outOfMemory = true;
    else
      batch.failure = std::current_exception();
  } catch (...) {
    batch.failure = std::current_exception();
  }
  if (!batch.opened) {
    if (batch.openError == 0) batch.openError = ENOENT;
    failedToOpen(task.node, batch);
    return nullptr;
  }
  return batch.opened.get();
}

std::unique_ptr<os::DirectoryStream> Scheduler::openBelow(const Node& node, os::DirectoryStream* parentStream,
                                                          int& error, bool inPlace) {
  if (!parentStream) return fs.openWalkStart(node.startPath, startMounts, error);
  return inPlace ? fs.openSubdirectoryInPlace(*parentStream, node.name, error)
                 : openByWalk(*parentStream, node.name, error);
}

Scheduler::Task Scheduler::read(const Task& task, ReadBy by) {
  const NodePtr& self = task.node;
  const bool byWorker = by.isWorker();
  Node& node = *self;
  Batch batch;
  os::DirectoryStream* const stream = task.stream ? task.stream : openToRead(task, by, batch);
  if (!stream) return {};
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
    if (byWorker && !mode.readsAheadNow()) break;
    if (byWorker && !makeRoom(listing, spare)) {
      batch.outOfMemory = true;
      break;
    }
    if (!stream->hasBuffered()) {
      if (!byWorker && gotOne) break;
      putDown(node, batch);
      // The reader's half of the hand-over (Handover).
      if ((batch.bytes > 0 || batch.opened) && node.handover.walkWaits.load()) {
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
        batch.bytes += addEntry(self, e, listing, spare);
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
    if (!got) {
      batch.complete = true;
      batch.error = batch.failure ? 0 : stream->error();
      break;
    }
    if (waiting + batch.bytes >= limits.partBytes) break;
  }
  Task nextTask;
  publish(self, batch, true, waiting, by, &nextTask);
  return nextTask;
}

bool Scheduler::publish(const NodePtr& node, Batch& batch, bool last, std::size_t& waiting, ReadBy by,
                        Task* nextTask) {
  std::vector<Listing> trash;
  std::unique_ptr<os::DirectoryStream> closed;
  bool kept = true;
  bool wakeWalk = false;
  int wake = 0;
  {
    std::lock_guard lock(mutex);
    if (node->state == Node::State::Dropped) {
      std::lock_guard readLock(node->handover.mutex);
      trash.swap(node->handover.listings);
      trash.push_back(std::move(batch.listing));
      // Put down or not: no directory below it was queued.
      closed = batch.opened ? std::move(batch.opened) : std::move(node->handover.opened);
      kept = false;
      last = true;
    } else {
      if (batch.opened) {
        change(*node, [&](Node& n) { n.stream = std::move(batch.opened); });
        noteOpened(node);
      }
      takeRead(node);
      accept(*node, std::move(batch.listing));
      batch.listing = Listing{};
      waiting = node->pendingBytes;
      if (batch.outOfMemory) mode.fallBack();
      if (last) {
        if (batch.complete) {
          node->error = batch.error;
          node->failure = batch.failure;
          setState(*node, Node::State::Listed);
        } else if (node->pendingBytes >= limits.partBytes && !mode.ended()) {
          setState(*node, Node::State::Paused);
        } else {
          enqueue(node);  // read on by a worker, or by the walk itself (the crew ended)
        }
      }
    }
    if (last) {
      --busy;
      node->inCall = false;
    }
    if (last && nextTask && by.isWorker() && mayTake(by.workerIndex())) *nextTask = takeNext();
    wakeWalk = walkWaiting;
    wake = workersToWake();
  }
  // Only whom it concerns: a wake-up for every entry handed over cost
  // more than the reading itself on a warm disk.
  if (wakeWalk) done.notify_all();
  wakeWorkers(wake);
  return kept;
}

void Scheduler::takeRead(const NodePtr& self) {
  Node& node = *self;
  std::vector<Listing> put;
  std::unique_ptr<os::DirectoryStream> opened;
  node.handover.take(put, opened);
  if (opened) {
    change(node, [&](Node& n) { n.stream = std::move(opened); });
    noteOpened(self);
  }
  for (Listing& listing : put) accept(node, std::move(listing));
}

void Scheduler::failedToOpen(const NodePtr& node, Batch& batch) {
  {
    std::lock_guard lock(mutex);
    --busy;
    node->inCall = false;
    if (node->state == Node::State::Dropped) {
      // Nobody waits for it (or the walk gave it up).
    } else if (batch.outOfMemory || (!batch.failure && outOfDescriptors(batch.openError))) {
      // Left to the walk, which opens one directory at a time from now
      // on, so that ancestors may be closed and reopened below it.
      mode.fallBack();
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

Scheduler::Task Scheduler::readGuarded(const Task& task, ReadBy by) {
  const NodePtr& node = task.node;
  try {
    return read(task, by);
  } catch (...) {
    {
      std::lock_guard lock(mutex);
      if (node->inCall && node->state == Node::State::Dropped) {
        --busy;
        node->inCall = false;
      }
      if (node->state == Node::State::Reading) {
        node->inCall = false;
        --busy;
        node->failure = std::current_exception();
        if (!node->stream) {
          std::lock_guard readLock(node->handover.mutex);
          node->stream = std::move(node->handover.opened);
        }
        setState(*node, node->stream ? Node::State::Listed : Node::State::Failed);
      }
    }
    done.notify_all();
  }
  return {};
}

}  // namespace spanwick::readahead
