#pragma once
// Directories opened and listed ahead of the walk by worker threads, for
// file systems where every open and every listing is a round trip (a
// network share, a FUSE mount). The walk itself does not change: it runs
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
//     os::FileSystem (POSIX, Win32): only the workers call it
//
// Nothing hidden is ever opened (the filter drops it before it is queued);
// a directory on another file system is refused by the file system below,
// for the worker exactly as for the walk. A directory that fails to open
// gives the walk the error code the file system below gave, so that the
// walk tells a folder it could not read from one on another file system. A directory the walk closes early
// (a cancel, an error passing through) drops everything read ahead below
// it; destroying the ReadAhead stops and joins the workers, so no thread,
// descriptor or handle outlives the walk.
//
// When the process runs out of descriptors, the workers stop for good and
// the walk opens what is left itself, one directory at a time, so that the
// file system below may close and reopen ancestors (PosixFileSystem.cpp)
// without another thread using them.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/FileSystem.h"

namespace spanwick {

struct ReadAheadLimits {
  // Threads that open and list directories: each waits for one round trip
  // at a time. Over a share with 1 ms per open and listing, 16 walked
  // fastest (bench/read_ahead_workers: 2, 4, 8, 16, 24, 32 took 15.7, 7.8,
  // 3.7, 2.8, 2.9, 3.3 s for 10,599 directories).
  int workers = 16;
  // Directories listed (or being listed) that the walk has not entered yet.
  // Each holds one descriptor or handle until the walk closes it.
  std::size_t directories = 128;
  // Bytes of listings held, the directories the walk stands in included.
  // The directory the walk waits for is read even beyond it.
  std::size_t bytes = 16 * 1024 * 1024;
  // A directory's listing is read in parts of about this size; the next
  // part is read when the walk reaches the end of the last.
  std::size_t partBytes = 1024 * 1024;
};

class ReadAhead final : public os::FileSystem {
 public:
  ReadAhead(os::FileSystem& fileSystem, ReadAheadLimits limits = {});
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::unique_ptr<os::DirectoryStream> openDirectory(const std::string& path, int& error) override;
  // `parent` is a stream of this ReadAhead and `name` the entry it gave last.
  std::unique_ptr<os::DirectoryStream> openSubdirectory(os::DirectoryStream& parent,
                                                        std::string_view name,
                                                        int& error) override;
  bool isDirectory(const std::string& path) override;
  // Already reading ahead: a walk over it needs no second read-ahead.
  bool isSlowToList(const std::string&) override { return false; }

  // Whether the workers stopped because descriptors ran out.
  bool fellBackToOneAtATime() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace spanwick
