// A read-only FUSE file system that passes a real tree through and waits a
// fixed time at every directory open and every directory listing, as an SMB
// or NFS share makes its client wait for a round trip.
//
//   slowfs SOURCE MOUNTPOINT [LATENCY_US] [-- fuse options]
//
// LATENCY_US defaults to 1000. Runs in the foreground with as many threads as
// the kernel sends requests for (libfuse's default pool); stop it with
// fusermount3 -u MOUNTPOINT. Attributes and entries are cached by the kernel
// for a minute, so only opening and listing directories cost the latency.

#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_source;
std::chrono::microseconds g_latency{1000};

std::string real(const char* path) { return g_source + path; }

void roundTrip() { std::this_thread::sleep_for(g_latency); }

void* init(fuse_conn_info*, fuse_config* config) {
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
  const int fd = ::open(real(path).c_str(), info->flags);
  if (fd < 0) return -errno;
  info->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
  const ssize_t n = ::pread(static_cast<int>(info->fh), buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int release(const char*, fuse_file_info* info) {
  ::close(static_cast<int>(info->fh));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: slowfs SOURCE MOUNTPOINT [LATENCY_US] [-- fuse options]\n");
    return 2;
  }
  char resolved[PATH_MAX];
  if (!::realpath(argv[1], resolved)) {
    std::perror(argv[1]);
    return 2;
  }
  g_source = resolved;
  int next = 3;
  if (argc > 3 && std::strcmp(argv[3], "--") != 0) g_latency = std::chrono::microseconds(std::atol(argv[next++]));
  if (next < argc && std::strcmp(argv[next], "--") == 0) ++next;

  std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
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
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
