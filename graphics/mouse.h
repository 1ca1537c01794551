#pragma once
// The software mouse cursor: a 12 × 20 arrow drawn with colour 0 transparent over a saved
// copy of the screen beneath it, moved by the platform's pointer handler.
#include <cstdint>

#include "platform/platform.h"
#include "storage/bitmap.h"

namespace kalmir {

inline constexpr std::uint16_t kCursorWidth = 12;
inline constexpr std::uint16_t kCursorHeight = 20;
inline constexpr std::uint16_t kNoSavedPosition = 0xFFFF;

enum class MouseResult : std::uint8_t { Ready = 0, NoDriver = 1, AlreadyInitialised = 2, ResetFailed = 3 };

// How far the pointer's top-left pixel may go below maxY (the vertical range is 1 .. maxY − 5).
inline constexpr std::uint16_t kMouseRangeBottomMargin = 5;

struct CursorState {
    bool installed = false;
    std::uint16_t shown = 0;
    std::uint16_t x = 0, y = 0;          // the last accepted report: the arrow's tip
    std::uint16_t buttons = 0;
    std::uint16_t savedX = kNoSavedPosition, savedY = kNoSavedPosition;
    std::uint16_t right = 0, bottom = 0; // x + width, y + height
    std::uint16_t width = 0, height = 0;
    const Bitmap* shape = nullptr;
    Bitmap saveUnder;                    // screen pixels under the cursor, the shape's size
    std::uint16_t handlerBusy = 0;
    // The driver's ranges: positions are kept within minX..maxX and minY..maxY.
    std::uint16_t minX = 1, maxX = 639, minY = 1, maxY = 479;
};

extern CursorState cursorState;

// The built-in arrow: 1 for its outline, 2 for its fill, 0 around it.
const Bitmap& builtInCursor();

// Hooks onMouseMoved into the platform with ranges 1..maxX and 1..maxY − 5.
// Ready or AlreadyInitialised (the platform always has a pointer, so never NoDriver or ResetFailed).
MouseResult mouseInit(std::uint16_t maxX, std::uint16_t maxY);

// Unhooks the pointer handler (a clean-up step of the exit chain).
void mouseDone();

// Uses `shape` (kept by reference; null: nothing changes) and sizes the save-under for it.
void setCursorShape(const Bitmap* shape);

// Puts the cursor on the screen at the pointer's current position.
void showCursor();

// The position of the last accepted movement report.
std::uint16_t mouseX();
std::uint16_t mouseY();
// The button state now (bit 0 left, bit 1 right, bit 2 middle), asked of the platform.
std::uint16_t mouseButtons();

// The movement report: dropped while the handler runs, the cursor is hidden or a screen
// operation is under way; otherwise moves the cursor to (x, y).
void onMouseMoved(std::uint16_t x, std::uint16_t y, std::uint16_t buttons);

// For the screen operations: true when the rectangle touches the shown cursor (borders count).
bool rectangleTouchesCursor(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h);
// Puts the saved screen back at the cursor's last drawn place.
void takeCursorOff();
// Saves the screen under the cursor's current place and draws the cursor there.
void putCursorOn();

// Back to the state before graphicsInit (tests).
void resetCursor();

}  // namespace kalmir
