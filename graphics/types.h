#pragma once
// The image types every drawing service works with. `Bitmap` itself lives in storage/bitmap.h
// (the transfer buffer has its shape); here are the palette, the font and the picture.
#include <array>
#include <cstdint>

#include "storage/bitmap.h"
#include "storage/xms.h"

namespace kalmir {

inline constexpr std::size_t kPaletteEntries = 256;
inline constexpr std::size_t kPaletteBytes = kPaletteEntries * 3;
inline constexpr std::uint8_t kMaxComponent = 63;   // the DAC's 6-bit range

// 256 entries of red, green, blue, each 0..63: entry i is bytes 3i, 3i + 1, 3i + 2.
using Palette = std::array<std::uint8_t, kPaletteBytes>;

inline constexpr std::size_t kGlyphBytes = 4096;
inline constexpr std::uint8_t kMaxGlyphRows = 16;
inline constexpr std::uint16_t kGlyphWidth = 8;

// An 8-pixel-wide bitmap font: glyph n occupies glyphs[n × rowCount .. n × rowCount + rowCount − 1],
// one byte per pixel row, top row first, the most significant bit the leftmost pixel. Bytes from
// 256 × rowCount on belong to no glyph.
struct Font {
    std::uint8_t rowCount = 0;   // 1..16
    std::array<std::uint8_t, kGlyphBytes> glyphs{};
};

// A full-screen picture: its pixels (width × height bytes, row-major) in an extended-memory
// block, its own colours beside them.
struct Picture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    XmsBlock pixels;
    Palette palette{};
};

}  // namespace kalmir
