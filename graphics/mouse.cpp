/*
 * Draws the mouse cursor in software: the pixels under it are saved, the shape is drawn over them,
 * and the saved pixels go back before it moves. Pointer reports are clamped by pointerMoved and
 * redrawn by onMouseMoved, while screen operations use the touch test, takeCursorOff and
 * putCursorOn around their own transfer. Both sides share cursorState and the display's drawGuard,
 * which keeps a report from redrawing in the middle of a transfer. A shape and the ranges from
 * mouseInit must be set before showCursor.
 */
#include "graphics/mouse.h"

#include <algorithm>
#include <string_view>

#include "graphics/display.h"
#include "graphics/screen_rows.h"

namespace kalmir {

CursorState cursorState;

namespace {

// The arrow, one string per row: '.' transparent (0), 'B' outline (1), 'W' fill (2).
constexpr std::string_view kArrowRows[kCursorHeight] = {
    "BB..........", "BWB.........", "BWWB........", "BWWWB.......", "BWWWWB......",
    "BWWWWWB.....", "BWWWWWWB....", "BWWWWWWWB...", "BWWWWWWWWB..", "BWWWWWWWWWB.",
    "BWWWWWWBBBBB", "BWWWWWWB....", "BWWBBBWB....", "BWB..BWWB...", "BB...BWWB...",
    "B.....BWWB..", "......BWWB..", ".......BWWB.", ".......BWWB.", "........BBB.",
};

Bitmap makeArrow() {
    Bitmap b = makeBitmap(kCursorWidth, kCursorHeight);
    for (std::size_t row = 0; row < kCursorHeight; ++row)
        for (std::size_t col = 0; col < kCursorWidth; ++col) {
            const char c = kArrowRows[row][col];
            b.pixels[row * kCursorWidth + col] = c == 'B' ? 1 : c == 'W' ? 2 : 0;
        }
    return b;
}

// std::clamp needs low <= high, so a reversed range collapses to low: low 5 and high 3 give 5.
std::uint16_t clampTo(int value, std::uint16_t low, std::uint16_t high) {
    return static_cast<std::uint16_t>(std::clamp<int>(value, low, std::max(low, high)));
}

// The platform's pointer reports, kept within the ranges mouseInit set as a driver does.
void pointerMoved(int x, int y, std::uint16_t buttons) {
    onMouseMoved(clampTo(x, cursorState.minX, cursorState.maxX), clampTo(y, cursorState.minY, cursorState.maxY),
                 buttons);
}

void drawShapeAt(std::uint16_t x, std::uint16_t y) {
    // Saving must come before drawing, or the cursor's own pixels would be put back as background.
    rawGetBitmap(x, y, cursorState.width, cursorState.height, cursorState.saveUnder);
    if (cursorState.shape) rawPutBitmap(x, y, *cursorState.shape, true);
    cursorState.savedX = x;
    cursorState.savedY = y;
}

}  // namespace

// The static bitmap lives until the program ends, so the pointer kept in cursorState stays valid.
const Bitmap& builtInCursor() {
    static const Bitmap arrow = makeArrow();
    return arrow;
}

MouseResult mouseInit(std::uint16_t maxX, std::uint16_t maxY) {
    // A second call leaves the ranges of the first in force.
    if (cursorState.installed) return MouseResult::AlreadyInitialised;
    // The platform always has a pointer: there is no driver to detect or reset.
    platform::setPointerHandler(pointerMoved);
    cursorState.minX = 1;
    cursorState.maxX = std::max<std::uint16_t>(maxX, 1);
    cursorState.minY = 1;
    cursorState.maxY = maxY > kMouseRangeBottomMargin ? static_cast<std::uint16_t>(maxY - kMouseRangeBottomMargin)
                                                      : std::uint16_t{1};
    cursorState.installed = true;
    return MouseResult::Ready;
}

void mouseDone() {
    // graphicsInit registers this as a clean-up step, so it may run without mouseInit having been
    // called.
    if (!cursorState.installed) return;
    cursorState.installed = false;
    platform::setPointerHandler(nullptr);
}

void setCursorShape(const Bitmap* shape) {
    if (shape == nullptr) return;
    // Only the pointer is kept: the bitmap must outlive its use as the cursor.
    cursorState.shape = shape;
    cursorState.width = shape->width;
    cursorState.height = shape->height;
    cursorState.saveUnder = makeBitmap(shape->width, shape->height);
}

void showCursor() {
    // Reports are dropped while the cursor is hidden, so the position is asked for afresh here.
    const platform::PointerState p = platform::pointerState();
    auto& c = cursorState;
    c.x = clampTo(p.x, c.minX, c.maxX);
    c.y = clampTo(p.y, c.minY, c.maxY);
    c.buttons = p.buttons;
    c.right = static_cast<std::uint16_t>(c.x + c.width);
    c.bottom = static_cast<std::uint16_t>(c.y + c.height);
    drawShapeAt(c.x, c.y);
    c.shown = 1;
}

std::uint16_t mouseX() { return cursorState.x; }
std::uint16_t mouseY() { return cursorState.y; }
// Asks the platform, because cursorState.buttons misses the reports that onMouseMoved drops.
std::uint16_t mouseButtons() { return platform::pointerState().buttons; }

void onMouseMoved(std::uint16_t x, std::uint16_t y, std::uint16_t buttons) {
    auto& c = cursorState;
    // A report that comes at a bad time is dropped whole: x and y keep naming the place where
    // the cursor is drawn, which the screen operations' touch test relies on.
    if (c.handlerBusy != 0 || c.shown == 0 || displayState.drawGuard != kGuardIdle) return;
    c.handlerBusy = 1;
    c.x = x;
    c.y = y;
    c.buttons = buttons;
    c.right = static_cast<std::uint16_t>(x + c.width);
    c.bottom = static_cast<std::uint16_t>(y + c.height);
    // This restores at savedX and savedY, which still name the old place although x and y have
    // already changed.
    takeCursorOff();
    drawShapeAt(x, y);
    c.handlerBusy = 0;
}

// The sums are 32-bit so that they cannot wrap. With a 12-pixel-wide cursor at x = 100, a
// rectangle starting at column 112 still counts and one at 113 does not.
bool rectangleTouchesCursor(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h) {
    const auto& c = cursorState;
    if (c.shown == 0) return false;
    // Inclusive on every side: a rectangle that only borders the cursor counts.
    return x <= std::uint32_t{c.x} + c.width && std::uint32_t{x} + w >= c.x && y <= std::uint32_t{c.y} + c.height &&
           std::uint32_t{y} + h >= c.y;
}

void takeCursorOff() {
    const auto& c = cursorState;
    if (c.savedX == kNoSavedPosition && c.savedY == kNoSavedPosition) return;
    // Opaque, since saved pixels of value 0 must be restored too.
    rawPutBitmap(c.savedX, c.savedY, c.saveUnder, false);
}

// Saves the background again, as the transfer may have changed it.
void putCursorOn() { drawShapeAt(cursorState.x, cursorState.y); }

void resetCursor() {
    // The handler has to go first: once the state is cleared, mouseDone would no longer remove it.
    if (cursorState.installed) platform::setPointerHandler(nullptr);
    cursorState = CursorState{};
}

}  // namespace kalmir
