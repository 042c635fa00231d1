#pragma once
// Directories opened and listed ahead of the walk by worker threads, for
// file systems where every open and every listing is a round trip (a
// network share, a FUSE mount), and wherever directories prove slow to
// list (ReadAheadSwitch below). The walk itself does not change: it runs
// over this file system as over any other, on its own thread and in its
// own depth-first order, and sees the same entries in the same order, each
// as the system listed it; only its waiting is shorter.
//
//     window's thread                      workers (ReadAheadLimits::workers)
//     walk: next(), openSubdirectory()     take the unread directory the walk
//       |   (never waits on a round trip     will reach first, open it below
//       |    that a worker already made)     its parent's open stream, read
//       v                                    its listing, filter applied
//     ReadAhead: listings held in memory <--------------+
//       |   in the walk's order, bounded               |
//       v                                              v
//     os::FileSystem (POSIX, Win32): the workers, and the walk for what
//       no worker can take at once (or all of it while the switch is off)
//
// Nothing hidden is ever opened (the filter drops it before it is queued);
// a directory on another file system is refused by the file system below,
// for the worker exactly as for the walk. A directory that fails to open
// gives the walk the error code the file system below gave, so that the
// walk tells a folder it could not read from one on another file system.
// An exception thrown by the file system below in a worker (opening or
// listing) reaches the walk where the walk would have met it reading one
// directory at a time: when it enters that directory, or after the
// entries listed before it.
//
// The walk never waits longer than one call into the file system below (an
// open, or one next() that is not answered from memory) and a thread's
// wake-up, as it would reading that directory itself: a worker reading the
// directory the walk waits for hands over what it has read before each
// such call, in blocks (names in one buffer, no entry copied again); a
// directory no worker has started is opened or read by the walk itself, up
// to its next such call.
//
// A directory the walk closes early (a cancel, an error passing through)
// drops everything read ahead below it. Destroying the ReadAhead does not
// wait for the workers: each stops after the call into the file system it
// is in, closes what it holds and ends; finishStoppedWorkers() (called when
// the program exits, and before the next ReadAhead starts its own) joins
// those that have ended. So no thread, descriptor or handle outlives the
// walk for longer than one call; a program exits without waiting for that
// call (finishEndedWorkers). The file system below
// must outlive the workers' last call: the machine's own does; a test's
// calls finishStoppedWorkers() before it goes.
//
// Threads that cannot be started (a process or thread limit, no memory for
// a stack) are done without; with none, the walk reads one directory at a
// time through this same class. When the process runs out of descriptors,
// or a worker finds no memory for the next entry, the workers stop for
// good and the walk opens what is left itself, one directory at a time, so
// that the file system below may close and reopen ancestors
// (PosixFileSystem.cpp) without another thread using them; and should that
// not make room, the directories read ahead give back their descriptors
// (DirectoryStream::release) before the walk gives up on an open.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os/FileSystem.h"

