#pragma once
// The main screen's polling loop and the orderly end of the program.
#include <cstdint>
#include <string>

namespace kalmir {

inline constexpr std::uint32_t kQuitDelayMs = 200;

// Page Down and Page Up turn one page per press; held past the delay a desktop's keyboard
// repeat uses, they go on at its usual pace.
inline constexpr std::uint64_t kPageKeyRepeatDelayMs = 500;
inline constexpr std::uint64_t kPageKeyRepeatIntervalMs = 100;

// One paging key as the main loop last saw it.
struct PageKey {
    bool down = false;
    std::uint64_t nextRepeatMs = 0;  // when a key still held pages again
};

struct PageKeysState {
    PageKey pageDown;
    PageKey pageUp;
};

extern PageKeysState pageKeys;

// Back to no paging key seen down (the main loop starts so).
void resetPageKeys();

// Whether the key, down or not at `nowMs`, pages in this pass: at its press, then, held past
// the repeat delay, once per repeat interval (a stall of the loop brings no burst).
bool pageKeyActs(PageKey& key, bool down, std::uint64_t nowMs);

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
