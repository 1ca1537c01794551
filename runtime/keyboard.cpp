#include "runtime/keyboard.h"

#include "platform/platform.h"
#include "runtime/exit.h"

namespace kalmir {

KeyboardState keyboardState;

void resetKeyboard() { keyboardState = KeyboardState{}; }

void keyboardInit() {
    resetKeyboard();
    registerCleanup(removeKeyboard);
}

void installKeyboard(bool haltOnCtrlAltDel) {
    if (keyboardState.installed) return;
    keyboardState.installed = true;
    keyboardState.haltOnCtrlAltDel = haltOnCtrlAltDel;
    platform::setKeyHandler(keyboardHandler);
    // Keys held while the handler goes in start out as up.
    keyboardState.KeyState.fill(0);
}

void removeKeyboard() {
    if (!keyboardState.installed) return;
    keyboardState.installed = false;
    platform::setKeyHandler(nullptr);
}

void keyboardHandler(std::uint8_t scanByte) {
    // Prefix bytes E0h and E1h fall in here as releases of 60h and 61h, as on the PC.
    if ((scanByte & kReleaseBit) != 0)
        keyboardState.KeyState[scanByte & 0x7F] = 0;
    else
        keyboardState.KeyState[scanByte] = 1;
    if (keyboardState.haltOnCtrlAltDel && keyboardState.KeyState[kScanDel] == 1 && keyboardState.KeyState[kScanCtrl] == 1 &&
        keyboardState.KeyState[kScanAlt] == 1)
        haltProgram(kExitCtrlAltDel);
}

}  // namespace kalmir
