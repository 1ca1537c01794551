#pragma once
// Text in the 8-pixel bitmap fonts: one colour, 9 pixels per character (the ninth column is
// never drawn). Every byte selects the glyph with its number; no byte is a control code.
#include <cstdint>
#include <string_view>

#include "graphics/types.h"
#include "storage/bitmap.h"

namespace kalmir {

inline constexpr std::uint16_t kTextAdvance = 9;

// The width of `length` characters: 9 per character, the blank column after the last included.
inline constexpr std::uint32_t textWidth(std::size_t length) { return kTextAdvance * static_cast<std::uint32_t>(length); }

// Draws the set bits of each glyph into dst with the first cell's top-left corner at (x, y).
// Pixels that would fall outside dst are not written.
void drawTextIntoBitmap(std::uint16_t x, std::uint16_t y, Bitmap& dst, std::string_view text, const Font& font,
                        std::uint8_t colour);

// drawTextIntoBitmap with a signed origin: cells partly left of or above dst draw what fits.
void drawTextClipped(int x, int y, Bitmap& dst, std::string_view text, const Font& font, std::uint8_t colour);

// Draws on the screen, one transparent put per character (colour 0 draws nothing visible).
void drawText(std::uint16_t x, std::uint16_t y, std::string_view text, const Font& font, std::uint8_t colour);

}  // namespace kalmir
