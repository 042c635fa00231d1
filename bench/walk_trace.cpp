// One walk alone (no window) over a real tree, with its pace recorded as it
// goes: for choosing how long a stretch of the walk must be for its pace to
// mean something, and how much reading ahead gains along the way.
//
//   walk_trace ROOT one|forced|measured [WORKERS] [TRACE_FILE]
//
// `forced` reads ahead from the start with WORKERS threads (default 16),
// `measured` as the walk decides by default. Prints "seconds=S entries=N
// directories=N cpu=S switches=..." on one line; with TRACE_FILE, writes one
// line per directory entered: nanoseconds since the start, entries pumped
// so far. The driver (bench/run_walk_rule_bench.py) drops the caches before
// a cold walk.

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/DirectoryWalk.h"
#include "search/Search.h"
#include "search/readahead/ReadAhead.h"

namespace {

using namespace spanwick;

std::int64_t nowNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class Tracer final : public WalkObserver {
 public:
  explicit Tracer(std::int64_t start) : start_(start) { marks.reserve(1 << 18); }
  void pump() override { ++entries; }
  bool cancelRequested() override { return false; }
  void cancelSeen() override {}
  std::int64_t threshold() override { return 255; }
  void enteringDirectory(std::string_view) override {
    marks.push_back({nowNs(CLOCK_MONOTONIC) - start_, entries});
  }
  void report(std::string_view, std::uint64_t, std::string_view, std::int64_t) override {}
  void enumerationClosed() override {}
  void directoryNotRead(std::string_view) override {}
  void mountNotEntered(std::string_view, NotEntered) override {}

  struct Mark {
    std::int64_t ns;
    long entries;
  };
  std::vector<Mark> marks;
  long entries = 0;

 private:
  std::int64_t start_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: walk_trace ROOT one|forced|measured [WORKERS] [TRACE_FILE]\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string mode = argv[2];
  using Mode = SearchOptions::ReadAheadMode;
  SearchOptions options;
  if (mode == "one") {
    options.readAhead = Mode::Never;
  } else if (mode == "forced") {
    options.readAhead = Mode::Always;
  } else if (mode == "measured") {
    options.readAhead = Mode::Measured;
  } else {
    std::fprintf(stderr, "walk_trace: unknown mode %s\n", mode.c_str());
    return 2;
  }
  if (argc > 3) options.shareLimits.workers = std::atoi(argv[3]);
  std::string switches;
  int workers = 0;
  options.finished = [&](ReadAhead& ahead) {
    for (const auto& s : ahead.switches())
      switches += std::to_string(s.workers) + "@" + std::to_string(s.directories) + ",";
    workers = ahead.workersStarted();
  };
  const std::int64_t start = nowNs(CLOCK_MONOTONIC);
  const std::int64_t cpuStart = nowNs(CLOCK_PROCESS_CPUTIME_ID);
  Tracer tracer(start);
  searchTree(os::localFileSystem(), root, tracer, options);
  const std::int64_t wall = nowNs(CLOCK_MONOTONIC) - start;
  const std::int64_t cpu = nowNs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
  ReadAhead::finishStoppedWorkers();
  std::printf("seconds=%.4f entries=%ld directories=%zu cpu=%.4f workers=%d switches=%s\n", wall * 1e-9,
              tracer.entries, tracer.marks.size(), cpu * 1e-9, workers, switches.empty() ? "-" : switches.c_str());
  if (argc > 4) {
    FILE* out = std::fopen(argv[4], "w");
    if (!out) {
      std::perror(argv[4]);
      return 1;
    }
    for (const auto& m : tracer.marks) std::fprintf(out, "%lld %ld\n", static_cast<long long>(m.ns), m.entries);
    std::fprintf(out, "%lld %ld\n", static_cast<long long>(wall), tracer.entries);
    std::fclose(out);
  }
  return 0;
}