namespace spanwick {

struct ReadAheadLimits {
  // Threads that open and list directories: each waits for one round trip
  // at a time. Over a share with 1 ms per open and listing, 16 walked
  // fastest (bench/read_ahead_workers: 2, 4, 8, 16, 24, 32 took 15.7, 7.8,
  // 3.7, 2.8, 2.9, 3.3 s for 10,599 directories).
  int workers = 16;
  // Directories opened (or being opened) that the walk has not entered yet.
  // Each holds one descriptor or handle until the walk closes it. The
  // directories the walk stands in are read on beyond it.
  std::size_t directories = 128;
  // Bytes of listings read and not yet handed to the walk. A worker starts
  // no directory the walk has not entered while as much is held.
  std::size_t bytes = 16 * 1024 * 1024;
  // A worker reads one directory until this much of it waits for the walk;
  // it reads on when the walk has taken it.
  std::size_t partBytes = 1024 * 1024;
};

// When the workers read ahead. Reading ahead where listing is fast costs
// more than it saves (the hand-overs), so on a local disk the walk measures
// what each directory costs: from before it is opened to the end of its
// first listing call, two clock reads a directory, by whichever thread
// opens it. While the switch is off, the walk reads the file system's own
// streams, with nothing in between (openSubdirectory, resume).
// When the median of the last `slowWindow` directories is above `slowNs`,
// the workers read ahead from the next directory the walk opens; when the
// median of the last `window` falls below `fastNs`, they take no new
// directory, and the walk reads on by itself. Each time it turns off, the
// window for turning on again doubles (up to 4,096). The calls the walk's
// observer sees are the same either way.
//
// Slow is not enough: what matters is whether the walk goes faster. The
// walk's pace is the time it took to enter its last `paceWindow`
// directories, whatever it did meanwhile. On its 2 x paceWindow-th
// directory after it turned on (the first are the workers' start), its
// pace is set against its pace before: not below `gain` times it (by
// default, not faster), reading ahead gains nothing there, and it turns
// off (listing is then slow for the processor rather than for waiting:
// every disk read a costly exit of a virtual machine, say). It is judged
// once: stretches further on differ too much from the one before it (larger
// directories, fewer) for their pace to be set against it.
//
// The thresholds, from bench/directory_cost on the benchmark trees (ext4 on
// a virtio disk): warm, the medians of 32 directories lie between 6.3 and
// 8.5 us (1st to 99th percentile); from a dropped cache between 51 and 122
// us. Read ahead above 40 us, stop below 15 us: on a busy machine a warm
// walk's own medians reach 25 us and more (it waits for a processor).
//
// The window for turning on is long because a tree that is warm is seldom
// warm throughout: where the host pages out memory left idle for a minute
// or so, a walk over a tree last read minutes ago meets stretches of a few
// dozen to a few hundred directories read from the disk (50 to 100 us
// each, as cold), 300 to 2,500 disk reads over the 1M tree. Over 32
// directories such a stretch turned it on three or four times a walk, and
// each time the walk went slower than reading those directories itself
// (55 to 230 us a directory entered, until the workers' own costs turned
// it off): 1.06x one at a time. Over 256 it stays off on such a walk, or
// turns on once; a cold tree, slow throughout, still turns it on at its
// 256th directory.
struct ReadAheadSwitch {
  // False: the workers read ahead from the start and always (a share).
  bool measured = false;
  std::int64_t slowNs = 40'000;
  std::int64_t fastNs = 15'000;
  // Directories whose median turns it off.
  std::size_t window = 32;
  // Directories whose median turns it on (doubled after each turn off).
  std::size_t slowWindow = 256;
  // Directories over which the walk's pace is taken, and what its pace
  // while reading ahead must fall to, against its pace before, to stay on.
  std::size_t paceWindow = 128;
  double gain = 1.0;
  // Where the storage says it pays for every seek (a spinning disk),
  // reading ahead starts with `seekWorkers` workers and `seekDirectories`
  // directories ahead, in the walk's order: a spinning disk loses from
  // reads scattered over the tree. Then it tries reading ahead in full,
  // judged afresh, and keeps whichever made the walk faster (few ahead
  // where in full was no faster): a virtual disk says it spins whatever
  // lies behind it (on the development machine's, from a dropped cache, 2
  // workers 4 ahead slowed the walk's pace to 1.85x, 4 workers 128 ahead
  // sped it to 0.6x).
  bool seeksAreSlow = false;
  int seekWorkers = 2;
  std::size_t seekDirectories = 4;
  // Monotonic nanoseconds; the steady clock unless a test scripts it.
  // Called from the workers too.
  std::function<std::int64_t()> clock;
};

// The switch's decisions, fed one directory's cost at a time; no clock and
// no thread, so that tests drive it with scripted costs. The ReadAhead
// calls it under its mutex.
class ReadAheadRule {
 public:
  explicit ReadAheadRule(const ReadAheadSwitch& switching);
  bool on() const { return on_; }
  // Reading ahead only a few directories (ReadAheadSwitch::seeksAreSlow).
  bool fewAhead() const { return fewAhead_; }
  // Turns it (a decision, or a test); each turn starts from empty windows.
  void turn(bool on);
  // A directory opened and listed, by the walk or a worker: from before
  // its open to its first entry. True when this turned the switch.
  bool readerCost(std::int64_t ns);
  // The walk began to enter a directory at `ns`. True when this turned the
  // switch, or from few ahead to all.
  bool walkEntered(std::int64_t ns);

