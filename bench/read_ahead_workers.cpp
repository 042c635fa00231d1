// The walk alone (no window) over a tree, reading ahead with each number of
// workers given, in interleaved rounds: to choose the number of workers.
//
//   read_ahead_workers ROOT ROUNDS WORKERS...
//
// Prints, per number of workers, the median wall time and the process's CPU
// time of one walk.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/Search.h"
#include "search/readahead/ReadAhead.h"

namespace {

class Count final : public spanwick::WalkObserver {
 public:
  long entries = 0;
  void pump() override { ++entries; }
  bool cancelRequested() override { return false; }
  void cancelSeen() override {}
  std::int64_t threshold() override { return 255; }
  void enteringDirectory(std::string_view) override {}
  void report(std::string_view, std::uint64_t, std::string_view, std::int64_t) override {}
  void enumerationClosed() override {}
  void directoryNotRead(std::string_view) override {}
  void mountNotEntered(std::string_view, spanwick::NotEntered) override {}
};

double now(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: read_ahead_workers ROOT ROUNDS WORKERS...\n");
    return 2;
  }
  const std::string root = argv[1];
  const int rounds = std::atoi(argv[2]);
  std::map<int, std::vector<double>> wall, cpu;
  long entries = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int i = 3; i < argc; ++i) {
      const int workers = std::atoi(argv[i]);
      Count count;
      const double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_PROCESS_CPUTIME_ID);
      {
        spanwick::ReadAheadLimits limits = spanwick::kShareLimits;
        limits.workers = workers;
        spanwick::ReadAhead ahead(spanwick::os::localFileSystem(), limits);
        spanwick::walkTree(ahead, root, count);
      }
      wall[workers].push_back(now(CLOCK_MONOTONIC) - w0);
      cpu[workers].push_back(now(CLOCK_PROCESS_CPUTIME_ID) - c0);
      entries = count.entries;
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (const auto& [workers, times] : wall)
    std::printf("workers=%d entries=%ld seconds=%.3f cpu_seconds=%.3f\n", workers, entries,
                median(times), median(cpu[workers]));
  return 0;
}
