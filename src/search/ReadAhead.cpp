#include "search/ReadAhead.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace spanwick {
namespace {

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

bool outOfDescriptors(int error) {
#ifdef _WIN32
  return error == 4 /* ERROR_TOO_MANY_OPEN_FILES */ || error == 1450 /* ERROR_NO_SYSTEM_RESOURCES */;
#else
  return error == EMFILE || error == ENFILE;
#endif
}

struct Node;
using NodePtr = std::shared_ptr<Node>;

struct Entry {
  std::string name;
  bool isDirectory = false;
  // For a directory the walk will enter: the directory read ahead.
  NodePtr child;
};

// A directory the walk will enter or stands in. A child keeps its parent
// alive, and with it the parent's stream, which the child was opened below
// and which the file system may still use for it (declared first, so
// released last).
struct Node {
  enum class State { Queued, Reading, Listed, Failed };

  NodePtr parent;
  std::string name;         // in the parent
  std::size_t depth = 0;
  std::uint64_t index = 0;  // among the parent's entries; for a start, its serial
  std::size_t slot = 0;     // where the parent's current part holds it
  std::unique_ptr<os::DirectoryStream> stream;

  // Under the mutex of Shared:
  State state = State::Queued;
  bool counted = false;  // among the directories ahead of the walk
  bool taken = false;    // entered by the walk
  bool dropped = false;  // the walk will never enter it
  bool complete = false;
  int error = 0;
  std::size_t bytes = 0;
  std::vector<Entry> entries;  // the part the walk reads; only it reads them once taken

  // Only the thread reading the node's next part uses it.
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

// What one read of a directory gave: its stream when it was opened now,
// and the next part of its listing.
struct Part {
  std::unique_ptr<os::DirectoryStream> opened;
  int openError = 0;
  std::vector<Entry> entries;
  std::size_t bytes = 0;
  bool complete = false;
  int error = 0;
};

}  // namespace

struct ReadAhead::Shared {
  Shared(os::FileSystem& fileSystem, const ReadAheadLimits& limits)
      : fs(fileSystem), limits(limits) {}

  os::FileSystem& fs;
  const ReadAheadLimits limits;

  std::mutex mutex;
  std::condition_variable work;  // workers wait for a directory to read
  std::condition_variable done;  // the walk waits for a directory read
  std::set<NodePtr, WalkedBefore> queue;
  Node* wanted = nullptr;  // what the walk waits for
  std::size_t ahead = 0;
  std::size_t bytes = 0;
  int busy = 0;            // reads under way
  bool stopping = false;
  bool oneAtATime = false;  // descriptors ran out: the walk reads what is left
  std::uint64_t starts = 0;
  std::vector<std::thread> workers;

  // Opens `node` below its parent unless it is open, then reads its next
  // part. Called without the mutex by the one thread reading the node;
  // `parentStream` was taken under the mutex.
  Part read(const NodePtr& self, os::DirectoryStream* parentStream, bool byWorker) {
    Node& node = *self;
    Part part;
    os::DirectoryStream* stream = node.stream.get();
    if (!stream) {
      // A worker never makes room by closing directories other threads may
      // be using; the walk alone may, once the workers have stopped.
      part.opened = byWorker ? fs.openSubdirectoryInPlace(*parentStream, node.name, part.openError)
                             : fs.openSubdirectory(*parentStream, node.name, part.openError);
      if (!part.opened) {
        if (part.openError == 0) part.openError = ENOENT;
        return part;
      }
      stream = part.opened.get();
    }
    os::DirEntry e;
    while (part.bytes < limits.partBytes) {
      if (!stream->next(e)) {
        part.complete = true;
        part.error = stream->error();
        break;
      }
      if (e.isHidden) continue;  // nothing below it is ever opened
      Entry entry{std::string(e.name), e.isDirectory, nullptr};
      const std::uint64_t index = node.nextIndex++;
      part.bytes += sizeof(Entry) + e.name.size();
      if (e.isDirectory && !isDotName(e.name)) {
        auto child = std::make_shared<Node>();
        child->parent = self;
        child->name = entry.name;
        child->depth = node.depth + 1;
        child->index = index;
        child->slot = part.entries.size();
        entry.child = std::move(child);
        part.bytes += sizeof(Node) + e.name.size();
      }
      part.entries.push_back(std::move(entry));
    }
    return part;
  }

