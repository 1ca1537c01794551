#pragma once
// Starting and stopping the background music by the settings (music/settings.h): the mixer,
// the chosen output device and the module KALMIR#1.MUS. Runs in the main flow.
#include "music/settings.h"

namespace kalmir {

inline constexpr const char* kBackgroundModule = "KALMIR#1.MUS";

// Starts the background music for deviceChoice: the mixer at 11,025 Hz, the device, the
// module KALMIR#1.MUS from order 0. Choices 1, 6 and unknown ones start nothing.
void startMusic();

// Stops it (choices 2..5 only).
void stopMusic();

}  // namespace kalmir
