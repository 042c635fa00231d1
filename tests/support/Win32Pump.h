#pragma once
// Waiting in the Win32 backend's tests: the program's own pump (the dialog
// manager included) run until a condition holds, or for a while, sleeping
// between rounds until a message comes or a few milliseconds pass.

#include <windows.h>

#include <chrono>

#include "platform/widgets/Application.h"

namespace spanwick::test {

// Dispatches until `done`, with a patience only a stalled machine needs.
template <class Done>
bool pumpUntil(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    widgets::Application::processMessages();
    if (!done()) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return done();
}

// Dispatches for at least `ms` milliseconds.
inline void pumpFor(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    widgets::Application::processMessages();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

}  // namespace spanwick::test
