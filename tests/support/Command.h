#pragma once
// Runs the tests' own reference scripts and reads what they print.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace spanwick::test {

// Runs a command and returns what it printed; a failing exit fails the test.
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

// Path bytes -> UTF-16 length, from lines of "<units>\t<path as hex>" as
// the reference scripts write them.
using Listing = std::map<std::string, std::int64_t>;

inline Listing parseListing(const std::string& text) {
  Listing listing;
  std::istringstream in(text);
  std::int64_t units;
  std::string hex;
  while (in >> units >> hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    listing.emplace(std::move(bytes), units);
  }
  return listing;
}

}  // namespace spanwick::test
