// The walk over a share where every directory open and every 500 entries
// of a listing cost one round trip: how long the window would stand still
// between two pumps, and how long Cancel takes to return, reading one
// directory at a time against reading ahead.
//
//   slow_share_walk [ROUND_TRIP_MS ...]
//
// The share holds one directory of 30,000 files beside a few small folders
// (none of it on disk: the round trip is a sleep). Per round trip it prints,
// for each way of reading, the longest gap between two pumps over the whole
// walk, and the longest time from the pump at which Cancel is pressed (early
// in the first small folder, in the middle of the big one, in the last one)
// to the return of the search, the read-ahead's shutdown included. Default round trips: 20 and 100 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/Search.h"
#include "search/readahead/ReadAhead.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace spanwick;

constexpr int kBigFiles = 30000;
constexpr int kEntriesPerTrip = 500;

struct Dir {
  std::vector<std::string> files;
  std::vector<std::string> dirs;  // listed after the files
};

class SlowShare final : public os::FileSystem {
 public:
  explicit SlowShare(std::chrono::milliseconds trip) : trip_(trip) {
    Dir root;
    root.dirs = {"small1", "big", "small2"};
    dirs_["/share"] = root;
    Dir small;
    for (int i = 0; i < 20; ++i) small.files.push_back("file" + std::to_string(i));
    dirs_["/share/small1"] = small;
    dirs_["/share/small2"] = small;
    Dir big;
    for (int i = 0; i < kBigFiles; ++i) big.files.push_back("a-file-of-the-big-folder-" + std::to_string(i));
    dirs_["/share/big"] = big;
  }

  std::unique_ptr<os::DirectoryStream> openDirectory(const std::string& path, int& error) override {
    std::string key = path;
    if (key.size() > 1 && key.back() == '/') key.pop_back();
    return open(key, error);
  }
  std::unique_ptr<os::DirectoryStream> openSubdirectory(os::DirectoryStream& parent, std::string_view name,
                                                        int& error) override {
    return open(static_cast<Stream&>(parent).path + "/" + std::string(name), error);
  }
  bool isDirectory(const std::string&) override { return true; }
  bool isSlowToList(const std::string&) override { return false; }

 private:
  struct Stream final : os::DirectoryStream {
    Stream(std::string p, const Dir& d, std::chrono::milliseconds t) : path(std::move(p)), dir(d), trip(t) {}
    bool next(os::DirEntry& e) override {
      const std::size_t total = dir.files.size() + dir.dirs.size();
      if (given >= total) return false;
      if (given % kEntriesPerTrip == 0) std::this_thread::sleep_for(trip);
      const bool isDir = given >= dir.files.size();
      e.name = isDir ? dir.dirs[given - dir.files.size()] : dir.files[given];
      e.isDirectory = isDir;
      e.isHidden = false;
      ++given;
      return true;
    }
    int error() const override { return 0; }
    // Entries of the round trip already made.
    bool hasBuffered() const override {
      return given % kEntriesPerTrip != 0 && given < dir.files.size() + dir.dirs.size();
    }
    std::string path;
    const Dir& dir;
    std::chrono::milliseconds trip;
    std::size_t given = 0;
  };

  std::unique_ptr<os::DirectoryStream> open(const std::string& path, int& error) {
    std::this_thread::sleep_for(trip_);
    auto it = dirs_.find(path);
    if (it == dirs_.end()) {
      error = ENOENT;
      return nullptr;
    }
    return std::make_unique<Stream>(path, it->second, trip_);
  }

  std::chrono::milliseconds trip_;
  std::map<std::string, Dir> dirs_;
};

class GapObserver final : public WalkObserver {
 public:
  // Cancel is pressed at the `cancelAt`th entry of the folder `cancelIn`.
  GapObserver(std::string cancelIn, int cancelAt) : cancelIn_(std::move(cancelIn)), cancelAt_(cancelAt) {}
  void pump() override {
    const auto now = Clock::now();
    if (pumps_ > 0) longest_ = std::max(longest_, now - last_);
    last_ = now;
    ++pumps_;
    ++entries_;
    if (inTarget_ && entries_ == cancelAt_ && !cancelled_) {
      cancelled_ = true;
      cancelAt = now;
    }
  }
  bool cancelRequested() override { return cancelled_; }
  void cancelSeen() override {}
  std::int64_t threshold() override { return 1000; }
  void enteringDirectory(std::string_view path) override {
    inTarget_ = !cancelIn_.empty() && path.ends_with(cancelIn_);
    entries_ = 0;
  }
  void report(std::string_view, std::uint64_t, std::string_view, std::int64_t) override {}
  void enumerationClosed() override { inTarget_ = false; }
  void directoryNotRead(std::string_view) override {}
  void mountNotEntered(std::string_view, spanwick::NotEntered) override {}

  Clock::duration longest() const { return longest_; }
  Clock::time_point cancelAt{};

 private:
  std::string cancelIn_;
  int cancelAt_;
  int pumps_ = 0;
  int entries_ = 0;
  bool inTarget_ = false;
  bool cancelled_ = false;
  Clock::time_point last_{};
  Clock::duration longest_{};
};

SearchOptions oneAtATime() {
  SearchOptions options;
  options.readAhead = SearchOptions::ReadAheadMode::Never;
  return options;
}
const SearchOptions kOneAtATime = oneAtATime();

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double wallMs, gapMs, cancelMs;
};

Figures run(int tripMs, bool ahead) {
  Figures f{};
  {
    SlowShare share{std::chrono::milliseconds(tripMs)};
    GapObserver whole("", 0);
    const auto start = Clock::now();
    if (ahead) {
      ReadAhead readAhead(share, kShareLimits);
      walkTree(readAhead, "/share", whole);
    } else {
      searchTree(share, "/share", whole, kOneAtATime);
    }
    f.wallMs = ms(Clock::now() - start);
    f.gapMs = ms(whole.longest());
  }
  // Cancel early in the first small folder (the big one is being read
  // ahead then), in the middle of the big one, and in the last one.
  const std::pair<const char*, int> points[] = {{"/small1", 3}, {"/big", 10000}, {"/small2", 3}};
  for (const auto& [folder, at] : points) {
    SlowShare share{std::chrono::milliseconds(tripMs)};
    GapObserver cancelled(folder, at);
    Clock::time_point returned;
    if (ahead) {
      {
        ReadAhead readAhead(share, kShareLimits);
        walkTree(readAhead, "/share", cancelled);
      }
      returned = Clock::now();
      ReadAhead::finishStoppedWorkers();
    } else {
      searchTree(share, "/share", cancelled, kOneAtATime);
      returned = Clock::now();
    }
    f.cancelMs = std::max(f.cancelMs, ms(returned - cancelled.cancelAt));
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> trips;
  for (int i = 1; i < argc; ++i) trips.push_back(std::atoi(argv[i]));
  if (trips.empty()) trips = {20, 100};
  std::printf("share: one folder of %d files and two small ones; a round trip per open and per %d entries\n",
              kBigFiles, kEntriesPerTrip);
  std::printf("| round trip | walk            | whole walk s | longest gap between pumps ms | Cancel returns after ms |\n");
  std::printf("|------------|-----------------|--------------|------------------------------|-------------------------|\n");
  for (int trip : trips)
    for (bool ahead : {false, true}) {
      const Figures f = run(trip, ahead);
      std::printf("| %4d ms    | %-15s | %12.2f | %28.1f | %23.1f |\n", trip, ahead ? "read ahead" : "one at a time",
                  f.wallMs / 1000, f.gapMs, f.cancelMs);
      std::fflush(stdout);
    }
}
