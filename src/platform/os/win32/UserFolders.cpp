/*
 * Reads the working directory and the profile folder into a buffer that grows until the text fits,
 * and gives an empty string when the system has no answer.
 */
#include "platform/os/UserFolders.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/os/win32/WideText.h"

namespace spanwick::os {

std::string workingDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {};
    // Success counts without the terminating NUL, while a short buffer gives the size needed with
    // it, so only a smaller length means the text fits.
    if (length < buffer.size()) {
      buffer.resize(length);
      return win32::narrowOf(buffer);
    }
    buffer.resize(length);
  }
}

std::string homeFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetEnvironmentVariableW(L"USERPROFILE", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return win32::narrowOf(buffer);
    }
    buffer.resize(length);
  }
}

}  // namespace spanwick::os
