// The floor for the walk: the least a program can do to look at every
// entry of a tree. One descriptor per level opened relative to its parent,
// getdents64 into a large buffer, d_type to tell a directory, nothing
// else: no path text, no lengths, no window. Names beginning with "." are
// passed over with everything below them, as the walk does; --all enters
// them too, as find does.
//
// Usage: bare_walk ROOT [--all]
// Prints "entries=N directories=N seconds=S".

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

bool g_all = false;
unsigned long long g_entries = 0;
unsigned long long g_directories = 0;

// One buffer per level, kept for the next directory at that depth: the
// level's batch must outlive its children, and allocating a fresh buffer
// for every directory costs more than reading it (the heap grows and
// shrinks with each, and every new page faults).
std::vector<std::unique_ptr<char[]>> g_buffers;

void walk(int fd, std::size_t depth) {
  if (g_buffers.size() <= depth) g_buffers.push_back(std::make_unique<char[]>(kBufferSize));
  char* const buffer = g_buffers[depth].get();
  long n;
  while ((n = ::syscall(SYS_getdents64, fd, buffer, kBufferSize)) > 0) {
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const Dirent64*>(buffer + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (name[0] == '.' && !g_all) continue;
      ++g_entries;
      bool directory = d->d_type == DT_DIR;
      if (d->d_type == DT_UNKNOWN) {
        struct stat st;
        directory = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (!directory) continue;
      ++g_directories;
      const int child = ::openat(fd, name, kOpenFlags);
      if (child < 0) continue;
      walk(child, depth + 1);
      ::close(child);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bare_walk ROOT [--all]\n");
    return 2;
  }
  g_all = argc > 2 && std::strcmp(argv[2], "--all") == 0;
  const auto start = std::chrono::steady_clock::now();
  const int fd = ::open(argv[1], kOpenFlags & ~O_NOFOLLOW);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  walk(fd, 0);
  ::close(fd);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("entries=%llu directories=%llu seconds=%.4f\n", g_entries, g_directories, seconds);
  return 0;
}
