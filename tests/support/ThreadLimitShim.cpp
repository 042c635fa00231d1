// Preloaded into a program under test (LD_PRELOAD), two conditions a user
// can meet, set by the environment:
//
//   SPANWICK_NO_THREADS_WHILE=FILE  while FILE exists, every pthread_create
//       fails with EAGAIN, as at a limit of tasks (ulimit -u, a cgroup's
//       pids.max, systemd's TasksMax): the test creates FILE once the
//       program is up and running.
//   SPANWICK_SLOW_LISTING_US=N  every directory listing the program reads
//       (getdents64 through syscall(), as its walk reads them) waits N
//       microseconds first, as a network share makes its client wait.
//
// Nothing else is changed.

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <ctime>

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using SyscallFunction = long (*)(long, ...);

const char* noThreadsFlag() {
  static const char* flag = std::getenv("SPANWICK_NO_THREADS_WHILE");
  return flag;
}

long slowListingMicroseconds() {
  static const long us = [] {
    const char* text = std::getenv("SPANWICK_SLOW_LISTING_US");
    return text ? std::atol(text) : 0L;
  }();
  return us;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static const auto real = reinterpret_cast<CreateFunction>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (const char* flag = noThreadsFlag(); flag && ::access(flag, F_OK) == 0) return EAGAIN;
  return real(thread, attr, start, arg);
}

extern "C" long syscall(long number, ...) {
  static const auto real = reinterpret_cast<SyscallFunction>(::dlsym(RTLD_NEXT, "syscall"));
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& value : a) value = va_arg(args, long);
  va_end(args);
  if (number == SYS_getdents64 && slowListingMicroseconds() > 0) {
    const long us = slowListingMicroseconds();
    timespec wait{us / 1000000, (us % 1000000) * 1000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
