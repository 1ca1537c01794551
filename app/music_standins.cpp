/*
 * Composes the now-playing field in the shared transferBuffer, overwriting what was there, and
 * copies it to the screen; the settings, music and menu calls return at once and change nothing.
 */
#include "app/music_standins.h"

#include <algorithm>

#include "graphics/display.h"
#include "graphics/text.h"
#include "magazine/ui.h"
#include "storage/xms.h"

namespace kalmir {

namespace {
constexpr std::uint16_t kNowPlayingX = 226;
constexpr std::uint16_t kNowPlayingWidth = 122;
}  // namespace

void readSettings() {}
void writeSettings() {}
void startMusic() {}
void soundDeviceMenu() {}
void chooseMusicFile() {}

void showNowPlaying(std::string_view text) {
    Bitmap& field = transferBuffer;
    std::fill_n(field.pixels.begin(), std::min<std::size_t>(field.pixels.size(), 65000), std::uint8_t{0});
    field.width = kNowPlayingWidth;
    field.height = static_cast<std::uint16_t>(lcdFont.rowCount + 6);
    // The bottom edge stays fixed: 16 font rows give height 22 and y 456.
    const auto y = static_cast<std::uint16_t>(478 - field.height);
    drawSunkenEdge(field, kNowPlayingX, y);
    drawTextIntoBitmap(3, 3, field, text, lcdFont, lcdColour);
    putBitmap(kNowPlayingX, y, field);
}

}  // namespace kalmir
