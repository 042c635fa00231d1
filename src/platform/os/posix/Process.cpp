/*
 * Lifts the process's descriptor limit as far as it may go without privilege and counts the
 * processors available to it.
 */
#include "platform/os/Process.h"

#include <sched.h>
#include <sys/resource.h>

#include <thread>

namespace spanwick::os {

void raiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // More processors than the set holds (over 1,024), or no answer.
  const unsigned all = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0, so the result is at least 1.
  return all > 0 ? all : 1;
}

}  // namespace spanwick::os
