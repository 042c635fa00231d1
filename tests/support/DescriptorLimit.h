#pragma once
// Lowers the soft open-file limit for as long as it lives, so that the
// process has as many descriptors left as a program holding only its
// standard streams would have at `limit`: the descriptors this process
// holds already below it (a test runner's, a toolkit's, ones inherited
// from the shell) raise the limit by as many. A walk at limit 16 in a test
// started by ctest, which may hand a dozen on, then finds the 13 free a
// freshly started program finds, not one.

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace spanwick::test {

class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlim_t held = 0;  // open descriptors from 3 to below the limit
    if (limit != RLIM_INFINITY) {
      // Each one moves the limit up by one, which may bring another below it.
      for (rlim_t counted = 0;; held = counted) {
        counted = 0;
        for (rlim_t fd = 3; fd < limit + held; ++fd) counted += ::fcntl(static_cast<int>(fd), F_GETFD) >= 0;
        if (counted == held) break;
      }
    }
    const rlim_t shifted = limit == RLIM_INFINITY ? limit : limit + held;
    struct rlimit low = saved_;
    low.rlim_cur = std::min(shifted, saved_.rlim_max);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  struct rlimit saved_;
};

}  // namespace spanwick::test