 private:
  // The last costs, and how many lie above and below `bound`: whether
  // the median is beyond the bound is then known without sorting.
  struct Window {
    std::vector<std::int64_t> costs;
    std::size_t next = 0;
    std::int64_t bound = 0;
    std::size_t above = 0;
    std::size_t below = 0;
    void clear(std::int64_t newBound);
    // Adds `ns`; true when a whole window of `size` is in and a quarter of
    // it is new since it was last judged.
    bool add(std::int64_t ns, std::size_t size);
    bool medianAbove() const;
    bool medianBelow() const;
  };

  ReadAheadSwitch switching_;
  bool on_ = false;
  bool fewAhead_;
  std::size_t onWindow_;  // directories whose median turns it on
  Window readers_;
  // When the walk entered its last paceWindow directories (since it last
  // turned), oldest first from `paceNext_` on once full; and its pace
  // before it turned on, 0 when turned by hand.
  std::vector<std::int64_t> entered_;
  std::size_t paceNext_ = 0;
  std::size_t enteredSinceTurn_ = 0;
  double pace() const;
  double paceBefore_ = 0;
  double fewAheadPace_ = 0;  // few ahead's pace, while in full is tried after it gained
};

class ReadAhead final : public os::FileSystem {
 public:
  // Starts one thread running `body`; throws std::system_error when it
  // cannot (std::thread's constructor). Tests supply one that refuses.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;

  ReadAhead(os::FileSystem& fileSystem, ReadAheadLimits limits = {}, const ThreadStart& start = {},
            ReadAheadSwitch switching = {});
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::unique_ptr<os::DirectoryStream> openDirectory(const std::string& path, int& error) override;
  std::unique_ptr<os::DirectoryStream> openWalkStart(const std::string& path, os::Mounts mounts,
                                                     int& error) override;
  // `parent` is a stream of this ReadAhead and `name` the entry it gave last.
  std::unique_ptr<os::DirectoryStream> openSubdirectory(os::DirectoryStream& parent,
                                                        std::string_view name,
                                                        int& error) override;
  // Once the switch is on, the rest of a directory the walk read by
  // itself while it was off is read ahead too.
  std::unique_ptr<os::DirectoryStream> resume(std::unique_ptr<os::DirectoryStream> stream) override;
  bool isDirectory(const std::string& path) override;
  // Already reading ahead: a walk over it needs no second read-ahead.
  bool isSlowToList(const std::string&) override { return false; }

  // Whether the workers stopped because descriptors ran out, or none could
  // be started.
  bool fellBackToOneAtATime() const;
  int workersStarted() const;
  // Whether every worker waits for work and none would be woken for any
  // (tests: the read-ahead has done all that its bounds allow, those
  // waiting at a large bound until a quarter of it is free again).
  bool workersIdle() const;

  // Turns reading ahead on or off from the next directory, as the
  // measurement does. From the walk's thread (tests: inside a pump).
  void setReadingAhead(bool on);
  bool readingAhead() const;
  struct SwitchPoint {
    std::uint64_t directories;  // entered by the walk when it switched
    bool on;
    bool fewAhead = false;  // on with few workers, few directories ahead
  };
  std::vector<SwitchPoint> switches() const;

  // Joins the workers of ReadAheads already destroyed; each ends after the
  // call into the file system it was in.
  static void finishStoppedWorkers();
  // Joins those that have ended; true when none is left. A program about to
  // exit with some left (in a call a server does not answer) ends without
  // waiting for them (std::_Exit): the call ends with the process.
  static bool finishEndedWorkers();

  struct Shared;
  struct Crew;

 private:
  // Reads ahead the rest of `stream` and everything below, as a new start;
  // `openedAt`: when the walk began to open it (measured), or none.
  std::unique_ptr<os::DirectoryStream> readAheadFrom(std::unique_ptr<os::DirectoryStream> stream,
                                                     std::optional<std::int64_t> openedAt);

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Crew> crew_;
};

}  // namespace spanwick
