#include "search/Search.h"

#include <string>

namespace spanwick {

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
