// The renaming plan for the rows of a search: how long it takes and how much
// memory it holds, for rows as spanwick-scan lists them.
//
//   spanwick-scan -t 255 ROOT > rows.tsv
//   renaming_plan rows.tsv ROOT 255 [--as-if-under PREFIX] [--keep N] [--rounds N]
//
// The rows are read into memory first (not counted); the rows over the
// threshold (which may be higher than the listing's) take part. Each round, a
// planner takes every row (as the scan hands it rows during the walk) and
// makes the plan. Prints the rows, the steps, the paths left over, the
// median time to add the rows and to make the plan, and the memory the
// planner and the plan hold at their peak (resident growth, measured in a
// child process per round so that each starts from the same heap).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Memory.h"
#include "platform/os/NarrowText.h"
#include "search/DirectoryWalk.h"
#include "ui/RenamingPlan.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Row {
  std::string below;
  std::int64_t length;
};

struct Result {
  double addSeconds, planSeconds;
  long peakBytes;
  std::size_t over, steps, leftovers;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: renaming_plan ROWS.tsv ROOT THRESHOLD [--as-if-under PREFIX] [--keep N] [--rounds N]\n";
    return 2;
  }
  const std::string rowsFile = argv[1];
  const std::string root = spanwick::directoryPrefix(argv[2]);
  const std::int64_t threshold = std::atoll(argv[3]);
  std::string prefix;
  int keep = spanwick::ui::kDefaultKeep;
  int rounds = 5;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--as-if-under") prefix = argv[i + 1];
    else if (option == "--keep") keep = std::atoi(argv[i + 1]);
    else if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  // As spanwick-scan --as-if-under: the prefix ends in its own separator and
  // every length moves by the difference.
  std::int64_t shift = 0;
  char shown = '/';
  if (!prefix.empty()) {
    const std::size_t last = prefix.find_last_of("/\\");
    shown = last == std::string::npos ? '/' : prefix[last];
    if (prefix.back() != shown) prefix.push_back(shown);
    shift = static_cast<std::int64_t>(spanwick::os::utf16Length(prefix)) -
            static_cast<std::int64_t>(spanwick::os::utf16Length(root));
  }
  const std::string& shownRoot = prefix.empty() ? root : prefix;

  std::vector<Row> rows;
  {
    std::ifstream in(rowsFile);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      const std::size_t a = line.find('\t');
      const std::size_t b = line.find('\t', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      const std::string path = line.substr(b + 1);
      if (path.rfind(root, 0) != 0) continue;
      rows.push_back(Row{path.substr(root.size()), std::atoll(line.c_str() + a + 1) + shift});
    }
  }

  std::vector<Result> results;
  for (int round = 0; round < rounds; ++round) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      close(pipeEnds[0]);
      const long before = residentBytes();
      Result r{};
      const auto t0 = Clock::now();
      {
        spanwick::ui::RenamingPlanner planner(threshold, keep, '/', shown);
        for (const Row& row : rows) planner.add(shownRoot, row.below, row.length);
        const auto t1 = Clock::now();
        r.over = planner.rowsOver();
        planner.plan(
            [&](std::size_t, const spanwick::ui::RenamingStep&) { ++r.steps; },
            [&](const spanwick::ui::RenamingLeftover&) { ++r.leftovers; });
        const auto t2 = Clock::now();
        r.addSeconds = std::chrono::duration<double>(t1 - t0).count();
        r.planSeconds = std::chrono::duration<double>(t2 - t1).count();
      }
      r.peakBytes = peakResidentBytes() - before;
      if (write(pipeEnds[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
      _exit(0);
    }
    close(pipeEnds[1]);
    Result r{};
    const bool got = read(pipeEnds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got) return 1;
    results.push_back(r);
  }
  const auto median = [&](auto field) {
    std::vector<double> v;
    for (const Result& r : results) v.push_back(static_cast<double>(field(r)));
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const Result& any = results.front();
  const double peak = median([](const Result& r) { return r.peakBytes; });
  std::printf("rows %zu, %zu over the threshold %lld%s%s, keep %d: %zu steps, %zu left over\n", rows.size(),
              any.over, static_cast<long long>(threshold), prefix.empty() ? "" : " as if under ", prefix.c_str(),
              keep, any.steps, any.leftovers);
  std::printf("median of %d: add %.3f s, plan %.3f s, together %.3f s; peak %.0f MiB (%.0f B/row)\n", rounds,
              median([](const Result& r) { return r.addSeconds; }),
              median([](const Result& r) { return r.planSeconds; }),
              median([](const Result& r) { return r.addSeconds + r.planSeconds; }), peak / 1048576.0,
              peak / static_cast<double>(std::max<std::size_t>(any.over, 1)));
  return 0;
}
