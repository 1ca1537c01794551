#pragma once
// Palettes: a "Palette" file from an indexed PNG's palette (a true-colour one takes the palette
// its sprites were converted to) or a GIMP palette, and back as a swatch PNG.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "graphics/types.h"
#include "tools/kinds/kinds.h"
#include "tools/kinds/spp_codec.h"
#include "tools/png.h"

namespace kalmir::tools {

struct DecodedPalette {
    Palette palette{};              // entries beyond entryCount are 0
    std::uint16_t entryCount = 0;
};

// A "Palette" file of entries 0 .. entryCount − 1 (1..256).
std::vector<std::uint8_t> encodePaletteSpp(const Palette& palette, std::uint16_t entryCount = 256,
                                           MethodChoice method = {});
DecodedPalette decodePaletteSpp(std::span<const std::uint8_t> file);

// 8-bit components to the DAC's 6 bits (the top six bits) and back (exact for 6-bit values).
std::uint8_t to6Bit(std::uint8_t component8);
std::uint8_t to8Bit(std::uint8_t component6);

// The PNG palette as a Palette (entries beyond it stay 0) and its entry count.
DecodedPalette paletteFromPng(const IndexedImage& image);
// A GIMP palette file (.gpl): up to 256 "R G B [name]" lines of 8-bit components.
DecodedPalette parseGimpPalette(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

// The first `entries` entries of a palette as a PNG's, in 8-bit components.
std::vector<Rgb8> pngPalette(const Palette& palette, std::size_t entries);

// A 256 × 256 swatch: 16 × 16 squares of 16 × 16 pixels, entry i at column i % 16, row i / 16,
// its pixels of value i (squares from entryCount on show entry 0), with the palette's first
// entryCount entries as the PNG's palette.
IndexedImage paletteSwatch(const Palette& palette, std::uint16_t entryCount = 256);

// The kind's entries of the table.
Encoded encodePaletteMember(const KindInput& input);
DecodedSources decodePaletteMember(const DecodeInput& input);
std::optional<std::vector<ShownImage>> showPaletteMember(std::span<const std::uint8_t> bytes, const std::optional<Palette>& palette);

}  // namespace kalmir::tools
