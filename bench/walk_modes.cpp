// The walk alone (no window) over a real tree, read one directory at a
// time, read ahead from the start, and as the governor decides: the time
// of each, and where the governor changed the workers (WORKERS@DIRECTORIES).
//
//   walk_modes ROOT [ROUNDS] [cold]
//
// The three alternate within each round; `cold` drops the page cache before
// every walk (as root: sync; echo 3 > /proc/sys/vm/drop_caches) and times
// `find ROOT/ -printf ''` too. Prints the median of the rounds, each against
// one directory at a time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/Search.h"
#include "search/readahead/ReadAhead.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace spanwick;

class Counter final : public WalkObserver {
 public:
  void pump() override { ++entries; }
  bool cancelRequested() override { return false; }
  void cancelSeen() override {}
  std::int64_t threshold() override { return 255; }
  void enteringDirectory(std::string_view) override {}
  void report(std::string_view, std::uint64_t, std::string_view, std::int64_t) override { ++rows; }
  void enumerationClosed() override {}
  void directoryNotRead(std::string_view) override {}
  void mountNotEntered(std::string_view, spanwick::NotEntered) override {}
  long entries = 0;
  long rows = 0;
};

void dropCaches() {
  if (std::system("sync; echo 3 > /proc/sys/vm/drop_caches") != 0) std::fprintf(stderr, "cannot drop caches\n");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: walk_modes ROOT [ROUNDS] [cold]\n");
    return 2;
  }
  const std::string root = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const bool cold = argc > 3 && std::string(argv[3]) == "cold";
  using Mode = SearchOptions::ReadAheadMode;
  struct Way {
    const char* name;
    Mode mode;
    std::vector<double> seconds;
    std::string switches;
    long entries = 0;
  };
  std::vector<Way> ways = {{"one at a time", Mode::Never, {}, {}}, {"read ahead (forced)", Mode::Always, {}, {}},
                           {"as the governor decides", Mode::Measured, {}, {}}};
  // WALK_MODES_ONLY=one,forced,measured keeps only those ways (profiling).
  if (const char* only = std::getenv("WALK_MODES_ONLY")) {
    const std::string keep = only;
    const char* keys[] = {"one", "forced", "measured"};
    std::vector<Way> kept;
    for (std::size_t k = 0; k < ways.size(); ++k)
      if (keep.find(keys[k]) != std::string::npos) kept.push_back(ways[k]);
    ways = kept;
  }
  std::vector<double> find;
  for (int r = 0; r < rounds; ++r) {
    if (cold) {
      dropCaches();
      const auto start = Clock::now();
      if (std::system(("find '" + root + "/' -printf '' 2>/dev/null").c_str()) != 0) {
      }
      find.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    for (std::size_t k = 0; k < ways.size(); ++k) {
      Way& way = ways[(k + static_cast<std::size_t>(r)) % ways.size()];
      if (cold) dropCaches();
      SearchOptions options;
      options.readAhead = way.mode;
      if (const char* w = std::getenv("WALK_MODES_WORKERS")) options.shareLimits.workers = std::atoi(w);
      std::string log;
      options.finished = [&](ReadAhead& ahead) {
        for (const auto& s : ahead.switches())
          log += " " + std::to_string(s.workers) + "@" + std::to_string(s.directories);
        if (log.empty() && ahead.readingAhead()) log = " on from the start";
      };
      Counter counter;
      const auto start = Clock::now();
      searchTree(os::localFileSystem(), root, counter, options);
      way.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      ReadAhead::finishStoppedWorkers();
      way.entries = counter.entries;
      if (r == 0 || !log.empty()) way.switches = log.empty() ? " (never changed)" : log;
    }
  }
  const double base = median(ways[0].seconds);
  std::printf("%s, %s, median of %d rounds\n", root.c_str(), cold ? "cold (caches dropped before each walk)" : "warm",
              rounds);
  std::printf("| walk | median s | x one at a time | entries | workers (WORKERS@DIRECTORIES, when they changed) |\n");
  std::printf("|---|---|---|---|---|\n");
  if (cold) std::printf("| find -printf '' | %.3f | %.2f | | |\n", median(find), median(find) / base);
  for (const Way& w : ways)
    std::printf("| %s | %.3f | %.3f | %ld |%s |\n", w.name, median(w.seconds), median(w.seconds) / base, w.entries,
                w.mode == Mode::Measured ? w.switches.c_str() : "");
}
