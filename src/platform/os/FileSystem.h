#pragma once
// Directory enumeration, as the walk needs it: open a directory, read its
// entries one by one in the order the system gives them, close it by
// destroying the stream.
//
// Threads: one stream is read by one thread at a time, but subdirectories of
// the same open parent may be opened from several threads at once with
// openSubdirectoryInPlace (the read-ahead does), while the parent is being
// read. A stream must outlive the streams opened below it. Implemented for POSIX in posix/ and for Windows in
// win32/; tests supply a fake with a chosen order and chosen failures.
//
// Names and paths are narrow text (NarrowText.h): the file system's bytes on
// POSIX, WTF-8 of the UTF-16 names on Windows.

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spanwick::os {

// The delimiter between a directory and its entries in the paths the walk
// builds and shows.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The error code an open gives for a mount point below the start of a walk
// that keeps to the start's own file system (Mounts::StartsOwn): the walk
// tells it apart from a folder it could not read. On POSIX, EXDEV. On
// Windows it is negative, since a Win32 error code is a DWORD below 0x10000
// and so never a negative int, and EXDEV itself (18) would be
// ERROR_NO_MORE_FILES.
#ifdef _WIN32
inline constexpr int kErrorOtherFileSystem = -18;
#else
inline constexpr int kErrorOtherFileSystem = EXDEV;
#endif

// Which mounted file systems a walk enters below its start.
enum class Mounts {
  // The start's own only: opening a mount point below it fails with
  // kErrorOtherFileSystem (each drive walked on its own).
  StartsOwn,
  // Those on the start's own device, as find -xdev keeps to it: a bind
  // mount of a folder of the same file system is entered (unless it
  // loops, kErrorFileSystemLoop); a mount point of another device fails
  // with kErrorOtherFileSystem (kErrorVirtualFileSystem for the kernel's).
  // On Windows, where a volume mounted in a folder is always another
  // volume, the same as StartsOwn.
  SameDevice,
  // Every one mounted below the start (a share in a folder of shares, a
  // disk mounted in a folder; on Windows a volume mounted in a folder), but
  // never the kernel's virtual ones (proc, sysfs, cgroup, devpts, ...),
  // which fail with kErrorVirtualFileSystem, nor a mount that shows again a
  // directory on the path that leads to it (a bind mount of an ancestor),
  // which fails with kErrorFileSystemLoop.
  All,
};

// The error codes of what Mounts refuses. Negative: neither a POSIX errno
// nor a Win32 error code is.
inline constexpr int kErrorFileSystemLoop = -40;
inline constexpr int kErrorVirtualFileSystem = -41;

// The error codes of a directory the walk stopped waiting for, on a file
// system slow to list (the read-ahead's waiting, ReadAhead.h): its open or
// listing had not answered within the time allowed; or the walk was asked
// to stop (a cancel, a signal) while it waited.
inline constexpr int kErrorDidNotAnswer = -42;
inline constexpr int kErrorWaitGivenUp = -43;

// "." and "..": listed by every directory, entered by no walk.
inline bool isDotName(std::string_view name) { return name == "." || name == ".."; }

struct DirEntry {
  // The entry's name as the file system holds it; valid until the next call
  // of next() on the same stream.
  std::string_view name;
  // A directory the walk may enter. A symbolic link is never one, whatever
  // it points at: links are entries, not directories. On Windows a junction
  // is not one either; a volume mount point is (Mounts decides whether it
  // opens).
  bool isDirectory = false;
  // Dropped by the walk's entry filter, with everything below it. On POSIX:
  // a name that begins with "." other than "." and "..". On Windows: the
  // hidden or the system attribute.
  bool isHidden = false;
};

class DirectoryStream {
 public:
  virtual ~DirectoryStream() = default;  // closes the enumeration
  // The next entry; false at the end, or on an error (then error() is the
  // system's error code, 0 at a plain end: a listing that breaks off after
  // some entries leaves the rest unknown).
  virtual bool next(DirEntry& entry) = 0;
  virtual int error() const = 0;
  // Whether the next next() is answered from what the stream already holds,
  // without a call into the file system (which may wait for a disk or a
  // server). False when it cannot be told. A reader handing entries to
  // another thread hands them over before every call that may wait.
  virtual bool hasBuffered() const { return false; }
  // Gives back the descriptor or handle while keeping the rest of the
  // listing (read into memory now), to be opened again only when a
  // subdirectory is opened below it. False where it cannot; from the one
  // thread that uses the stream.
  virtual bool release() { return false; }
  // From now on the stream it was opened below may be closed first (its
  // last owner may be another thread, later): closing, it no longer
  // reaches up to that one. Before the stream is shared.
  virtual void parentMayCloseFirst() {}
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens the directory a walk starts from. On failure returns null and
  // sets error to the system's error code.
  virtual std::unique_ptr<DirectoryStream> openDirectory(const std::string& path, int& error) = 0;
  // The same, for a walk that enters the mounted file systems `mounts`
  // names; the streams opened below it keep to the same rule. openDirectory
  // is Mounts::StartsOwn. A file system that holds no mounts has no need to
  // tell the two apart.
  virtual std::unique_ptr<DirectoryStream> openWalkStart(const std::string& path, Mounts /*mounts*/,
                                                         int& error) {
    return openDirectory(path, error);
  }
  // Opens the entry `name` of `parent` as a directory, relative to it, so
  // that depth and the system's path-length limit never stop the walk. A
  // mount point below the start opens, or fails with kErrorOtherFileSystem,
  // kErrorVirtualFileSystem or kErrorFileSystemLoop, as the Mounts of the
  // walk's start say.
  virtual std::unique_ptr<DirectoryStream> openSubdirectory(DirectoryStream& parent,
                                                            std::string_view name,
                                                            int& error) = 0;
  // As openSubdirectory, but never closes other open directories to make
  // room when descriptors run out (as the POSIX layer does for deep trees):
  // fails with the system's error instead. For threads that open while
  // other threads use the open directories.
  virtual std::unique_ptr<DirectoryStream> openSubdirectoryInPlace(DirectoryStream& parent,
                                                                   std::string_view name,
                                                                   int& error) {
    return openSubdirectory(parent, name, error);
  }
  // The walk is back in `stream`'s directory from one of its
  // subdirectories, and reads on in it: the stream it reads on from, this
  // one unless the file system takes the rest of the listing over (one
  // that reads ahead may).
  virtual std::unique_ptr<DirectoryStream> resume(std::unique_ptr<DirectoryStream> stream) { return stream; }
  // Whether `path` names a directory that exists (following links).
  virtual bool isDirectory(const std::string& path) = 0;
  // Whether every directory opened and listed below `path` costs a round
  // trip to something slower than a local disk's cache (a network share, a
  // FUSE mount), so that reading directories ahead in parallel pays.
  virtual bool isSlowToList(const std::string& /*path*/) { return false; }
  // The mount points below `path` (full paths, as a walk from `path` builds
  // them) whose file systems are slow to list as isSlowToList says, told
  // without asking any of them (a server that does not answer would hold
  // the question). None where it cannot be told.
  virtual std::vector<std::string> slowToListMountsBelow(const std::string& /*path*/) { return {}; }
  // Whether the storage under `path` is known to pay for every seek (a
  // spinning disk), so that directories read ahead out of order would cost
  // more than they save. False where it cannot be told.
  virtual bool seeksAreSlow(const std::string& /*path*/) { return false; }
};

// The file system of this machine.
FileSystem& localFileSystem();

}  // namespace spanwick::os
