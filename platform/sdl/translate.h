#pragma once
// The SDL backend's pure parts, kept apart from the window so they can be tested without one:
// key translation to set-1 scan codes and the placement of the screen in the window.
#include <cstdint>

namespace kalmir::platform::sdl {

// The set-1 make code of an SDL scancode (SDL_Scancode value), 0 for keys the reader cannot
// receive. Grey keys give their keypad twins and right Ctrl/Alt the left ones, as the E0h
// prefix is not passed on.
std::uint8_t setOneMakeCode(int sdlScancode);

// Where the 640 × 480 screen lies in an output of width × height pixels: the largest whole
// multiple that fits, centred; an output smaller than the screen shows it at scale 1, centred
// and cropped (x or y then negative).
struct Viewport {
    int x = 0, y = 0, width = 640, height = 480;
};
Viewport fitViewport(int outputWidth, int outputHeight);

// How the screen fills a window: whole multiples only (sharp, a border around), or the largest
// picture of the screen's proportions (whole-number enlargement, then a smooth step to the
// window's size).
enum class ScaleMode { Integer, Fit };

// The screen's place in an output of width × height pixels in the given mode (scale 1, cropped,
// in both modes when the output is smaller than the screen).
Viewport layoutViewport(int outputWidth, int outputHeight, ScaleMode mode);

// The whole multiple of the screen drawn first in Fit mode: the smallest that is at least the
// viewport, so the smooth step only ever shrinks and stays sharp.
int fitPrescale(const Viewport& viewport);

// A position in output pixels as a screen position, clamped to 0..639 and 0..479.
struct ScreenPoint {
    int x = 0, y = 0;
};
ScreenPoint toScreen(const Viewport& viewport, int outputX, int outputY);

// Nearest-pixel scaling of `screenSize` screen pixels onto `size` output pixels along one
// axis: output pixel i shows screen pixel i × screenSize / size.
constexpr int screenPixelOf(int outputIndex, int size, int screenSize) {
    return static_cast<int>(static_cast<long long>(outputIndex) * screenSize / (size < 1 ? 1 : size));
}

// The output pixels (first..last, relative to the viewport) that show screen pixels
// from..to; empty (last < first) when a shrunk screen shows none of them.
struct OutputSpan {
    int first = 0, last = -1;
};
OutputSpan outputSpanOf(int from, int to, int size, int screenSize);

}  // namespace kalmir::platform::sdl
