#include "search/readahead/ReadAhead.h"

#include <cerrno>
#include <exception>
#include <mutex>
#include <utility>

#include "search/readahead/Parts.h"

namespace spanwick {

using readahead::AheadStream;
using readahead::Node;
using readahead::NodePtr;
using readahead::Scheduler;

ReadAhead::ReadAhead(os::FileSystem& fileSystem, ReadAheadLimits limits, const ThreadStart& start,
                     std::optional<int> workers)
    : scheduler_(std::make_shared<readahead::Scheduler>(fileSystem, limits)),
      crew_(std::make_shared<readahead::Crew>()) {
  readahead::joinEndedCrews();
  scheduler_->crew = crew_.get();
  scheduler_->startThread = start;
  {
    std::lock_guard lock(scheduler_->mutex);
    scheduler_->setActive(workers.value_or(limits.workers));
    // Where it starts is no change.
    scheduler_->switchLog.clear();
  }
  scheduler_->startWorkers();
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(scheduler_->mutex);
    scheduler_->mode.stop();
  }
  scheduler_->work.notify_all();
  scheduler_->parked.notify_all();
  // Not joined here: a worker may be in a call that takes a round trip.
  readahead::keepStoppedCrew(std::move(crew_));
}

std::vector<std::string> ReadAhead::stillWaitingFor() { return readahead::pathsStillWaitedFor(); }

void ReadAhead::finishStoppedWorkers() { readahead::joinStoppedCrews(); }

bool ReadAhead::finishEndedWorkers() { return readahead::joinEndedCrews(); }

std::unique_ptr<os::DirectoryStream> ReadAhead::openDirectory(const std::string& path, int& error) {
  return openWalkStart(path, os::Mounts::StartsOwn, error);
}

std::unique_ptr<os::DirectoryStream> ReadAhead::openWalkStart(const std::string& path, os::Mounts mounts,
                                                              int& error) {
  scheduler_->countEntered();
  scheduler_->startMounts = mounts;
  if (scheduler_->nextSlow && scheduler_->mode.readsAheadNow()) return enterThroughWorkers(nullptr, path, error);
  // The streams below the start keep to its rule: the workers open them
  // below it, as the walk does.
  auto stream = scheduler_->fs.openWalkStart(path, mounts, error);
  if (!stream) return nullptr;
  if (!scheduler_->mode.readsAheadNow()) return stream;
  return readAheadFrom(std::move(stream));
}

std::unique_ptr<os::DirectoryStream> ReadAhead::readAheadFrom(std::unique_ptr<os::DirectoryStream> stream) {
  auto node = std::make_shared<Node>();
  // A directory the walk read by itself holds the stream it was opened
  // below, not its node: a worker may drop this node after the walk has
  // closed that one.
  stream->parentMayCloseFirst();
  int wake = 0;
  {
    std::lock_guard lock(scheduler_->mutex);
    node->index = scheduler_->starts++;
    node->entered = true;
    node->stream = std::move(stream);
    if (!scheduler_->mode.readsAhead()) {
      scheduler_->setState(*node, Node::State::Walked);
    } else {
      scheduler_->enqueue(node);
    }
    wake = scheduler_->workersToWake();
  }
  scheduler_->wakeWorkers(wake);
  return std::make_unique<AheadStream>(scheduler_, std::move(node));
}

std::unique_ptr<os::DirectoryStream> ReadAhead::resume(std::unique_ptr<os::DirectoryStream> stream) {
  if (!scheduler_->mode.readsAheadNow() || dynamic_cast<AheadStream*>(stream.get()))
    return stream;
  // Its entries so far were given to the walk, and the walk stood in none
  // of their directories now: the workers read on from where it is.
  return readAheadFrom(std::move(stream));
}

std::unique_ptr<os::DirectoryStream> ReadAhead::openSubdirectory(os::DirectoryStream& parent,
                                                                 std::string_view name, int& error) {
  scheduler_->countEntered();
  auto* ahead = dynamic_cast<AheadStream*>(&parent);
  if (!ahead) return enterBelowOwn(parent, name, error);
  NodePtr node = ahead->takeChild(name);
  if (node) return enterReadAhead(std::move(node), error);
  if (!ahead->walked()) {
    error = ENOENT;
    return nullptr;
  }
  return enterBelowWalked(*ahead, name, error);
}

std::unique_ptr<os::DirectoryStream> ReadAhead::enterBelowOwn(os::DirectoryStream& parent,
                                                              std::string_view name, int& error) {
  if (scheduler_->nextSlow && scheduler_->mode.readsAheadNow()) return enterThroughWorkers(nullptr, name, error);
  auto stream = scheduler_->openByWalk(parent, name, error);
  if (!stream) return nullptr;
  if (!scheduler_->mode.readsAheadNow()) return stream;
  return readAheadFrom(std::move(stream));
}

