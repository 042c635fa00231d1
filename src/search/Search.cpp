#include "search/Search.h"

#include <string>

namespace spanwick {

ReadAheadSwitch measuredSwitch() {
  ReadAheadSwitch switching;
  switching.measured = true;
  switching.slowNs = 40'000;
  switching.fastNs = 15'000;
  switching.window = 32;
  switching.slowWindow = 256;
  switching.paceWindow = 128;
  switching.gain = 1.0;
  switching.seekWorkers = 2;
  switching.seekDirectories = 4;
  return switching;
}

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
  const ReadAheadLimits limits = always ? options.shareLimits : options.localLimits;
  ReadAheadSwitch switching = options.switching;
  switching.measured = !always;
  // A spinning disk loses from reads scattered over the tree: at first
  // only the next few directories, in the walk's order.
  switching.seeksAreSlow = !always && fs.seeksAreSlow(start);
  ReadAhead ahead(fs, limits, {}, switching);
  if (options.started) options.started(ahead);
  walkTree(ahead, root, observer, options.mounts);
  if (options.finished) options.finished(ahead);
}

}  // namespace spanwick
