// Preloaded (LD_PRELOAD) into a program under test: opening the directory
// named HANG_OPEN_NAME blocks, as an open on a share whose server no longer
// answers, until the file HANG_OPEN_GATE exists (for ever without one).
// HANG_OPEN_MARK is created when such a call starts to block, and
// HANG_OPEN_MARK.returned if it ever returns. With HANG_OPEN_FUSE=1, statfs
// and fstatfs say every file system is FUSE, so that the program reads
// ahead from the start as over a network share.
//
// Directory opens go through openat, or openat2 through syscall(), and a
// walk's start through open; all are caught. Nothing but the C library is
// used.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define FUSE_SUPER_MAGIC 0x65735546

static void touch(const char* path, const char* suffix) {
  char name[4096];
  if (strlen(path) + strlen(suffix) >= sizeof name) return;
  strcpy(name, path);
  strcat(name, suffix);
  const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

static void maybeHang(const char* path) {
  const char* hang = getenv("HANG_OPEN_NAME");
  if (!hang || !path) return;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  if (strcmp(base, hang) != 0) return;
  const int saved = errno;
  const char* mark = getenv("HANG_OPEN_MARK");
  const char* gate = getenv("HANG_OPEN_GATE");
  if (mark) touch(mark, "");
  const struct timespec pause = {0, 20 * 1000 * 1000};
  while (!gate || access(gate, F_OK) != 0) nanosleep(&pause, NULL);
  if (mark) touch(mark, ".returned");
  errno = saved;
}

static int reportsFuse(void) {
  const char* fuse = getenv("HANG_OPEN_FUSE");
  return fuse && strcmp(fuse, "1") == 0;
}

typedef int (*OpenatFn)(int, const char*, int, ...);

static int forwardOpenat(const char* symbol, int dirfd, const char* path, int flags, mode_t mode) {
  static OpenatFn real[2];
  const int which = strcmp(symbol, "openat") == 0 ? 0 : 1;
  if (!real[which]) real[which] = (OpenatFn)dlsym(RTLD_NEXT, symbol);
  maybeHang(path);
  return real[which](dirfd, path, flags, mode);
}

static mode_t modeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return forwardOpenat("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return forwardOpenat("openat64", dirfd, path, flags, mode);
}

typedef int (*OpenFn)(const char*, int, ...);

static int forwardOpen(const char* symbol, const char* path, int flags, mode_t mode) {
  static OpenFn real[2];
  const int which = strcmp(symbol, "open") == 0 ? 0 : 1;
  if (!real[which]) real[which] = (OpenFn)dlsym(RTLD_NEXT, symbol);
  maybeHang(path);
  return real[which](path, flags, mode);
}

// A folder opened by its path (a walk's start).
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return forwardOpen("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeOf(flags, args);
  va_end(args);
  return forwardOpen("open64", path, flags, mode);
}

int __open_2(const char* path, int flags) { return forwardOpen("open", path, flags, 0); }

// What a fortified build calls for openat.
int __openat_2(int dirfd, const char* path, int flags) {
  return forwardOpenat("openat", dirfd, path, flags, 0);
}

// Every system call's arguments are machine words: six are passed on
// whatever the call takes.
long syscall(long number, ...) {
  typedef long (*SyscallFn)(long, ...);
  static SyscallFn real;
  if (!real) real = (SyscallFn)dlsym(RTLD_NEXT, "syscall");
  va_list args;
  va_start(args, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
#ifdef SYS_openat2
  if (number == SYS_openat2) maybeHang((const char*)a[1]);
#endif
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int statfs(const char* path, struct statfs* buf) {
  typedef int (*StatfsFn)(const char*, struct statfs*);
  static StatfsFn real;
  if (!real) real = (StatfsFn)dlsym(RTLD_NEXT, "statfs");
  const int result = real(path, buf);
  if (result == 0 && reportsFuse()) buf->f_type = FUSE_SUPER_MAGIC;
  return result;
}

int fstatfs(int fd, struct statfs* buf) {
  typedef int (*FstatfsFn)(int, struct statfs*);
  static FstatfsFn real;
  if (!real) real = (FstatfsFn)dlsym(RTLD_NEXT, "fstatfs");
  const int result = real(fd, buf);
  if (result == 0 && reportsFuse()) buf->f_type = FUSE_SUPER_MAGIC;
  return result;
}
