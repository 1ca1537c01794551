#pragma once
// The graphics service's initialisation, third in the entry point's order.
namespace kalmir {

// Marks the mouse not installed, sets screenPalette to basePalette, sets the built-in cursor
// shape, registers mouseDone as the service's clean-up step and lets the exit path return the
// display to the text console.
void graphicsInit();

}  // namespace kalmir
