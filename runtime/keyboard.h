#pragma once
// The keyboard handler: a table of which keys are down, indexed by set-1 scan code, fed from
// the platform's key events. No key buffer, no repeat, no translation. Ctrl+Alt+Del can end
// the program.
#include <array>
#include <cstdint>

namespace kalmir {

// Scan codes the reader reads.
inline constexpr std::uint8_t kScanI = 0x17;
inline constexpr std::uint8_t kScanCtrl = 0x1D;
inline constexpr std::uint8_t kScanA = 0x1E;
inline constexpr std::uint8_t kScanAlt = 0x38;
inline constexpr std::uint8_t kScanHome = 0x47;
inline constexpr std::uint8_t kScanUp = 0x48;
inline constexpr std::uint8_t kScanPageUp = 0x49;
inline constexpr std::uint8_t kScanEnd = 0x4F;
inline constexpr std::uint8_t kScanDown = 0x50;
inline constexpr std::uint8_t kScanPageDown = 0x51;
inline constexpr std::uint8_t kScanDel = 0x53;

inline constexpr std::uint8_t kReleaseBit = 0x80;

struct KeyboardState {
    // 1 while the key with that scan code is down, 0 otherwise; the handler writes 0..127 only.
    std::array<std::uint8_t, 256> KeyState{};
    bool installed = false;
    bool haltOnCtrlAltDel = false;
};

extern KeyboardState keyboardState;

// Back to the state at program start (tests): not installed, no key down; unhooks nothing.
void resetKeyboard();

// Service initialisation: resetKeyboard, then registers removeKeyboard.
void keyboardInit();

// Hooks the handler (a second call does nothing) and clears all 256 entries of keyboardState.KeyState.
void installKeyboard(bool haltOnCtrlAltDel);

// Unhooks the handler; nothing happens when it is not installed.
void removeKeyboard();

// One scan byte: bit 7 set is a release of (byte & 7Fh), else a press. With haltOnCtrlAltDel,
// Ctrl, Alt and Del all down end the program with code 254.
void keyboardHandler(std::uint8_t scanByte);

}  // namespace kalmir
