#include "magazine/ui.h"

#include "graphics/buttons.h"

namespace kalmir {

InterfaceState interfaceState;

void resetInterface() { interfaceState = InterfaceState{}; }

const Font* fontInSlot(std::uint8_t slot) { return slot < kFontSlots ? interfaceState.fontTable[slot] : nullptr; }


std::uint8_t textureSample(std::size_t shade, std::uint32_t sx, std::uint32_t sy) {
    const Bitmap& t = buttonState.buttonTextures[shade];
    if (t.width == 0 || t.height == 0) return 0;
    return t.pixels[std::size_t{sy % t.height} * t.width + sx % t.width];
}

void drawSunkenEdge(Bitmap& b, std::uint16_t x, std::uint16_t y) {
    const std::uint16_t w = b.width;
    const std::uint16_t h = b.height;
    const auto set = [&](int c, int r, std::size_t shade) {
        b.pixels[std::size_t(r) * w + c] = textureSample(shade, x + std::uint32_t(c), y + std::uint32_t(r));
    };
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < 2 && c < w; ++c) set(c, r, darkTexture);
    }
    for (int r = 0; r < 2 && r < h; ++r) {
        for (int c = 0; c < w; ++c) set(c, r, darkTexture);
    }
    if (w < 2 || h < 2) return;
    for (int r = 2; r < h; ++r) set(w - 2, r, lightTexture);
    for (int r = 1; r < h; ++r) set(w - 1, r, lightTexture);
    for (int c = 2; c < w; ++c) set(c, h - 2, lightTexture);
    for (int c = 1; c < w; ++c) set(c, h - 1, lightTexture);
}

}  // namespace kalmir
