/*
 * Prepares what the screens share: an interface palette, a table of colour requests, and texture
 * drawing that follows screen position. allocateInterfacePalette fills screenPalette in a fixed
 * order and finishes by writing each allocated index through the pointers in interfaceColours.
 * After that, drawing code reads the indices from interfaceState and buttonState. drawSunkenEdge
 * takes its pixels from textureSample, which reads the button textures.
 */
#include "magazine/ui.h"

#include "graphics/buttons.h"
#include "graphics/palette.h"
#include "magazine/article.h"

namespace kalmir {

InterfaceState interfaceState;

// Entries hold addresses inside two global records, so resetInterface assigns over interfaceState
// in place and the pointers stay valid.
const std::array<InterfaceColour, kInterfaceColourCount> interfaceColours = {{
    {"the title bar", 34, 63, 35, &interfaceState.titleColour},
    {"the button captions", 34, 63, 35, &buttonState.captionColour},
    {"the pressed button captions", 24, 53, 25, &buttonState.captionPressedColour},
    {"the page counter, clock and now-playing line", 63, 10, 10, &interfaceState.lcdColour},
    {"the message box and sound-device menu", 40, 40, 63, &interfaceState.dialogColour},
    {"the list dialog", 34, 35, 63, &interfaceState.listColour},
    {"the pop-up details", 24, 33, 33, &interfaceState.popupDetailColour},
    {"the pop-up headings", 34, 25, 63, &interfaceState.popupHeadingColour},
    {"the pop-up items", 43, 25, 43, &interfaceState.popupItemColour},
}};

void allocateInterfacePalette(const InterfaceArt& art, Palette& work, const std::function<void(InterfaceStage)>& afterStage) {
    const auto done = [&](InterfaceStage stage) {
        if (afterStage) afterStage(stage);
    };
    screenPalette = basePalette;
    for (std::size_t i = kArticleFirstColour * 3; i < (kArticleFirstColour + kArticleColourCount) * 3; ++i) {
        screenPalette[i] = kMaxComponent;
    }
    done(InterfaceStage::ArticleColours);
    for (Bitmap& icon : art.scrollIcons) remapBitmap(icon, *art.iconPalette, true);
    done(InterfaceStage::ScrollIcons);
    for (Bitmap& sprite : art.logoSprites) remapBitmap(sprite, *art.logoPalette, true);
    done(InterfaceStage::Logo);
    // `work` is reused for each shade, so a texture must be remapped before the next pass
    // overwrites it.
    for (std::size_t k = 0; k < art.textures.size(); ++k) {
        shadePalette(static_cast<std::uint16_t>(k), *art.texturePalette, work);
        remapBitmap(art.textures[k], work, false);
    }
    done(InterfaceStage::Texture);
    for (const InterfaceColour& c : interfaceColours) *c.index = allocateColour(c.red, c.green, c.blue);
    done(InterfaceStage::InterfaceColours);
}

void resetInterface() { interfaceState = InterfaceState{}; }

const Font* fontInSlot(std::uint8_t slot) { return slot < kFontSlots ? interfaceState.fontTable[slot] : nullptr; }


std::uint8_t textureSample(std::size_t shade, std::uint32_t sx, std::uint32_t sy) {
    const Bitmap& t = buttonState.buttonTextures[shade];
    // An unloaded texture has a zero side, which would make the modulo below divide by zero.
    if (t.width == 0 || t.height == 0) return 0;
    // The texture repeats in both directions: with a width of 64, screen column 70 reads texture
    // column 6.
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
    // From here on w - 2 and h - 2 are used as positions, which would be negative in a narrower
    // bitmap.
    if (w < 2 || h < 2) return;
    // Each light line starts one pixel nearer the corner than the one inside it, giving a diagonal
    // joint: at width 10, column 8 turns light from row 2 and column 9 from row 1.
    for (int r = 2; r < h; ++r) set(w - 2, r, lightTexture);
    for (int r = 1; r < h; ++r) set(w - 1, r, lightTexture);
    for (int c = 2; c < w; ++c) set(c, h - 2, lightTexture);
    for (int c = 1; c < w; ++c) set(c, h - 1, lightTexture);
}

}  // namespace kalmir
