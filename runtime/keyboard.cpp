#include "runtime/keyboard.h"

#include "platform/platform.h"
#include "runtime/exit.h"

namespace kalmir {

std::array<std::uint8_t, 256> KeyState{};
KeyboardState keyboardState;

void keyboardInit() {
    keyboardState = KeyboardState{};
    registerCleanup(removeKeyboard);
}

void installKeyboard(bool haltOnCtrlAltDel) {
    if (keyboardState.installed) return;
    keyboardState.installed = true;
    keyboardState.haltOnCtrlAltDel = haltOnCtrlAltDel;
    platform::setKeyHandler(keyboardHandler);
    // Keys held while the handler goes in start out as up.
    KeyState.fill(0);
}

void removeKeyboard() {
    if (!keyboardState.installed) return;
    keyboardState.installed = false;
    platform::setKeyHandler(nullptr);
}

void keyboardHandler(std::uint8_t scanByte) {
    // Prefix bytes E0h and E1h fall in here as releases of 60h and 61h, as on the PC.
    if ((scanByte & kReleaseBit) != 0)
        KeyState[scanByte & 0x7F] = 0;
    else
        KeyState[scanByte] = 1;
    if (keyboardState.haltOnCtrlAltDel && KeyState[kScanDel] == 1 && KeyState[kScanCtrl] == 1 &&
        KeyState[kScanAlt] == 1)
        haltProgram(kExitCtrlAltDel);
}

}  // namespace kalmir
