#pragma once
// The main screen's polling loop and the orderly end of the program.
#include <cstdint>
#include <string>

namespace kalmir {

inline constexpr std::uint32_t kQuitDelayMs = 200;

// Runs until "KONIEC" is pressed, then ends the program in order. Never returns.
[[noreturn]] void mainLoop();

// The orderly end: settings written, a short pause, exit code 0. Also the answer to the
// window's close request, wherever the program is.
[[noreturn]] void endProgram();

// Hooks the window's close request to endProgram, and the machine's going away (the web
// page hidden for good) to writing the settings.
void hookCloseRequest();

// The texts of the two boxes of the main screen.
std::string systemInfoText();
std::string authorText();

}  // namespace kalmir
