#include "graphics/display.h"

#include <algorithm>
#include <cstring>

#include "graphics/mouse.h"
#include "graphics/screen_rows.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "storage/xms.h"

namespace kalmir {

DisplayState displayState;

namespace {

constexpr int kFramebufferWidth = platform::kScreenWidth;
constexpr int kFramebufferRows = platform::kFramebufferRows;

// The part of a w × h rectangle at (x, y) that lies on the framebuffer: columns x .. x + cols − 1,
// rows y .. y + rows − 1. Empty (cols or rows 0) when nothing does.
struct Span2d {
    int cols = 0;
    int rows = 0;
};

Span2d onFramebuffer(int x, int y, int w, int h) {
    Span2d s;
    if (x >= kFramebufferWidth || y >= kFramebufferRows) return s;
    s.cols = std::min(w, kFramebufferWidth - x);
    s.rows = std::min(h, kFramebufferRows - y);
    if (s.cols <= 0 || s.rows <= 0) return Span2d{};
    return s;
}

// Rows of `b` that its pixel vector really holds (a short vector is never read past its end).
int storedRows(const Bitmap& b) {
    if (b.width == 0) return 0;
    return static_cast<int>(std::min<std::size_t>(b.height, b.pixels.size() / b.width));
}

// The screen transfer's frame: the guard, and the cursor taken off and put back when the
// rectangle touches it (bordering counts). Events reach the cursor updater only between
// screen operations, so the guard is all the exclusion the transfer needs.
template <typename Move>
void screenTransfer(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, Move move) {
    displayState.drawGuard = kGuardBusy;
    if (rectangleTouchesCursor(x, y, w, h)) {
        displayState.drawGuard = kGuardCursorOff;
        takeCursorOff();
    }
    move();
    if (displayState.drawGuard == kGuardCursorOff) putCursorOn();
    displayState.drawGuard = kGuardIdle;
}

}  // namespace

// ---- raw row transfers, shared with the cursor -------------------------------------------
// They do no touch test and leave the guard alone; the cursor's own drawing uses them.

void rawPutBitmap(std::uint16_t x, std::uint16_t y, const Bitmap& b, bool transparent) {
    const Span2d s = onFramebuffer(x, y, b.width, storedRows(b));
    if (s.cols == 0) return;
    auto fb = platform::framebuffer();
    const std::uint8_t* src = b.pixels.data();
    std::uint8_t* dst = fb.data() + static_cast<std::size_t>(y) * kFramebufferWidth + x;
    for (int row = 0; row < s.rows; ++row) {
        if (transparent) {
            for (int col = 0; col < s.cols; ++col)
                if (src[col] != 0) dst[col] = src[col];
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(s.cols));
        }
        src += b.width;
        dst += kFramebufferWidth;
    }
    platform::framebufferRowsWritten(y, s.rows);
}

void rawGetBitmap(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, Bitmap& out) {
    out.width = w;
    out.height = h;
    const std::size_t need = std::size_t{w} * h;
    if (out.pixels.size() < need) out.pixels.resize(need);
    const Span2d s = onFramebuffer(x, y, w, h);
    // What lies beyond the framebuffer reads as 0.
    if (s.cols != w || s.rows != h) std::fill_n(out.pixels.begin(), need, std::uint8_t{0});
    if (s.cols == 0) return;
    auto fb = platform::framebuffer();
    const std::uint8_t* src = fb.data() + static_cast<std::size_t>(y) * kFramebufferWidth + x;
    std::uint8_t* dst = out.pixels.data();
    for (int row = 0; row < s.rows; ++row) {
        std::memcpy(dst, src, static_cast<std::size_t>(s.cols));
        src += kFramebufferWidth;
        dst += w;
    }
}

// ---- the display ---------------------------------------------------------------------------

VideoModeResult setVideoMode(const VideoMode& mode) {
    // The platform's display has one geometry: 640 bytes a row.
    if (mode.lineBytes != kScreenLineBytes) return VideoModeResult::Unsupported;
    displayState.lineBytes = mode.lineBytes;
    if (!platform::setGraphicsMode()) return VideoModeResult::Failed;
    // Every write to the screen goes through rawPutBitmap, which reports its rows.
    platform::trackFramebufferWrites(true);
    exitState.textMode = false;
    return VideoModeResult::Set;
}