  // Takes what one read gave; under the mutex. What is to be destroyed
  // goes to `trash`, destroyed after the mutex is let go.
  void store(const NodePtr& node, Part& part, bool byWorker, std::vector<Entry>& trash) {
    --busy;
    if (!part.opened && !node->stream) {
      if (byWorker && outOfDescriptors(part.openError)) {
        // Left to the walk, which opens one directory at a time from now
        // on, so that ancestors may be closed and reopened below it.
        oneAtATime = true;
        uncount(*node);
        node->state = Node::State::Queued;
        if (!node->dropped) queue.insert(node);
        return;
      }
      node->state = Node::State::Failed;
      node->error = part.openError;
      return;
    }
    if (part.opened) node->stream = std::move(part.opened);
    if (node->dropped) {
      for (Entry& e : part.entries) trash.push_back(std::move(e));
      node->state = Node::State::Listed;
      return;
    }
    for (Entry& e : node->entries) trash.push_back(std::move(e));
    node->entries = std::move(part.entries);
    bytes = bytes - node->bytes + part.bytes;
    node->bytes = part.bytes;
    node->complete = part.complete;
    node->error = part.error;
    node->state = Node::State::Listed;
    for (const Entry& e : node->entries)
      if (e.child) queue.insert(e.child);
  }

  void uncount(Node& node) {
    if (node.counted) {
      node.counted = false;
      --ahead;
    }
  }

  // Whether a worker may start a read now; under the mutex.
  bool canStart() const {
    if (stopping) return true;
    if (oneAtATime || queue.empty()) return false;
    if (wanted && wanted->state == Node::State::Queued) return true;
    return ahead < limits.directories && bytes < limits.bytes;
  }

  NodePtr takeNext() {
    auto it = queue.begin();
    if (wanted && wanted->state == Node::State::Queued) {
      for (auto i = queue.begin(); i != queue.end(); ++i)
        if (i->get() == wanted) {
          it = i;
          break;
        }
    }
    NodePtr node = *it;
    queue.erase(it);
    node->state = Node::State::Reading;
    ++busy;
    if (!node->taken && !node->counted) {
      node->counted = true;
      ++ahead;
    }
    return node;
  }

  void workerLoop() {
    for (;;) {
      NodePtr node;
      os::DirectoryStream* parentStream = nullptr;
      {
        std::unique_lock lock(mutex);
        work.wait(lock, [this] { return canStart(); });
        if (stopping) return;
        node = takeNext();
        if (node->parent) parentStream = node->parent->stream.get();
      }
      Part part = read(node, parentStream, true);
      std::vector<Entry> trash;
      {
        std::lock_guard lock(mutex);
        store(node, part, true, trash);
      }
      done.notify_all();
      work.notify_all();
    }
  }

  // Waits until `node` is read, reading it here once the workers have
  // stopped; under the mutex, held by `lock`.
  void waitFor(std::unique_lock<std::mutex>& lock, const NodePtr& node) {
    wanted = node.get();
    work.notify_all();
    for (;;) {
      if (node->state == Node::State::Listed || node->state == Node::State::Failed) break;
      if (oneAtATime && node->state == Node::State::Queued && busy == 0) {
        queue.erase(node);
        node->state = Node::State::Reading;
        ++busy;
        os::DirectoryStream* parentStream = node->parent ? node->parent->stream.get() : nullptr;
        lock.unlock();
        Part part = read(node, parentStream, false);
        std::vector<Entry> trash;
        lock.lock();
        store(node, part, false, trash);
        lock.unlock();
        trash.clear();
        lock.lock();
        continue;
      }
      done.wait(lock);
    }
    wanted = nullptr;
  }

  // The walk enters `node`: false when it cannot be listed.
  bool enter(const NodePtr& node, int& error) {
    std::unique_lock lock(mutex);
    node->taken = true;
    uncount(*node);
    waitFor(lock, node);
    if (node->state == Node::State::Failed) {
      error = node->error;
      return false;
    }
    error = 0;
    return true;
  }

  // The walk is at the end of `node`'s part: reads the next one. False at
  // the end of the listing.
  bool more(const NodePtr& node) {
    std::vector<Entry> trash;
    std::unique_lock lock(mutex);
    if (node->complete) return false;
    for (Entry& e : node->entries) trash.push_back(std::move(e));
    node->entries.clear();
    bytes -= node->bytes;
    node->bytes = 0;
    node->state = Node::State::Queued;
    queue.insert(node);
    waitFor(lock, node);
    lock.unlock();
    return true;
  }

