#include "platform/os/Process.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace spanwick::os {

// Handles are limited only by memory on Windows.
void raiseOpenFileLimit() {}

unsigned usableProcessors() {
  // The process's affinity within its processor group (up to 64).
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace spanwick::os
