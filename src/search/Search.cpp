#include "search/Search.h"

#include <chrono>
#include <string>

#include "platform/os/Process.h"

namespace spanwick {

ReadAheadGovernorSettings measuredGovernor() {
  ReadAheadGovernorSettings settings;
  settings.maxWorkers = readAheadWorkersFor(os::usableProcessors());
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

// The walk's observer, passed through, and the walk's progress told to the
// governor: its entries at every pump, its directories as it enters them.
// What the governor decides is applied there, on the walk's thread, from
// the directory it is about to open.
class Governed final : public WalkObserver {
 public:
  Governed(WalkObserver& observer, ReadAhead& ahead, ReadAheadGovernor& governor,
           const std::function<std::int64_t()>& clock)
      : observer_(observer), ahead_(ahead), governor_(governor), clock_(clock) {}

  void pump() override {
    ++entries_;
    observer_.pump();
  }
  void enteringDirectory(std::string_view fullPath) override {
    ++directories_;
    const std::int64_t now = clock_ ? clock_() : steadyNs();
    const bool changed = governor_.progress(now, entries_, directories_);
    if (directories_ >= kReadAloneFirst && (changed || directories_ == kReadAloneFirst)) {
      const int asked = governor_.workers();
      const int started = ahead_.setWorkers(asked);
      if (started < asked) governor_.workersLimited(started);
    }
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

 private:
  WalkObserver& observer_;
  ReadAhead& ahead_;
  ReadAheadGovernor& governor_;
  const std::function<std::int64_t()>& clock_;
  std::uint64_t entries_ = 0;
  std::uint64_t directories_ = 0;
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
  const bool always = options.readAhead == Mode::Always || fs.isSlowToList(start);
  if (!always && options.readAhead == Mode::WhereSlowToList) {
    walkTree(fs, root, observer, options.mounts);
    return;
  }
  if (always) {
    ReadAhead ahead(fs, options.shareLimits);
    if (options.started) options.started(ahead);
    walkTree(ahead, root, observer, options.mounts);
    if (options.finished) options.finished(ahead);
    return;
  }
  ReadAheadGovernorSettings settings = options.governor;
  // A spinning disk may lose from reads scattered over the tree: the walk
  // measures itself reading alone first. Only a hint: a virtual disk says
  // it spins whatever lies behind it, and the measurements tell.
  settings.seekHint = settings.seekHint || fs.seeksAreSlow(start);
  ReadAheadGovernor governor(settings);
  ReadAheadLimits limits = options.localLimits;
  limits.workers = settings.maxWorkers;
  ReadAhead ahead(fs, limits, {}, 0);
  if (options.started) options.started(ahead);
  Governed governed(observer, ahead, governor, options.clock);
  walkTree(ahead, root, governed, options.mounts);
  if (options.finished) options.finished(ahead);
}

}  // namespace spanwick
