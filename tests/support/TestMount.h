#pragma once
// A file system mounted for one test (a tmpfs, a bind mount, proc), taken
// away lazily at the end, so that nothing stays mounted even where a walk
// still holds it open. Needs root; where the system refuses, ok() is false
// and why() says so, for the test to skip.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace spanwick::test {

class TestMount {
 public:
  // mount(2)'s arguments: "tmpfs" with source "none", or a bind mount of
  // `source` (type empty).
  TestMount(const std::string& source, const std::string& target, const std::string& type) : target_(target) {
    if (::geteuid() != 0) {
      why_ = "mounting needs root";
      return;
    }
    const unsigned long flags = type.empty() ? MS_BIND : 0;
    if (::mount(source.c_str(), target.c_str(), type.empty() ? nullptr : type.c_str(), flags, nullptr) != 0) {
      why_ = "mount " + type + " at " + target + " refused: " + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~TestMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string target_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace spanwick::test
