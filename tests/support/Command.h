#pragma once
// Runs a command of the test's own (a reference script) and returns what it
// printed; a failing exit fails the test.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace spanwick::test {

inline std::string runCommand(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

}  // namespace spanwick::test
