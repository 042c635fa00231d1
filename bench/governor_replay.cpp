// The rule that chooses how many workers read ahead (ReadAheadGovernor),
// replayed over recorded walks: walk_trace's traces of the same tree read
// with different numbers of workers (0: one at a time), lined up directory
// by directory. At each directory the replay takes the time that directory
// took in the trace of the workers the rule asks for (the nearest below
// where there is none for that number), so that the rule meets the pace,
// and the wobble, of a real walk on this machine. What a change itself
// costs in a real walk (workers starting, what was read ahead dropped) is
// not in the traces: the walk after a change is as fast as the trace.
//
//   governor_replay MAX_WORKERS [--seek] [name=value ...] WORKERS=TRACE ...
//
// name=value sets a constant (windowMs, windowDirectories, settle, weight,
// gain, keep, shift, rejudge, maxRejudge). Prints the replayed time
// against each trace's, and every change the rule made.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "search/ReadAheadGovernor.h"

namespace {

struct Mark {
  long long ns;
  long long entries;
};

std::vector<Mark> load(const char* path) {
  std::vector<Mark> marks;
  FILE* in = std::fopen(path, "r");
  if (!in) {
    std::perror(path);
    std::exit(1);
  }
  Mark m{};
  while (std::fscanf(in, "%lld %lld", &m.ns, &m.entries) == 2) marks.push_back(m);
  std::fclose(in);
  return marks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: governor_replay MAX_WORKERS [--seek] [name=value ...] WORKERS=TRACE ...\n");
    return 2;
  }
  spanwick::ReadAheadGovernorSettings s;
  s.maxWorkers = std::atoi(argv[1]);
  std::map<int, std::vector<Mark>> traces;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seek") {
      s.seekHint = true;
      continue;
    }
    const auto eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "governor_replay: %s?\n", argv[i]);
      return 2;
    }
    const std::string name = arg.substr(0, eq);
    const char* value = argv[i] + eq + 1;
    if (name == "windowMs") s.windowNs = static_cast<std::int64_t>(std::atof(value) * 1e6);
    else if (name == "windowDirectories") s.windowDirectories = std::strtoull(value, nullptr, 10);
    else if (name == "settle") s.settleDirectories = std::strtoull(value, nullptr, 10);
    else if (name == "weight") s.directoryWeight = std::atof(value);
    else if (name == "gain") s.gain = std::atof(value);
    else if (name == "keep") s.keep = std::atof(value);
    else if (name == "shift") s.shift = std::atof(value);
    else if (name == "rejudge") s.rejudgeWindows = std::atoi(value);
    else if (name == "maxRejudge") s.maxRejudgeWindows = std::atoi(value);
    else traces[std::atoi(name.c_str())] = load(value);
  }
  if (traces.empty() || !traces.count(0)) {
    std::fprintf(stderr, "governor_replay: needs a trace for 0 workers at least\n");
    return 2;
  }
  std::size_t directories = traces.begin()->second.size();
  for (const auto& [w, t] : traces) directories = std::min(directories, t.size());
  --directories;  // the last line is the end of the walk
  spanwick::ReadAheadGovernor governor(s);
  long long now = 0, entries = 0;
  std::map<int, long long> spent;
  for (std::size_t d = 0; d < directories; ++d) {
    auto it = traces.upper_bound(governor.workers());
    const std::vector<Mark>& t = std::prev(it)->second;
    const long long cost = t[d + 1].ns - t[d].ns;
    now += cost;
    spent[std::prev(it)->first] += cost;
    entries += t[d + 1].entries - t[d].entries;
    governor.progress(now, static_cast<std::uint64_t>(entries), d + 1);
  }
  std::printf("replayed: %.3f s (", now * 1e-9);
  for (const auto& [w, ns] : spent) std::printf(" %d workers %.0f%%", w, 100.0 * ns / now);
  std::printf(" )\n");
  for (const auto& [w, t] : traces)
    std::printf("  %2d workers throughout: %.3f s (replayed / it %.2f)\n", w, t[directories].ns * 1e-9,
                static_cast<double>(now) / t[directories].ns);
  std::printf("changes (s, directories, workers):");
  for (const auto& c : governor.changes()) std::printf(" %.2f/%llu/%d", c.ns * 1e-9, static_cast<unsigned long long>(c.directories), c.workers);
  std::printf("\n");
  return 0;
}
