// What one directory costs to open and to list its first batch, as the walk
// measures it to decide whether to read ahead: the time from before the
// open to the return of the first next(), through the machine's own file
// system, for every directory of a tree (depth first, one at a time).
//
//   directory_cost ROOT
//
// Prints the median and the 10th, 90th and 99th percentiles in
// microseconds, and the median of every run of 32 directories (the walk's
// window) at those percentiles. Run it warm, and after
// `sync; echo 3 > /proc/sys/vm/drop_caches` for a cold cache.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"

namespace {

using Clock = std::chrono::steady_clock;
using spanwick::os::DirectoryStream;
using spanwick::os::DirEntry;

std::vector<double> costs;

void walk(spanwick::os::FileSystem& fs, DirectoryStream& dir) {
  DirEntry e;
  std::vector<std::string> subdirs;
  while (dir.next(e))
    if (e.isDirectory && !e.isHidden && e.name != "." && e.name != "..") subdirs.emplace_back(e.name);
  for (const std::string& name : subdirs) {
    const auto start = Clock::now();
    int error = 0;
    auto child = fs.openSubdirectory(dir, name, error);
    if (!child) continue;
    DirEntry first;
    const bool any = child->next(first);
    costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (any) {
      if (first.isDirectory && !first.isHidden && first.name != "." && first.name != "..") {
        // Rare: keep it simple, list it from the start again.
        int e2 = 0;
        auto again = fs.openSubdirectory(dir, name, e2);
        if (again) walk(fs, *again);
        continue;
      }
      walk(fs, *child);
    }
  }
}

double at(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * (v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: directory_cost ROOT\n");
    return 2;
  }
  auto& fs = spanwick::os::localFileSystem();
  int error = 0;
  auto root = fs.openDirectory(argv[1], error);
  if (!root) return 1;
  const auto start = Clock::now();
  walk(fs, *root);
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> windows;
  for (std::size_t i = 0; i + 32 <= costs.size(); i += 32)
    windows.push_back(at(std::vector<double>(costs.begin() + i, costs.begin() + i + 32), 0.5));
  std::printf("%zu directories in %.2f s; open + first batch, us: median %.1f, p10 %.1f, p90 %.1f, p99 %.1f\n",
              costs.size(), total, at(costs, 0.5), at(costs, 0.1), at(costs, 0.9), at(costs, 0.99));
  std::printf("medians of 32 directories, us: p1 %.1f, p10 %.1f, median %.1f, p90 %.1f, p99 %.1f\n",
              at(windows, 0.01), at(windows, 0.1), at(windows, 0.5), at(windows, 0.9), at(windows, 0.99));
}
