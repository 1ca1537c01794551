/*
 * Puts display, cursor and palette in their start state and hooks into program exit; the shape is
 * set after resetCursor, which would clear it.
 */
#include "graphics/graphics.h"

#include "graphics/display.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "platform/platform.h"
#include "runtime/exit.h"

namespace kalmir {

namespace {

void backToTextConsole() { platform::setTextMode(); }

}  // namespace

void graphicsInit() {
    resetDisplay();
    resetCursor();
    screenPalette = basePalette;
    setCursorShape(&builtInCursor());
    registerCleanup(mouseDone);
    exitState.returnToTextMode = backToTextConsole;
}

}  // namespace kalmir