// The original moved rows within one bank two (or four) bytes at a time and so dropped a last
// odd byte (or the last width mod 4 bytes); every row is moved whole here.
void putBitmap(std::uint16_t x, std::uint16_t y, const Bitmap& b) {
    screenTransfer(x, y, b.width, b.height, [&] { rawPutBitmap(x, y, b, false); });
}

void putBitmapFast(std::uint16_t x, std::uint16_t y, const Bitmap& b) { putBitmap(x, y, b); }

void putBitmapTransparent(std::uint16_t x, std::uint16_t y, const Bitmap& b) {
    screenTransfer(x, y, b.width, b.height, [&] { rawPutBitmap(x, y, b, true); });
}

void getBitmap(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, Bitmap& out) {
    screenTransfer(x, y, w, h, [&] { rawGetBitmap(x, y, w, h, out); });
}

void drawPicture(std::uint16_t x, std::uint16_t y, const Picture& p) {
    // A picture without pixels, or with rows longer than the buffer, has no band to draw (the
    // original divided by zero there).
    if (p.width == 0 || p.height == 0 || p.width > kBandBytes) return;
    const std::uint16_t rowsPerBand = std::min<std::uint16_t>(static_cast<std::uint16_t>(kBandBytes / p.width), p.height);
    const std::uint16_t bands = static_cast<std::uint16_t>(p.height / rowsPerBand);
    const std::uint16_t rest = static_cast<std::uint16_t>(p.height - bands * rowsPerBand);
    const std::uint32_t bandBytes = std::uint32_t{rowsPerBand} * p.width;
    transferBuffer.width = p.width;
    transferBuffer.height = rowsPerBand;
    for (std::uint16_t i = 0; i < bands; ++i) {
        xmsFetch(p.pixels, i * bandBytes, static_cast<std::uint16_t>(bandBytes));
        putBitmap(x, static_cast<std::uint16_t>(y + i * rowsPerBand), transferBuffer);
    }
    if (rest > 0) {
        transferBuffer.height = rest;
        xmsFetch(p.pixels, bands * bandBytes, static_cast<std::uint16_t>(std::uint32_t{rest} * p.width));
        putBitmap(x, static_cast<std::uint16_t>(y + bands * rowsPerBand), transferBuffer);
    }
}

void fillRect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::uint8_t colour) {
    if (w == 0 || h == 0) return;
    // Wider than a band can hold is wider than the screen: the columns beyond it are clipped.
    if (w > kBandBytes) w = kScreenLineBytes;
    const std::uint16_t rowsPerBand = std::min<std::uint16_t>(static_cast<std::uint16_t>(kBandBytes / w), h);
    transferBuffer.width = w;
    transferBuffer.height = rowsPerBand;
    std::fill_n(transferBuffer.pixels.begin(), std::min<std::size_t>(kBandBytes, transferBuffer.pixels.size()), colour);
    std::uint16_t done = 0;
    while (done < h) {
        const std::uint16_t rows = std::min<std::uint16_t>(rowsPerBand, static_cast<std::uint16_t>(h - done));
        transferBuffer.height = rows;
        putBitmap(x, static_cast<std::uint16_t>(y + done), transferBuffer);
        done = static_cast<std::uint16_t>(done + rows);
    }
}

void copyBitmapInto(const Bitmap& src, Bitmap& dst, std::uint16_t x, std::uint16_t y) {
    if (x >= dst.width || y >= dst.height) return;
    const int cols = std::min<int>(src.width, dst.width - x);
    const int rows = std::min<int>(storedRows(src), storedRows(dst) - y);
    for (int j = 0; j < rows; ++j) {
        std::memcpy(dst.pixels.data() + static_cast<std::size_t>(y + j) * dst.width + x,
                    src.pixels.data() + static_cast<std::size_t>(j) * src.width, static_cast<std::size_t>(cols));
    }
}

void resetDisplay() { displayState = DisplayState{}; }

}  // namespace kalmir