std::unique_ptr<os::DirectoryStream> ReadAhead::enterBelowWalked(AheadStream& from, std::string_view name,
                                                                 int& error) {
  if (scheduler_->nextSlow && scheduler_->mode.readsAheadNow())
    return enterThroughWorkers(from.node(), name, error);
  // Below a directory the walk reads itself, it opens itself.
  auto stream = scheduler_->openByWalk(*from.node()->stream, name, error);
  if (!stream) return nullptr;
  NodePtr node = std::make_shared<Node>();
  // After every directory opened below it so far, and before every
  // entry a worker may list of it later (handToWorkers).
  node->index = from.node()->nextIndex++;
  node->parent = from.node();
  node->depth = from.node()->depth + 1;
  node->entered = true;
  node->stream = std::move(stream);
  // While the switch is off (the walk reads alone) nothing here is
  // shared: no lock. Should it turn on meanwhile, the first
  // next() hands the directory to the workers (AheadStream::nextWalked).
  if (scheduler_->mode.readsAheadNow()) {
    bool readAhead = false;
    int wake = 0;
    {
      // Exactly, under the mutex: a worker may be ending it (no
      // descriptor or memory left).
      std::lock_guard lock(scheduler_->mutex);
      readAhead = scheduler_->mode.readsAhead();
      if (readAhead) scheduler_->enqueue(node);  // read ahead from this directory on
      wake = scheduler_->workersToWake();
    }
    if (readAhead) {
      scheduler_->wakeWorkers(wake);
      return std::make_unique<AheadStream>(scheduler_, std::move(node));
    }
  }
  node->state = Node::State::Walked;
  return std::make_unique<AheadStream>(scheduler_, std::move(node), true);
}

std::unique_ptr<os::DirectoryStream> ReadAhead::enterReadAhead(NodePtr node, int& error) {
  // Dropped with everything below it when it goes, whatever ends here.
  auto stream = std::make_unique<AheadStream>(scheduler_, node);
  bool failed = false;
  bool openHere = false;
  std::exception_ptr failure;
  int wake = 0;
  {
    std::unique_lock lock(scheduler_->mutex);
    scheduler_->change(*node, [](Node& n) { n.entered = true; });
    if (scheduler_->nextSlow) {
      node->slow = true;
      node->path = scheduler_->nextPath;
    }
    const int waited = scheduler_->waitFor(lock, node, true);
    if (waited != 0) {
      // Given up; dropped with `stream`.
      failed = true;
      error = waited;
    } else if (node->state == Node::State::Failed) {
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
    wake = scheduler_->workersToWake();  // one fewer ahead of the walk
  }
  scheduler_->wakeWorkers(wake);
  if (failure) std::rethrow_exception(failure);
  if (failed) return nullptr;
  error = 0;
  if (openHere) {
    node->stream = scheduler_->openBelow(*node, Scheduler::parentStreamOf(*node), error, false);
    if (!node->stream) return nullptr;
  }
  return stream;
}

std::unique_ptr<os::DirectoryStream> ReadAhead::enterThroughWorkers(NodePtr parent, std::string_view name,
                                                                    int& error) {
  auto node = std::make_shared<Node>();
  if (parent) {
    // As enterBelowWalked numbers it: after what the walk read of the
    // parent by itself.
    node->index = parent->nextIndex++;
    node->depth = parent->depth + 1;
    node->name = std::string(name);
    node->parent = std::move(parent);
  } else {
    node->startPath = scheduler_->nextPath;
  }
  int wake = 0;
  {
    std::lock_guard lock(scheduler_->mutex);
    if (!node->parent) node->index = scheduler_->starts++;
    scheduler_->enqueue(node);
    wake = scheduler_->workersToWake();
  }
  scheduler_->wakeWorkers(wake);
  return enterReadAhead(std::move(node), error);
}

void ReadAhead::setWaiting(ReadAheadWaiting waiting) {
  std::lock_guard lock(scheduler_->mutex);
  scheduler_->waiting = std::move(waiting);
}

void ReadAhead::enteringNext(std::string_view fullPath, bool slowToList) {
  scheduler_->nextSlow = slowToList;
  if (slowToList)
    scheduler_->nextPath.assign(fullPath);
  else
    scheduler_->nextPath.clear();
}

bool ReadAhead::isDirectory(const std::string& path) { return scheduler_->fs.isDirectory(path); }

bool ReadAhead::fellBackToOneAtATime() const {
  std::lock_guard lock(scheduler_->mutex);
  return scheduler_->mode.ended();
}

int ReadAhead::workersStarted() const {
  std::lock_guard lock(scheduler_->mutex);
  return scheduler_->workers;
}

int ReadAhead::setWorkers(int workers) {
  {
    std::lock_guard lock(scheduler_->mutex);
    scheduler_->setActive(workers);
  }
  return scheduler_->startWorkers();
}

void ReadAhead::setReadingAhead(bool on) { setWorkers(on ? scheduler_->limits.workers : 0); }

bool ReadAhead::readingAhead() const {
  std::lock_guard lock(scheduler_->mutex);
  return scheduler_->mode.readsAhead();
}

std::vector<ReadAhead::SwitchPoint> ReadAhead::switches() const {
  std::lock_guard lock(scheduler_->mutex);
  return scheduler_->switchLog;
}

bool ReadAhead::workersIdle() const {
  std::lock_guard lock(scheduler_->mutex);
  // A worker woken for work still counts as idle until it takes it. None
  // is woken while the directories ahead are within a quarter of their
  // bound (workersToWake).
  return scheduler_->idle == scheduler_->workers && scheduler_->workersToWake() == 0;
}

}  // namespace spanwick
