#pragma once
// The 640 × 480 × 256 display and its block operations. Every screen operation takes the
// software cursor off the screen when its rectangle touches it and puts it back afterwards
// (graphics/mouse.h), so the screen never holds the cursor in a read-back and the cursor is
// never overwritten.
//
// The screen is the platform's linear framebuffer (640 bytes a row, 496 rows: rows 480..495
// are spare rows the cursor may reach into). Pixel (x, y) is linear offset y × 640 + x, as it
// was through the banked window. Rectangles reaching beyond the framebuffer are clipped.
#include <cstdint>

#include "graphics/types.h"
#include "storage/bitmap.h"

namespace kalmir {

inline constexpr std::uint16_t kScreenLineBytes = 640;
inline constexpr std::uint16_t kScreenRows = 480;
// Bands of pictures and fills: at most this many bytes go through the transfer buffer at once.
inline constexpr std::uint16_t kBandBytes = 65000;

// drawGuard values: no screen operation, one running, one running that took the cursor off.
inline constexpr std::uint16_t kGuardIdle = 0;
inline constexpr std::uint16_t kGuardCursorOff = 1;
inline constexpr std::uint16_t kGuardBusy = 2;

struct VideoMode {
    std::uint16_t lineBytes = kScreenLineBytes;  // bytes per row, also the visible width
    std::uint16_t height = kScreenRows;          // informational
    std::uint16_t modeNumber = 0x101;            // the VESA number of 640 × 480 × 256
};

inline constexpr VideoMode kReaderVideoMode{kScreenLineBytes, kScreenRows, 0x101};

enum class VideoModeResult : std::uint8_t { Set = 0, Unsupported = 1, Failed = 2 };

struct DisplayState {
    std::uint16_t lineBytes = kScreenLineBytes;
    std::uint16_t drawGuard = kGuardIdle;  // shared with the cursor updater
};

extern DisplayState displayState;

// Switches to the graphics display: Set, Unsupported (a mode other than the reader's) or
// Failed (the platform could not show it).
VideoModeResult setVideoMode(const VideoMode& mode);

// Copies `b` to the screen with its top-left pixel at (x, y). Whole rows, any width.
void putBitmap(std::uint16_t x, std::uint16_t y, const Bitmap& b);
// The same operation (the original's four-bytes-at-a-time form for widths divisible by 4).
void putBitmapFast(std::uint16_t x, std::uint16_t y, const Bitmap& b);
// As putBitmap, but pixels of value 0 leave the screen unchanged.
void putBitmapTransparent(std::uint16_t x, std::uint16_t y, const Bitmap& b);
// Sets out's size to w × h and copies that screen rectangle into its pixels (growing them if
// they are too short; the transfer buffer is used as it is).
void getBitmap(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, Bitmap& out);

// Draws a picture from extended memory in bands through the transfer buffer.
void drawPicture(std::uint16_t x, std::uint16_t y, const Picture& p);

// Fills the rectangle with `colour`, in bands through the transfer buffer.
void fillRect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::uint8_t colour);

// Copies src into dst with src's top-left pixel at column x, row y of dst; no transparency.
// Pixels that would fall outside dst are not written.
void copyBitmapInto(const Bitmap& src, Bitmap& dst, std::uint16_t x, std::uint16_t y);

// Back to the initial display state (tests).
void resetDisplay();

}  // namespace kalmir
