#pragma once
// The desktop's alert sound behind Application::beep().

#include <cstdint>

namespace spanwick::widgets::qt {

// Starts the sound and returns at once (see AlertSound.cpp).
void requestAlertSound();
// Sounds asked for, those the sound thread has dealt with, and those of
// them that rang the window system's bell instead.
std::uint64_t alertSoundsRequested();
std::uint64_t alertSoundsHandled();
std::uint64_t alertSoundsRungAsBell();

}  // namespace spanwick::widgets::qt
