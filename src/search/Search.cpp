#include "search/Search.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/Process.h"

namespace spanwick {

ReadAheadGovernorSettings measuredGovernor() {
  ReadAheadGovernorSettings settings;
  settings.maxWorkers = readAheadWorkersFor(os::usableProcessors());
  return settings;
}

ReadAheadGovernorSettings shareGovernor() {
  ReadAheadGovernorSettings settings;
  settings.minWorkers = kShareLimits.workers;
  settings.maxWorkers = kMostShareWorkers;
  // A share's directories come at a round trip's pace, each worker's one
  // round trip: a stretch holds 2 of them for every worker and settles
  // over 1 (16 workers: 32 and 64 directories; 64: 64 and 128), and lasts
  // at least 20 ms, so that a few workers are judged in as many round
  // trips as many are, and a share of a few thousand folders is judged in
  // its first few hundred (at 20 ms, 16 workers take 0.4 s for 128
  // folders: bench/README.md).
  settings.settleDirectories = 32;
  settings.windowDirectories = 64;
  settings.settlePerWorker = 1;
  settings.windowPerWorker = 2;
  settings.windowNs = 20'000'000;
  // Where the tree narrows (a deep chain of single folders) any number of
  // workers goes at the pace of its round trips: a slower stretch there is
  // the tree's, not the workers'. So fewer are tried only from time to
  // time, never because one stretch went slower, and kept only where they
  // go about as fast (a stretch wobbles by a few percent either way: at
  // 0.98 a server answering 8 at a time kept 64 now and then).
  settings.shift = 0;
  // But a try of fewer that plainly goes slower is left after half its
  // stretch, as anywhere: it costs the walk and saves the machine nothing.
  settings.leaveTry = 0.75;
  settings.keep = 0.95;
  // Each try of fewer costs the walk what it is slower by; on a share of
  // 2,000 folders two tries cost more than the threads they spared.
  settings.rejudgeWindows = 16;
  settings.maxRejudgeWindows = 32;
  // More in flight costs the machine next to nothing (threads that wait):
  // a climb is kept where it gains at all.
  settings.gain = 1.03;
  return settings;
}

namespace {

std::int64_t steadyNs() {
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// A search reads its first directories alone whatever the governor starts
// with: a small folder, most of what the window is asked to search, starts
// no thread. The governor's first stretch is judged well after it (its
// settleDirectories).
constexpr std::uint64_t kReadAloneFirst = 32;

// `path` is `dir` or lies below it.
bool isWithin(std::string_view path, std::string_view dir) {
  return path.starts_with(dir) &&
         (path.size() == dir.size() || dir.ends_with(os::kPathSeparator) || path[dir.size()] == os::kPathSeparator);
}

// Which of the two kinds of file system the walk stands on, by the mount
// points of file systems slow to list it has entered: told by the path of
// every directory it is about to enter (the walk goes depth first, so a
// path outside the last mount entered has left it).
class FileSystemTrail {
 public:
  FileSystemTrail(bool startSlow, std::vector<std::string> slowMounts)
      : startSlow_(startSlow), slowMounts_(std::move(slowMounts)) {}

  bool slowAt(std::string_view path) {
    if (startSlow_) return true;
    while (!entered_.empty() && !isWithin(path, entered_.back())) entered_.pop_back();
    if (std::find(slowMounts_.begin(), slowMounts_.end(), path) != slowMounts_.end())
      entered_.emplace_back(path);
    return !entered_.empty();
  }

 private:
  const bool startSlow_;
  const std::vector<std::string> slowMounts_;
  std::vector<std::string> entered_;
};

// How many workers read where the walk stands: on each kind of file system
// its own rule, with its own governor where it has one. A governor is told
// only of the walk's progress on its own kind, on a clock that stops while
// the walk is on the other, so that it takes up again where it was.
struct Rule {
  std::optional<ReadAheadGovernor> governor;
  int fixedWorkers = 0;          // without a governor
  std::uint64_t aloneFirst = 0;  // directories read alone before the governor is followed
  std::uint64_t entries = 0;
  std::uint64_t directories = 0;
  std::int64_t awayNs = 0;  // time spent on the other kind
  std::int64_t leftAt = 0;

  int workers() const {
    if (!governor) return fixedWorkers;
    return directories >= aloneFirst ? governor->workers() : 0;
  }
};

// The walk's observer, passed through, and the walk's progress told to the
// rules: its entries at every pump, its directories as it enters them.
// What they decide is applied there, on the walk's thread, from the
// directory it is about to open, and the read-ahead is told on which kind
// of file system that directory lies.
class PerFileSystem final : public WalkObserver {
 public:
  PerFileSystem(WalkObserver& observer, ReadAhead& ahead, FileSystemTrail& trail, Rule& local, Rule& share,
                bool startSlow, const std::function<std::int64_t()>& clock)
      : observer_(observer),
        ahead_(ahead),
        trail_(trail),
        rules_{&local, &share},
        slow_(startSlow),
        clock_(clock) {
    const std::int64_t now = this->now();
    local.leftAt = share.leftAt = now;
    asked_ = rule().workers();
  }

  int asked() const { return asked_; }

  void pump() override {
    ++rule().entries;
    observer_.pump();
  }
  void enteringDirectory(std::string_view fullPath) override {
    const bool slow = trail_.slowAt(fullPath);
    const std::int64_t now = this->now();
    if (slow != slow_) {
      rule().leftAt = now;
      slow_ = slow;
      rule().awayNs += now - rule().leftAt;
    }
    Rule& r = rule();
    ++r.directories;
    if (r.governor) r.governor->progress(now - r.awayNs, r.entries, r.directories);
    const int wanted = r.workers();
    if (wanted != asked_) {
      asked_ = wanted;
      const int started = ahead_.setWorkers(wanted);
      if (started < wanted && r.governor) r.governor->workersLimited(started);
    }
    ahead_.enteringNext(fullPath, slow);
    observer_.enteringDirectory(fullPath);
  }
  bool cancelRequested() override { return observer_.cancelRequested(); }
  void cancelSeen() override { observer_.cancelSeen(); }
  std::int64_t threshold() override { return observer_.threshold(); }
  void report(std::string_view directoryPrefix, std::uint64_t directoryKey, std::string_view name,
              std::int64_t utf16Length) override {
    observer_.report(directoryPrefix, directoryKey, name, utf16Length);
  }
  void enumerationClosed() override { observer_.enumerationClosed(); }
  void directoryNotRead(std::string_view fullPath) override { observer_.directoryNotRead(fullPath); }
  void listingBrokeOff(std::string_view fullPath, int error) override {
    observer_.listingBrokeOff(fullPath, error);
  }
  void mountNotEntered(std::string_view fullPath, NotEntered why) override {
    observer_.mountNotEntered(fullPath, why);
  }
  void directoryDidNotAnswer(std::string_view fullPath) override { observer_.directoryDidNotAnswer(fullPath); }
  bool waitingForAnswer() override { return observer_.waitingForAnswer(); }

 private:
  Rule& rule() { return *rules_[slow_ ? 1 : 0]; }
  std::int64_t now() const { return clock_ ? clock_() : steadyNs(); }

  WalkObserver& observer_;
  ReadAhead& ahead_;
  FileSystemTrail& trail_;
  Rule* rules_[2];
  bool slow_;
  int asked_ = 0;
  const std::function<std::int64_t()>& clock_;
};

}  // namespace

void searchTree(os::FileSystem& fs, std::string_view root, WalkObserver& observer,
                const SearchOptions& options) {
  using Mode = SearchOptions::ReadAheadMode;
  if (options.readAhead == Mode::Never) {
    walkTree(fs, root, observer, options.mounts);
    return;
  }
  const std::string start(root);
  const bool startSlow = fs.isSlowToList(start);
  std::vector<std::string> slowMounts;
  if (!startSlow && options.mounts == os::Mounts::All) slowMounts = fs.slowToListMountsBelow(start);
  const bool anySlow = startSlow || !slowMounts.empty();
  if (!anySlow && options.readAhead == Mode::WhereSlowToList) {
    walkTree(fs, root, observer, options.mounts);
    return;
  }

  // Elsewhere than on a file system slow to list: every worker throughout
  // (Always), none (WhereSlowToList), or the governor's (Measured).
  Rule local;
  Rule share;
  if (options.readAhead == Mode::Always) {
    local.fixedWorkers = options.shareLimits.workers;
  } else if (options.readAhead == Mode::Measured) {
    ReadAheadGovernorSettings settings = options.governor;
    // A spinning disk may lose from reads scattered over the tree: the walk
    // measures itself reading alone first. Only a hint: a virtual disk says
    // it spins whatever lies behind it, and the measurements tell.
    settings.seekHint = settings.seekHint || (!startSlow && fs.seeksAreSlow(start));
    local.governor.emplace(settings);
    local.aloneFirst = kReadAloneFirst;
  }
  if (options.readAhead == Mode::Measured && options.share.maxWorkers > 0)
    share.governor.emplace(options.share);
  else
    share.fixedWorkers = options.shareLimits.workers;

  ReadAheadLimits limits = startSlow || options.readAhead == Mode::Always ? options.shareLimits : options.localLimits;
  limits.workers = std::max(local.governor ? options.governor.maxWorkers : local.fixedWorkers,
                            anySlow ? (share.governor ? options.share.maxWorkers : share.fixedWorkers) : 0);

  FileSystemTrail trail(startSlow, std::move(slowMounts));
  // Made before the read-ahead: its first workers are the start's rule's.
  const int first = (startSlow ? share : local).workers();
  ReadAhead ahead(fs, limits, {}, first);
  PerFileSystem perFileSystem(observer, ahead, trail, local, share, startSlow, options.clock);
  ReadAheadWaiting waiting;
  waiting.whileWaiting = [&observer] { return observer.waitingForAnswer(); };
  waiting.timeoutNs = options.answerTimeoutNs;
  waiting.clock = options.clock;
  waiting.period = options.waitPeriod;
  ahead.setWaiting(std::move(waiting));
  ahead.enteringNext(start, startSlow);
  if (options.started) options.started(ahead);
  walkTree(ahead, root, perFileSystem, options.mounts);
  if (options.finished) options.finished(ahead);
}

}  // namespace spanwick
