// A read-only FUSE file system that passes a real tree through and waits a
// fixed time at every directory open and every directory listing, as an SMB
// or NFS share makes its client wait for a round trip.
//
//   slowfs [--read-latency-us N] [--read-queue N] [--queue N] SOURCE MOUNTPOINT [LATENCY_US] [-- fuse options]
//
// LATENCY_US defaults to 1000. Runs in the foreground with as many threads as
// the kernel sends requests for (libfuse's default pool); stop it with
// fusermount3 -u MOUNTPOINT. Attributes and entries are cached by the kernel
// for a minute, so only opening and listing directories cost the latency.
//
// --read-latency-us N also waits N microseconds at every read of a file,
// which makes a disk image served from here a slow block device once it is
// attached to a loop device: files are then opened with FUSE's direct_io, so
// that no page cache of this file system stands between the loop device and
// the server, and every block the loop device reads costs one wait (the
// file system on the image keeps its own cache, which drop_caches empties).
// --read-queue N serves at most N reads at a time, the others waiting their
// turn, as a device that takes one command at a time (a USB stick, an SD
// card) does with N = 1; by default reads are served as they come.
// At unmount it prints to stderr how many reads it served and the most it
// had in hand at once.

#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_source;
std::chrono::microseconds g_latency{1000};
std::chrono::microseconds g_readLatency{0};

std::string real(const char* path) { return g_source + path; }

// --queue N: at most N directory opens and listings served at once, the
// others waiting their turn, as a server that takes a few requests at a
// time (an SMB server's credits, an NFS server's slots) does; 0: no limit.
int g_listingDepth = 0;
std::mutex g_listingMutex;
std::condition_variable g_listingFree;
int g_listingsServed = 0;

void roundTrip() {
  if (g_listingDepth <= 0) {
    std::this_thread::sleep_for(g_latency);
    return;
  }
  {
    std::unique_lock lock(g_listingMutex);
    g_listingFree.wait(lock, [] { return g_listingsServed < g_listingDepth; });
    ++g_listingsServed;
  }
  std::this_thread::sleep_for(g_latency);
  {
    std::lock_guard lock(g_listingMutex);
    --g_listingsServed;
  }
  g_listingFree.notify_one();
}

// The device's command queue: at most `depth` reads served at once (0: no
// limit). Also counts what it served, for the report at unmount.
class ReadQueue {
 public:
  explicit ReadQueue(int depth) : depth_(depth) {}

  template <typename Read>
  ssize_t serve(Read read) {
    {
      std::unique_lock lock(mutex_);
      ++waiting_;
      mostInHand_ = std::max(mostInHand_, waiting_ + serving_);
      turn_.wait(lock, [&] { return depth_ == 0 || serving_ < depth_; });
      --waiting_;
      ++serving_;
      mostServing_ = std::max(mostServing_, serving_);
    }
    if (g_readLatency.count() > 0) std::this_thread::sleep_for(g_readLatency);
    const ssize_t n = read();
    {
      std::lock_guard lock(mutex_);
      --serving_;
      ++reads_;
      if (n > 0) bytes_ += static_cast<unsigned long long>(n);
    }
    turn_.notify_one();
    return n;
  }

  void report() {
    std::lock_guard lock(mutex_);
    if (reads_ == 0) return;
    std::fprintf(stderr, "slowfs: %llu reads, %llu bytes; at most %d in hand at once, %d served at once\n", reads_,
                 bytes_, mostInHand_, mostServing_);
  }

 private:
  const int depth_;
  std::mutex mutex_;
  std::condition_variable turn_;
  int waiting_ = 0;
  int serving_ = 0;
  int mostInHand_ = 0;
  int mostServing_ = 0;
  unsigned long long reads_ = 0;
  unsigned long long bytes_ = 0;
};

ReadQueue* g_reads = nullptr;

