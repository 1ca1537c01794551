#pragma once
// Textured button and panel images: a tiled texture framed by a lighter and a darker bevel
// with 45° mitres, an optional icon and an optional caption. The texture is sampled at the
// element's screen position, so all elements continue one pattern tiled from (0, 0).
#include <array>
#include <cstdint>
#include <string_view>

#include "graphics/types.h"
#include "storage/bitmap.h"

namespace kalmir {

// The shades of buttonTextures.
inline constexpr std::size_t lightTexture = 0;   // palette − 10
inline constexpr std::size_t faceTexture = 1;    // palette − 20
inline constexpr std::size_t darkTexture = 2;    // palette − 30

// What buildButtonImage reads, filled by start-up.
struct ButtonState {
    // The three shades of the interface texture, all the same size. Start-up loads the texture
    // sprite into all three and remaps each from a darkened copy of the texture palette.
    std::array<Bitmap, 3> buttonTextures;
    // The caption font (ANTIQUE.SPP) and the caption colours.
    Font captionFont;
    std::uint8_t captionColour = 0;
    std::uint8_t captionPressedColour = 0;
};

extern ButtonState buttonState;

// Back to empty: no texture, no caption font, colours 0 (tests; start-up fills it again).
void resetButtons();

// Builds the raised (pressed = false) or pressed image of a width × height element into dst,
// sampling the textures with the phase (textureX, textureY). `icon` may be null; an empty
// caption draws nothing. Nothing is written outside dst.
void buildButtonImage(std::uint16_t textureX, std::uint16_t textureY, std::uint16_t width, std::uint16_t height,
                      std::uint16_t bevel, Bitmap& dst, std::string_view caption, const Bitmap* icon, bool pressed);

}  // namespace kalmir
