#pragma once
// The walk of one directory tree, depth first, over an abstract file system.
//
// For every entry the filter passes, in the order the system lists them:
// pump, test cancel, enter it if it is a directory (its subtree comes first),
// then test its own path's length and report it. A directory that is long
// enough is therefore reported after everything below it. For the tree
//
//     /t/        a/ (holds x)   b
//
// the observer sees, with "." and ".." as the system lists them:
//
//     pump "."  · pump ".." · pump "a" · entering /t/a
//         pump "." · pump ".." · pump "x" · report /t/a/x · closed (/t/a)
//     report /t/a · pump "b" · report /t/b · closed (/t)
//
// (reports only for paths longer than the threshold). On cancel, the level
// that sees it tells the observer (cancelSeen), closes and returns; each
// level above carries on with the directory it had entered (its length
// test), then asks for its next entry, and if there is one, pumps, sees the
// cancel and tells it too.
//
// A directory that cannot be opened, or lists no entry that passes the
// filter, is passed over: no pump, no close, no spinner step. One that
// cannot be opened (no access, gone, a name the system refuses) is told to
// the observer: the start as it was given, a subdirectory right after its
// "entering":
//
//     pump "locked" · entering /t/locked · not read /t/locked · report /t/locked
//
// A mount point the walk does not enter (Mounts, FileSystem.h) is told the
// same way, with the reason: another file system than the start's, where
// the walk keeps to the start's own, or a loop (it shows again a directory
// on the path to it):
//
//     pump "mnt" · entering /t/mnt · not entered /t/mnt (loop) · report /t/mnt
//
// A kernel's virtual file system (proc, sysfs) is not entered and not told;
// nor is an empty directory, nor a hidden one (never opened). An error while
// reading the entries of an opened directory ends it like its last entry,
// and is told before its close (after the entries it gave; a directory that
// gave none is told and not closed):
//
//     pump "a" · pump "b" · broke off /t/d · closed (/t/d)
//
// On a file system slow to list, a directory whose open or listing does not
// answer in the time the search allows (Search.h) is told as one that did
// not answer, where one not read or broken off would be; one the walk
// stopped waiting for because it was asked to stop is not told (the cancel
// is seen at the next entry).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/FileSystem.h"

namespace spanwick {

// Why the walk did not enter a mount point below its start.
enum class NotEntered {
  OtherFileSystem,  // the walk keeps to its start's own (Mounts::StartsOwn)
  FileSystemLoop,   // it shows again a directory on the path to it
};

class WalkObserver {
 public:
  virtual ~WalkObserver() = default;
  // Runs the event pump; other handlers may run inside it.
  virtual void pump() = 0;
  virtual bool cancelRequested() = 0;
  // One level of the walk saw the cancel and closes now: once a level on
  // the path (the window beeps each time).
  virtual void cancelSeen() = 0;
  // Read at every use: a handler may change it during a pump.
  virtual std::int64_t threshold() = 0;
  // About to enter the directory with this full path (no trailing separator).
  virtual void enteringDirectory(std::string_view fullPath) = 0;
  // An entry whose full path has more UTF-16 code units than the threshold.
  // fullPath = directoryPrefix (ending in the separator) + name; directoryKey is the
  // same for every entry of one opened directory and unique in the process.
  virtual void report(std::string_view directoryPrefix, std::uint64_t directoryKey,
                      std::string_view name, std::int64_t utf16Length) = 0;
  // A directory enumeration that was open has been closed.
  virtual void enumerationClosed() = 0;
  // The walk meant to enter this directory and could not open it: the
  // start as it was given, or a subdirectory's full path as
  // enteringDirectory had it.
  virtual void directoryNotRead(std::string_view fullPath) = 0;
  // The listing of a directory that opened (the start as it was given, or
  // a subdirectory's full path) broke off with the system's error `error`:
  // the entries before it were seen, those after it are not known. By
  // default a folder not read like one that could not be opened.
  virtual void listingBrokeOff(std::string_view fullPath, int /*error*/) { directoryNotRead(fullPath); }
  // The walk did not enter this mount point (its full path, as
  // enteringDirectory had it), for the reason given.
  virtual void mountNotEntered(std::string_view fullPath, NotEntered why) = 0;
  // The directory at `fullPath` (the start as given, or a subdirectory)
  // did not answer its open, or the rest of its listing, within the time
  // allowed: passed over, the walk goes on. By default a folder not read.
  virtual void directoryDidNotAnswer(std::string_view fullPath) { directoryNotRead(fullPath); }
  // The walk waits for a file system that is slow to list: called again and
  // again while it does (about every WaitRules::period), without the walk
  // having moved on. The window runs its event pump here, the terminal
  // program writes out what it holds.
  // True: stop waiting (a cancel): the directory waited for is passed
  // over untold and the walk sees the cancel at its next entry.
  virtual bool waitingForAnswer() { return false; }
};

// The separator ("/", on Windows "\\") is appended to a path that does not
// end with one; "" becomes the lone separator. A drive root such as C:\ is
// kept as it is.
std::string directoryPrefix(std::string_view path);

// Walks the tree at `root` one directory at a time, on the calling thread,
// entering the mounted file systems below it that `mounts` names (the file
// system refuses to open the others). Reading ahead is the file system's
// business (search/Search.h chooses it).
void walkTree(os::FileSystem& fs, std::string_view root, WalkObserver& observer,
              os::Mounts mounts = os::Mounts::StartsOwn);

}  // namespace spanwick
