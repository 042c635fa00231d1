#pragma once
// Directories opened and listed ahead of the walk by worker threads, for
// file systems where every open and every listing is a round trip (a
// network share, a FUSE mount), and wherever reading ahead proves to make
// the walk faster (setWorkers, search/Search.h). The walk itself does not change: it runs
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

// On a file system slow to list (a share; the search tells it directory by
// directory, enteringNext) the walk's thread never opens or lists a
// directory itself: the workers do, even when it waits for one that nobody
// has started, and the walk waits for them as ReadAheadWaiting says: its
// observer is called again and again while it waits (the window's event
// pump runs, a terminal program writes out what it found and sees a
// signal), a directory that has not answered within the time allowed is
// given up (kErrorDidNotAnswer) and the walk goes on without it, and so is
// one the walk is asked to stop waiting for (kErrorWaitGivenUp). A worker
// left in such a call is never waited for (stillWaitingFor names its
// directory); whatever it brings back later is dropped.

// Its parts, one role a file, are listed in Parts.h.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/readahead/Settings.h"

namespace spanwick {

namespace readahead {
struct Scheduler;
struct Crew;
struct Node;
class AheadStream;
}  // namespace readahead

// How the walk waits for a directory of a file system slow to list.
struct ReadAheadWaiting {
  // Called about every `period` while the walk waits, on its thread and
  // outside every lock; true: stop waiting (asked to stop), for this
  // directory and every later one.
  std::function<bool()> whileWaiting;
  // A directory whose open, or the next part of whose listing, has not come
  // this long after the walk began to wait for it is given up; 0: waited
  // for for ever.
  std::int64_t timeoutNs = 0;
  // Monotonic nanoseconds; the steady clock unless a test scripts it.
  std::function<std::int64_t()> clock;
  std::chrono::nanoseconds period = std::chrono::milliseconds(100);
};

class ReadAhead final : public os::FileSystem {
 public:
  // Starts one thread running `body`; throws std::system_error when it
  // cannot (std::thread's constructor). Tests supply one that refuses.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;

  // `workers` of limits.workers read from the start (by default all of
  // them); 0: the walk reads by itself until setWorkers says otherwise.
  ReadAhead(os::FileSystem& fileSystem, ReadAheadLimits limits, const ThreadStart& start = {},
            std::optional<int> workers = std::nullopt);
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
  // Once reading ahead is on, the rest of a directory the walk read by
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

  // How many workers read ahead from the next directory (up to
  // limits.workers; 0: none, the walk reads by itself and the rest of each
  // directory it stands in is its own too). Those no longer asked finish
  // the stretch of a directory they read (up to partBytes) and wait;
  // threads are started as they are first asked for. From the walk's
  // thread (tests: inside a pump). Gives the threads started in all: fewer
  // than asked for where the system would start no more.
  int setWorkers(int workers);
  // All workers, or none.
  void setReadingAhead(bool on);
  bool readingAhead() const;
  struct SwitchPoint {
    std::uint64_t directories;  // entered by the walk when it switched
    bool on;
    int workers = 0;  // asked to read from then on
  };
  // Every change of the workers asked for, oldest first.
  std::vector<SwitchPoint> switches() const;

  // How the walk waits where the file system is slow to list; before the
  // walk starts.
  void setWaiting(ReadAheadWaiting waiting);
  // The walk is about to open the directory `fullPath` (its start, or the
  // subdirectory it opens next), which lies on a file system slow to list
  // or not. From the walk's thread, right before the open; without it, no
  // directory is taken for one on such a file system.
  void enteringNext(std::string_view fullPath, bool slowToList);
  // The directories given up (did not answer) whose open or listing a
  // worker is still in, oldest first, over every ReadAhead of the process.
  static std::vector<std::string> stillWaitingFor();

  // Joins the workers of ReadAheads already destroyed; each ends after the
  // call into the file system it was in.
  static void finishStoppedWorkers();
  // Joins those that have ended; true when none is left. A program about to
  // exit with some left (in a call a server does not answer) ends without
  // waiting for them (std::_Exit): the call ends with the process.
  static bool finishEndedWorkers();

 private:
  // Reads ahead the rest of `stream` and everything below, as a new start.
  std::unique_ptr<os::DirectoryStream> readAheadFrom(std::unique_ptr<os::DirectoryStream> stream);
  // The three ways into a subdirectory: below a directory of the file
  // system's own, which the walk entered while the switch was off (its own
  // again while it is off, else reading ahead starts there); below one the
  // walk reads itself (it opens it itself); and one read ahead (it waits
  // for its open, or opens it).
  std::unique_ptr<os::DirectoryStream> enterBelowOwn(os::DirectoryStream& parent, std::string_view name,
                                                     int& error);
  std::unique_ptr<os::DirectoryStream> enterBelowWalked(readahead::AheadStream& from, std::string_view name,
                                                        int& error);
  std::unique_ptr<os::DirectoryStream> enterReadAhead(std::shared_ptr<readahead::Node> node, int& error);
  // A directory on a file system slow to list that no worker has taken:
  // queued as entered, for a worker to open while the walk waits. Below
  // `parent` (a node of this ReadAhead), or without one, opened by its
  // path as a walk's start.
  std::unique_ptr<os::DirectoryStream> enterThroughWorkers(std::shared_ptr<readahead::Node> parent,
                                                           std::string_view name, int& error);

  std::shared_ptr<readahead::Scheduler> scheduler_;
  std::shared_ptr<readahead::Crew> crew_;
};

}  // namespace spanwick
