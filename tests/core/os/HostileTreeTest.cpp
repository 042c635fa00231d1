// The walk over a tree built to trip it up (tests/scripts/make_hostile_tree.py):
// it lists exactly what an independent reference lists, as root and as an
// unprivileged user, and tells exactly the folders an independent reference
// could not open; it changes nothing on disk, opens directories only,
// read-only and close-on-exec, and leaves no descriptor behind; and it
// copes with directories removed and created while it runs.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/os/FileSystem.h"
#include "search/Search.h"
#include "support/Command.h"
#include "support/TempTree.h"

namespace spanwick {
namespace {

using test::TempTree;
using Listing = test::Listing;  // path bytes -> UTF-16 units

constexpr uid_t kNobody = 65534;

std::string printable(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string run(const std::string& command) { return test::runCommand(command); }

// The reference's format is also how the unprivileged child sends its
// results back.
Listing parseListing(const std::string& text) { return test::parseListing(text); }

std::string formatListing(const Listing& listing) {
  std::string out;
  static const char* digits = "0123456789abcdef";
  for (const auto& [path, units] : listing) {
    out += std::to_string(units) + "\t";
    for (const unsigned char c : path) {
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
    out += "\n";
  }
  return out;
}

Listing reference(const std::string& root, std::int64_t threshold, const std::string& asUser = "") {
  std::string command = std::string("python3 '") + SPANWICK_SCRIPTS + "/hostile_reference.py' '" +
                        root + "' " + std::to_string(threshold);
  if (!asUser.empty()) command += " --user " + asUser;
  return parseListing(run(command));
}

// Paths one per line, their bytes in hex: how the reference for folders
// not read prints them, and how the unprivileged child sends its own back.
std::string hexLines(const std::vector<std::string>& paths) {
  std::string out;
  static const char* digits = "0123456789abcdef";
  for (const std::string& path : paths) {
    for (const unsigned char c : path) {
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
    out += "\n";
  }
  return out;
}

std::vector<std::string> parseHexLines(const std::string& text) {
  std::vector<std::string> paths;
  std::istringstream lines(text);
  for (std::string hex; std::getline(lines, hex);) {
    std::string path;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      path.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    paths.push_back(path);
  }
  return paths;
}

// The folders a walk of `root` cannot open, in the order met, as the
// independent reference finds them.
std::vector<std::string> unreadableReference(const std::string& root, const std::string& asUser = "") {
  std::string command = std::string("python3 '") + SPANWICK_SCRIPTS + "/unreadable_reference.py' '" +
                        root + "'";
  if (!asUser.empty()) command += " --user " + asUser;
  return parseHexLines(run(command));
}

std::vector<std::string> printable(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(printable(p));
  return out;
}

// What the walk reports, with hooks at its pumps and entries.
class Collector : public WalkObserver {
 public:
  Listing found;
  std::vector<std::string> notRead;
  int duplicates = 0;
  int beeps = 0;
  std::int64_t limit = 0;
  bool cancel = false;
  std::vector<std::string> entered;
  std::function<void()> onPump;
  std::function<void(const std::string&)> onEnter;

  void pump() override {
    if (onPump) onPump();
  }
  bool cancelRequested() override { return cancel; }
  void cancelSeen() override { ++beeps; }
  std::int64_t threshold() override { return limit; }
  void enteringDirectory(std::string_view path) override {
    entered.emplace_back(path);
    if (onEnter) onEnter(entered.back());
  }
  void report(std::string_view prefix, std::uint64_t, std::string_view name,
              std::int64_t length) override {
    if (!found.emplace(std::string(prefix) + std::string(name), length).second) ++duplicates;
  }
  void enumerationClosed() override {}
  void directoryNotRead(std::string_view path) override { notRead.emplace_back(path); }
  void mountNotEntered(std::string_view path, NotEntered) override { notEntered.emplace_back(path); }
  std::vector<std::string> notEntered;
};

struct Comparison {
  std::vector<std::string> missing, extra, wrongLength;
  std::size_t mismatches() const { return missing.size() + extra.size() + wrongLength.size(); }
};

Comparison compare(const Listing& found, const Listing& expected) {
  Comparison c;
  for (const auto& [path, units] : expected) {
    const auto it = found.find(path);
    if (it == found.end())
      c.missing.push_back(printable(path));
    else if (it->second != units)
      c.wrongLength.push_back(printable(path) + " found " + std::to_string(it->second) +
                              ", expected " + std::to_string(units));
  }
  for (const auto& [path, units] : found)
    if (!expected.count(path)) c.extra.push_back(printable(path));
  return c;
}

std::string describe(const Comparison& c) {
  std::string out;
  for (const auto& p : c.missing) out += "\n  missing: " + p;
  for (const auto& p : c.extra) out += "\n  extra:   " + p;
  for (const auto& p : c.wrongLength) out += "\n  length:  " + p;
  return out;
}

// Every entry of the tree, hidden ones and those in the locked directory
// included, read relative to descriptors (the tree is deeper than PATH_MAX).
struct EntryState {
  ino_t inode;
  off_t size;
  std::int64_t mtimeNs, ctimeNs;
  mode_t mode;
  nlink_t links;
  bool operator==(const EntryState&) const = default;
};
using Snapshot = std::map<std::string, EntryState>;

std::int64_t ns(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Calls `eachDirectory` with an open descriptor of every directory.
void snapshotBelow(int dirFd, const std::string& relative, Snapshot& out,
                   const std::function<void(int)>& eachDirectory) {
  if (eachDirectory) eachDirectory(dirFd);
  DIR* dir = ::fdopendir(::dup(dirFd));
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir))
    if (std::string_view(d->d_name) != "." && std::string_view(d->d_name) != "..")
      names.emplace_back(d->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st;
    ASSERT_EQ(::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << printable(name);
    const std::string path = relative + "/" + name;
    out[path] = EntryState{st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim), st.st_mode,
                           st.st_nlink};
    if (!S_ISDIR(st.st_mode)) continue;
    const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(child, 0) << printable(path);
    snapshotBelow(child, path, out, eachDirectory);
    ::close(child);
  }
}

Snapshot snapshot(const std::string& root, const std::function<void(int)>& eachDirectory = {}) {
  Snapshot out;
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd >= 0) {
    snapshotBelow(fd, "", out, eachDirectory);
    ::close(fd);
  }
  return out;
}

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  const int own = ::dirfd(dir);
  while (const dirent* d = ::readdir(dir)) {
    if (d->d_name[0] == '.') continue;
    const int fd = std::atoi(d->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

// Walks `root` in a child that has become `uid`, and returns what it found
// and, in `notRead`, the folders it could not open. Root ignores permission
// bits, so only a real unprivileged user shows how an unreadable directory
// is handled.
Listing walkAs(uid_t uid, const std::string& root, std::int64_t threshold, int& duplicates,
               std::vector<std::string>& notRead) {
  int pipeFds[2];
  EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 ||
        ::getuid() != uid)
      ::_exit(2);
    Collector c;
    c.limit = threshold;
    searchTree(os::localFileSystem(), root, c);
    const std::string text = std::to_string(c.duplicates) + "\n" + formatListing(c.found) +
                             "-\n" + hexLines(c.notRead);
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(pipeFds[1], text.data() + done, text.size() - done);
      if (n <= 0) ::_exit(3);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  const std::size_t firstLine = text.find('\n');
  if (firstLine == std::string::npos) return {};
  duplicates = std::stoi(text.substr(0, firstLine));
  const std::size_t separator = text.find("\n-\n", firstLine);
  const std::size_t listingEnd = separator == std::string::npos ? text.size() : separator + 1;
  notRead.clear();
  if (separator != std::string::npos) notRead = parseHexLines(text.substr(separator + 3));
  return parseListing(text.substr(firstLine + 1, listingEnd - firstLine - 1));
}

class HostileTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempTree;
    const std::string made = run(std::string("python3 '") + SPANWICK_SCRIPTS +
                                 "/make_hostile_tree.py' '" + tree_->root() + "'");
    std::cout << "[ hostile  ] made: " << made;
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  static const std::string& root() { return tree_->root(); }

  static Listing search(std::int64_t threshold, Collector& c) {
    c.limit = threshold;
    searchTree(os::localFileSystem(), root(), c);
    return c.found;
  }

  static TempTree* tree_;
};
TempTree* HostileTree::tree_ = nullptr;

TEST_F(HostileTree, SearchListsExactlyWhatTheReferenceLists) {
  const std::size_t entries = snapshot(root()).size();
  const std::int64_t rootUnits = static_cast<std::int64_t>(root().size()) + 1;
  for (const std::int64_t threshold : {std::int64_t{0}, rootUnits + 20, std::int64_t{255},
                                       std::int64_t{2000}}) {
    SCOPED_TRACE(threshold);
    const Listing expected = reference(root(), threshold);
    Collector c;
    const Listing found = search(threshold, c);
    const Comparison diff = compare(found, expected);
    std::cout << "[ hostile  ] as uid " << ::geteuid() << ", threshold " << threshold << ": entries in the tree "
              << entries << ", reference " << expected.size() << ", paths found " << found.size()
              << ", listed twice " << c.duplicates << ", mismatches " << diff.mismatches() << "\n";
    EXPECT_EQ(c.duplicates, 0);
    EXPECT_EQ(diff.mismatches(), 0u) << describe(diff);
    EXPECT_EQ(printable(c.notRead), printable(unreadableReference(root())));
    if (threshold == 0) {
      // The cases the tree is made of are all there to be compared.
      EXPECT_GT(expected.size(), 150u);
      EXPECT_EQ(found.count(root() + "/names/bad\xFF"), 1u);
      EXPECT_EQ(found.count(root() + "/locked/sub/deeper secret"), 1u);
      EXPECT_EQ(found.count(root() + "/special/fifo"), 1u);
      EXPECT_EQ(found.count(root() + "/links/outside-root"), 1u);
    }
    if (threshold == 2000) {
      EXPECT_FALSE(expected.empty());  // only the chain beyond PATH_MAX
    }
  }
}

TEST_F(HostileTree, AnUnprivilegedUserGetsWhatTheReferenceGetsAsThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const std::string user = std::to_string(kNobody);
  for (const std::int64_t threshold : {std::int64_t{0}, std::int64_t{255}}) {
    SCOPED_TRACE(threshold);
    const Listing expected = reference(root(), threshold, user);
    int duplicates = -1;
    std::vector<std::string> notRead;
    const Listing found = walkAs(kNobody, root(), threshold, duplicates, notRead);
    const Comparison diff = compare(found, expected);
    const std::vector<std::string> expectedNotRead = unreadableReference(root(), user);
    std::cout << "[ hostile  ] as uid " << kNobody << ", threshold " << threshold << ": reference "
              << expected.size() << ", paths found " << found.size() << ", listed twice "
              << duplicates << ", mismatches " << diff.mismatches() << "; folders not read "
              << notRead.size() << ", by the reference " << expectedNotRead.size() << "\n";
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(diff.mismatches(), 0u) << describe(diff);
    // The same folders, in the same order, as an independent walk could
    // not open.
    EXPECT_EQ(printable(notRead), printable(expectedNotRead));
    // The tree's unreadable folders are all among them: at depths 1 to 4
    // and 6, beyond PATH_MAX, closed to others in three ways, and below a
    // folder that others may list but not search.
    const std::string levels = root() + "/levels/";
    for (const std::string& path :
         {root() + "/locked", root() + "/mode 0000", levels + "a/b/write and search only",
          levels + "a/b/zz owner only", levels + "a/b/c/d/owner only",
          levels + "read without search/a directory"}) {
      EXPECT_EQ(std::count(notRead.begin(), notRead.end(), path), 1) << path;
    }
    EXPECT_EQ(std::count_if(notRead.begin(), notRead.end(),
                            [](const std::string& p) {
                              return p.size() > 4096 && p.ends_with("/owner only");
                            }),
              1);
    EXPECT_EQ(notRead.size(), 7u);  // and nothing hidden, empty or elsewhere
    if (threshold == 0) {
      // The locked directory is listed, and nothing below it.
      EXPECT_EQ(found.count(root() + "/locked"), 1u);
      EXPECT_EQ(found.count(root() + "/locked/secret"), 0u);
      EXPECT_GT(expected.size(), 150u);
    }
  }
}

TEST_F(HostileTree, SearchChangesNothingOnDisk) {
  const Snapshot before = snapshot(root());
  Collector c;
  search(0, c);
  const Snapshot after = snapshot(root());
  std::cout << "[ hostile  ] entries compared before and after the search: " << before.size() << "\n";
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [path, state] : before) {
    SCOPED_TRACE(printable(path));
    ASSERT_EQ(after.count(path), 1u);
    EXPECT_TRUE(after.at(path) == state);
  }
}

// inotify on every directory hears every open in it: the walk may open
// directories (read-only) and nothing else, FIFOs, sockets and devices
// included. While it runs, each descriptor it holds is a directory, opened
// read-only and close-on-exec.
TEST_F(HostileTree, OpensDirectoriesOnlyReadOnlyAndCloseOnExec) {
  const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(notify, 0);
  constexpr std::uint32_t kMask = IN_ALL_EVENTS;
  int watches = 0;
  snapshot(root(), [&](int dirFd) {
    const std::string self = "/proc/self/fd/" + std::to_string(dirFd);
    watches += ::inotify_add_watch(notify, self.c_str(), kMask) >= 0;
  });
  ASSERT_GT(watches, 50);

  struct Event {
    std::uint32_t mask;
    std::string name;
  };
  auto drain = [&] {
    std::vector<Event> events;
    alignas(inotify_event) char buffer[1 << 16];
    ssize_t n;
    while ((n = ::read(notify, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        events.push_back({e->mask, e->len ? std::string(e->name) : std::string()});
        p += sizeof(inotify_event) + e->len;
      }
    }
    return events;
  };
  drain();

  const std::set<int> before = openDescriptors();
  std::size_t mostHeld = 0;
  std::vector<std::string> badDescriptors;
  Collector c;
  c.onPump = [&] {
    std::size_t held = 0;
    for (const int fd : openDescriptors()) {
      if (before.count(fd)) continue;
      ++held;
      struct stat st;
      const int fdFlags = ::fcntl(fd, F_GETFD);
      const int flFlags = ::fcntl(fd, F_GETFL);
      if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !(fdFlags & FD_CLOEXEC) ||
          (flFlags & O_ACCMODE) != O_RDONLY)
        badDescriptors.push_back("fd " + std::to_string(fd));
    }
    mostHeld = std::max(mostHeld, held);
  };
  search(0, c);

  const std::vector<Event> events = drain();
  int directoryOpens = 0;
  std::vector<std::string> violations;
  constexpr std::uint32_t kWrites = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                    IN_DELETE | IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_MOVE_SELF;
  for (const Event& e : events) {
    if (e.mask & IN_Q_OVERFLOW) violations.push_back("event queue overflowed");
    if (e.mask & kWrites) violations.push_back("change to " + printable(e.name));
    if ((e.mask & (IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE)) && !(e.mask & IN_ISDIR))
      violations.push_back("opened " + printable(e.name));
    directoryOpens += (e.mask & IN_OPEN) && (e.mask & IN_ISDIR) && !e.name.empty();
  }
  std::cout << "[ hostile  ] watched directories " << watches << ", directories opened "
            << directoryOpens << ", other opens or changes " << violations.size()
            << ", most descriptors held at once " << mostHeld << "\n";
  EXPECT_TRUE(violations.empty()) << ::testing::PrintToString(violations);
  EXPECT_TRUE(badDescriptors.empty()) << ::testing::PrintToString(badDescriptors);
  EXPECT_GT(directoryOpens, 50);
  EXPECT_GT(mostHeld, 45u);  // the chain beyond PATH_MAX, one per level

  // The watch does hear an open of a FIFO: the silence above means something.
  const int fifo = ::open((root() + "/special/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ::close(fifo);
  bool heard = false;
  for (const Event& e : drain()) heard = heard || ((e.mask & IN_OPEN) && e.name == "fifo");
  EXPECT_TRUE(heard);
  ::close(notify);
}

TEST_F(HostileTree, NoDescriptorIsLeftAfterASearchOrACancel) {
  const std::set<int> before = openDescriptors();
  {
    Collector c;
    search(0, c);
  }
  EXPECT_EQ(openDescriptors(), before);

  // Cancelled deep in the chain, with a descriptor open for every level.
  std::size_t heldAtCancel = 0;
  Collector c;
  c.onEnter = [&](const std::string& path) {
    if (!c.cancel && path.size() > root().size() + 4000) c.cancel = true;
  };
  c.onPump = [&] {
    if (c.cancel && heldAtCancel == 0) heldAtCancel = openDescriptors().size() - before.size();
  };
  search(0, c);
  std::cout << "[ hostile  ] descriptors before " << before.size() << ", held at the cancel "
            << heldAtCancel << ", after " << openDescriptors().size() << "\n";
  EXPECT_TRUE(c.cancel);
  EXPECT_GT(heldAtCancel, 35u);
  EXPECT_GE(c.beeps, 1);
  EXPECT_EQ(openDescriptors(), before);
}

// Directories removed and created while the walk runs, from its pump: no
// crash, nothing twice, nothing that never existed, and in directories it
// had not yet read, exactly what is there when it gets to them.
TEST(ChangingTree, RemovedAndCreatedWhileTheWalkRuns) {
  TempTree t;
  const std::vector<std::string> tops = {"t1", "t2", "t3", "t4"};
  for (const std::string& top : tops) {
    t.makeDir(top);
    t.makeFile(top + "/file");
    t.makeDir(top + "/sub");
    t.makeFile(top + "/sub/f1");
    t.makeDir(top + "/sub/inner");
    t.makeFile(top + "/sub/inner/g");
  }
  t.makeFile("root file");
  const Listing before = reference(t.root(), 0);

  // The first top-level directory the walk enters is W; of the others, in
  // name order, X is removed, Y and Z are changed before the walk gets there.
  std::string w, x, y, z;
  bool changed = false;
  Collector c;
  c.onEnter = [&](const std::string& path) {
    if (w.empty()) w = path.substr(t.root().size() + 1);
  };
  c.onPump = [&] {
    if (w.empty() || changed) return;
    changed = true;
    std::vector<std::string> rest;
    for (const std::string& top : tops)
      if (top != w) rest.push_back(top);
    x = rest[0], y = rest[1], z = rest[2];
    auto sh = [](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
    sh("rm -rf '" + t.path(x) + "'");
    sh("rm -rf '" + t.path(w + "/sub") + "'");  // listed by W already, not yet entered
    sh("rm -rf '" + t.path(y + "/sub/inner") + "'");
    t.makeDir(y + "/new");
    t.makeFile(y + "/new/made");
    t.makeFile(z + "/late");
    t.makeDir(z + "/sub/later");
    t.makeDir("t9 created in a read directory");
  };
  c.limit = 0;
  searchTree(os::localFileSystem(), t.root(), c);
  ASSERT_TRUE(changed);
  const Listing after = reference(t.root(), 0);

  EXPECT_EQ(c.duplicates, 0);
  for (const auto& [path, units] : c.found)
    EXPECT_TRUE(before.count(path) || after.count(path)) << "never existed: " << path;
  auto below = [](const Listing& listing, const std::string& prefix) {
    Listing out;
    for (const auto& entry : listing)
      if (entry.first.rfind(prefix, 0) == 0) out.insert(entry);
    return out;
  };
  for (const std::string& unread : {y, z}) {
    SCOPED_TRACE(unread);
    const Comparison diff = compare(below(c.found, t.path(unread) + "/"),
                                    below(after, t.path(unread) + "/"));
    EXPECT_EQ(diff.mismatches(), 0u) << describe(diff);
  }
  EXPECT_EQ(c.found.count(t.path(y + "/new/made")), 1u);
  EXPECT_EQ(c.found.count(t.path(z + "/sub/later")), 1u);
  EXPECT_TRUE(below(c.found, t.path(x) + "/").empty());
  EXPECT_TRUE(below(c.found, t.path(w + "/sub") + "/").empty());
  EXPECT_EQ(c.found.count(t.path(w + "/file")), 1u);
  // Listed, then removed before the walk got there: told as not read.
  std::vector<std::string> notRead = c.notRead;
  std::sort(notRead.begin(), notRead.end());
  std::vector<std::string> removed = {t.path(x), t.path(w + "/sub")};
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(notRead, removed);
  std::cout << "[ changing ] entered first " << w << ", removed " << x << ", changed " << y
            << " and " << z << "; paths found " << c.found.size() << ", listed twice "
            << c.duplicates << "\n";
}

}  // namespace
}  // namespace spanwick
