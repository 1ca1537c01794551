#pragma once
// The fonts and interface colours that start-up prepares and the screens of the reader share.
// (The caption font and colours of the buttons live with the button builder.)
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "graphics/types.h"
#include "storage/bitmap.h"

namespace kalmir {

inline constexpr std::size_t kFontSlots = 16;

// The fonts and colours of the screens, one record.
struct InterfaceState {
    Font mainFont;     // MODERNFO.SPP
    Font titleFont;    // a copy of mainFont, for the title bar
    Font listFont;     // a copy of mainFont, for the list dialog
    Font lcdFont;      // LCD.SPP: page counter, clock, now-playing field
    Font italicsFont;  // ITALICS.SPP, font slot 1
    Font hugeFont;     // HUGE.SPP, font slot 2
    // Fonts selectable by number inside texts; slots 3..15 are empty (null) and draw nothing.
    std::array<const Font*, kFontSlots> fontTable{};
    std::uint8_t titleColour = 0;
    std::uint8_t lcdColour = 0;
    std::uint8_t dialogColour = 0;
    std::uint8_t listColour = 0;
    std::uint8_t popupDetailColour = 0;
    std::uint8_t popupHeadingColour = 0;
    std::uint8_t popupItemColour = 0;
};

extern InterfaceState interfaceState;

// Everything above back to empty (tests; start-up fills it again).
void resetInterface();

// An interface colour as start-up asks the allocator for it, and where the index goes.
struct InterfaceColour {
    const char* use;  // what is drawn in it (for the authoring tool's messages)
    std::uint8_t red, green, blue;
    std::uint8_t* index;
};
inline constexpr std::size_t kInterfaceColourCount = 9;
// The nine, in the order they are allocated.
extern const std::array<InterfaceColour, kInterfaceColourCount> interfaceColours;

// What the interface palette is made from: the sprites as loaded, each set with the palette
// its file left in the palette it was loaded into.
struct InterfaceArt {
    std::span<Bitmap> scrollIcons;
    const Palette* iconPalette = nullptr;
    std::span<Bitmap> logoSprites;
    const Palette* logoPalette = nullptr;
    std::span<Bitmap> textures;  // the three copies of the texture: light, medium, dark
    const Palette* texturePalette = nullptr;
};

// The parts of the allocation, in their order; the authoring tool looks at the palette after each.
enum class InterfaceStage { ArticleColours, ScrollIcons, Logo, Texture, InterfaceColours };

// Start-up's interface palette: screenPalette from basePalette with the article colours held
// (white), the icons and the logo remapped into it (colour 0 kept transparent), the texture's
// three shades (made in `work`, colour 0 remapped too), then the nine interface colours.
// `afterStage`, when given, is called after each part.
void allocateInterfacePalette(const InterfaceArt& art, Palette& work,
                              const std::function<void(InterfaceStage)>& afterStage = {});

// The font of slot `slot`, or null for an empty or unknown slot.
const Font* fontInSlot(std::uint8_t slot);

// The pixel of button texture `shade` (lightTexture, faceTexture, darkTexture) for screen
// position (sx, sy): every textured surface samples the one screen-wide pattern. 0 while no
// texture is loaded.
std::uint8_t textureSample(std::size_t shade, std::uint32_t sx, std::uint32_t sy);

// A 2-pixel sunken edge around `b` (drawn for screen position (x, y)): dark top and left
// bands, light bottom and right ones over them, as the page counter and the clock have it.
void drawSunkenEdge(Bitmap& b, std::uint16_t x, std::uint16_t y);

}  // namespace kalmir
