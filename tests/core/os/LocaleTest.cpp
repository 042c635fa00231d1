#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/os/Locale.h"
#include "support/TempTree.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace spanwick::os {
namespace {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// glibc's newlocale does not free the list it makes of LOCPATH: its leak,
// kept out of the sanitizer's report.
struct LocpathLeakIgnored {
#if defined(__SANITIZE_ADDRESS__)
  LocpathLeakIgnored() { __lsan_disable(); }
  ~LocpathLeakIgnored() { __lsan_enable(); }
#endif
};

TEST(DecimalSeparator, IsAFullStopWhereTheLocaleGivesNoOther) {
  EXPECT_EQ(decimalSeparator("C"), u".");
  EXPECT_EQ(decimalSeparator("POSIX"), u".");
  EXPECT_EQ(decimalSeparator("xx_NOWHERE.UTF-8"), u".");  // not installed
}

// A locale with a decimal comma, compiled into a scratch directory, so that
// the test does not depend on the locales installed on the machine.
TEST(DecimalSeparator, ComesFromTheLocaleOfTheEnvironment) {
  test::TempTree dir;
  const std::string command = "localedef -c -i '" SPANWICK_TEST_DATA
                              "/locale/comma_numeric.src' -f ANSI_X3.4-1968 '" +
                              dir.path("xx_XX") + "' >/dev/null 2>&1";
  [[maybe_unused]] const int status =
      std::system(command.c_str());  // warns of the categories left out
  struct stat st;
  if (::stat(dir.path("xx_XX/LC_NUMERIC").c_str(), &st) != 0) {
    GTEST_SKIP() << "localedef could not build a locale";
  }
  const ScopedEnv path("LOCPATH", dir.root());
  [[maybe_unused]] const LocpathLeakIgnored leak;

  EXPECT_EQ(decimalSeparator("xx_XX"), u",");
  {
    const ScopedEnv all("LC_ALL", "xx_XX");
    EXPECT_EQ(decimalSeparator(""), u",");
  }
  {
    const ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(decimalSeparator(""), u".");
  }
}

}  // namespace
}  // namespace spanwick::os