void* init(fuse_conn_info* connection, fuse_config* config) {
  // The kernel passes at most max_background reads of a loop device on to
  // the server at once (12 by default); let the --read-queue depth decide.
  if (g_readLatency.count() > 0) {
    connection->max_background = 128;
    connection->congestion_threshold = 96;
  }
  config->entry_timeout = 60;
  config->attr_timeout = 60;
  config->negative_timeout = 60;
  config->use_ino = 1;
  return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info*) {
  return ::lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int readlink(const char* path, char* buffer, size_t size) {
  const ssize_t n = ::readlink(real(path).c_str(), buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = '\0';
  return 0;
}

int opendir(const char* path, fuse_file_info* info) {
  roundTrip();
  DIR* dir = ::opendir(real(path).c_str());
  if (!dir) return -errno;
  info->fh = reinterpret_cast<std::uintptr_t>(dir);
  return 0;
}

// The whole listing in one answer, as one round trip.
int readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* info,
            fuse_readdir_flags) {
  if (offset != 0) return 0;
  roundTrip();
  DIR* dir = reinterpret_cast<DIR*>(info->fh);
  ::rewinddir(dir);
  while (const dirent* e = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(buffer, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  return 0;
}

int releasedir(const char*, fuse_file_info* info) {
  ::closedir(reinterpret_cast<DIR*>(info->fh));
  return 0;
}

int open(const char* path, fuse_file_info* info) {
  if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  // O_DIRECT is the client's wish about the kernel's cache for this file
  // system; the server's own reads into its unaligned buffers are ordinary.
  const int fd = ::open(real(path).c_str(), info->flags & ~O_DIRECT);
  if (fd < 0) return -errno;
  info->fh = static_cast<std::uint64_t>(fd);
  // Every read reaches this server, none is answered from a page cache of
  // the kernel's for this file system.
  if (g_readLatency.count() > 0) info->direct_io = 1;
  return 0;
}

int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
  const ssize_t n = g_reads->serve([&] {
    const ssize_t got = ::pread(static_cast<int>(info->fh), buffer, size, offset);
    return got < 0 ? -errno : got;
  });
  return static_cast<int>(n);
}

int release(const char*, fuse_file_info* info) {
  ::close(static_cast<int>(info->fh));
  return 0;
}


void destroy(void*) { g_reads->report(); }

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  int queueDepth = 0;
  for (; first + 1 < argc; first += 2) {
    if (std::strcmp(argv[first], "--read-latency-us") == 0)
      g_readLatency = std::chrono::microseconds(std::atol(argv[first + 1]));
    else if (std::strcmp(argv[first], "--read-queue") == 0)
      queueDepth = std::atoi(argv[first + 1]);
    else if (std::strcmp(argv[first], "--queue") == 0)
      g_listingDepth = std::atoi(argv[first + 1]);
    else
      break;
  }
  if (argc - first < 2 || queueDepth < 0) {
    std::fprintf(stderr,
                 "usage: slowfs [--read-latency-us N] [--read-queue N] [--queue N] SOURCE MOUNTPOINT [LATENCY_US] "
                 "[-- fuse options]\n");
    return 2;
  }
  char resolved[PATH_MAX];
  if (!::realpath(argv[first], resolved)) {
    std::perror(argv[first]);
    return 2;
  }
  g_source = resolved;
  ReadQueue reads(queueDepth);
  g_reads = &reads;
  const char* mountpoint = argv[first + 1];
  int next = first + 2;
  if (next < argc && std::strcmp(argv[next], "--") != 0) g_latency = std::chrono::microseconds(std::atol(argv[next++]));
  if (next < argc && std::strcmp(argv[next], "--") == 0) ++next;

  std::vector<char*> args = {argv[0], const_cast<char*>(mountpoint), const_cast<char*>("-f"), const_cast<char*>("-o"),
                             const_cast<char*>("ro,default_permissions,fsname=slowfs")};
  for (int i = next; i < argc; ++i) args.push_back(argv[i]);

  fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.readlink = readlink;
  ops.opendir = opendir;
  ops.readdir = readdir;
  ops.releasedir = releasedir;
  ops.open = open;
  ops.read = read;
  ops.release = release;
  ops.destroy = destroy;
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