  // The walk closed `node` (or could not list it): everything below it
  // that it did not enter is dropped.
  void release(const NodePtr& node) {
    std::vector<Entry> trash;
    NodePtr self;
    {
      std::lock_guard lock(mutex);
      std::vector<Node*> below;
      for (const Entry& e : node->entries)
        if (e.child && !e.child->taken) below.push_back(e.child.get());
      while (!below.empty()) {
        Node* x = below.back();
        below.pop_back();
        x->dropped = true;
        if (x->state == Node::State::Queued) eraseQueued(x);
        uncount(*x);
        bytes -= x->bytes;
        x->bytes = 0;
        for (Entry& e : x->entries) {
          if (e.child) below.push_back(e.child.get());
          trash.push_back(std::move(e));
        }
        x->entries.clear();
      }
      node->dropped = true;
      bytes -= node->bytes;
      node->bytes = 0;
      for (Entry& e : node->entries) trash.push_back(std::move(e));
      node->entries.clear();
      if (Node* parent = node->parent.get()) {
        if (node->slot < parent->entries.size() && parent->entries[node->slot].child == node)
          self = std::move(parent->entries[node->slot].child);
      }
    }
    // The streams close here, outside the mutex, deepest first.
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
  AheadStream(std::shared_ptr<ReadAhead::Shared> shared, NodePtr node)
      : shared_(std::move(shared)), node_(std::move(node)) {}
  ~AheadStream() override { shared_->release(node_); }

  bool next(os::DirEntry& entry) override {
    if (pos_ == node_->entries.size()) {
      if (!shared_->more(node_)) return false;
      pos_ = 0;
      if (node_->entries.empty()) return false;
    }
    const Entry& e = node_->entries[pos_];
    current_ = pos_++;
    entry.name = e.name;
    entry.isDirectory = e.isDirectory;
    entry.isHidden = false;
    return true;
  }

  int error() const override { return node_->error; }

  // The directory read ahead for the entry given last, when it is `name`.
  NodePtr child(std::string_view name) const {
    if (current_ >= node_->entries.size()) return nullptr;
    const Entry& e = node_->entries[current_];
    return e.name == name ? e.child : nullptr;
  }

 private:
  std::shared_ptr<ReadAhead::Shared> shared_;
  NodePtr node_;
  std::size_t pos_ = 0;
  std::size_t current_ = static_cast<std::size_t>(-1);
};

}  // namespace

ReadAhead::ReadAhead(os::FileSystem& fileSystem, ReadAheadLimits limits)
    : shared_(std::make_shared<Shared>(fileSystem, limits)) {
  // Without workers the walk reads every directory itself, as it reads
  // them once descriptors ran out.
  shared_->oneAtATime = limits.workers <= 0;
  for (int i = 0; i < limits.workers; ++i)
    shared_->workers.emplace_back([shared = shared_.get()] { shared->workerLoop(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->work.notify_all();
  for (std::thread& t : shared_->workers) t.join();
  std::set<NodePtr, WalkedBefore> queued;
  {
    std::lock_guard lock(shared_->mutex);
    queued.swap(shared_->queue);
  }
}

std::unique_ptr<os::DirectoryStream> ReadAhead::openDirectory(const std::string& path, int& error) {
  auto stream = shared_->fs.openDirectory(path, error);
  if (!stream) return nullptr;
  auto node = std::make_shared<Node>();
  node->stream = std::move(stream);
  {
    std::lock_guard lock(shared_->mutex);
    node->index = shared_->starts++;
    node->taken = true;
    node->state = Node::State::Reading;
    ++shared_->busy;
  }
  Part part = shared_->read(node, nullptr, false);
  std::vector<Entry> trash;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->store(node, part, false, trash);
  }
  shared_->work.notify_all();
  return std::make_unique<AheadStream>(shared_, std::move(node));
}

std::unique_ptr<os::DirectoryStream> ReadAhead::openSubdirectory(os::DirectoryStream& parent,
                                                                 std::string_view name,
                                                                 int& error) {
  NodePtr node = static_cast<AheadStream&>(parent).child(name);
  if (!node) {
    error = ENOENT;
    return nullptr;
  }
  if (!shared_->enter(node, error)) {
    shared_->release(node);
    return nullptr;
  }
  return std::make_unique<AheadStream>(shared_, std::move(node));
}

bool ReadAhead::isDirectory(const std::string& path) { return shared_->fs.isDirectory(path); }

bool ReadAhead::fellBackToOneAtATime() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->oneAtATime;
}

}  // namespace spanwick
