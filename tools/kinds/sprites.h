#pragma once
// Sprites: a "Sprites 8-bit" file from indexed PNGs in order (true colour converted to one
// palette), and back, one PNG a sprite in the colours of the set's palette.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "graphics/types.h"
#include "storage/bitmap.h"
#include "tools/kinds/kinds.h"
#include "tools/kinds/spp_codec.h"
#include "tools/png.h"

namespace kalmir::tools {

// A "Sprites 8-bit" file; each sprite's width × height + 4 must stay within 65,535.
std::vector<std::uint8_t> encodeSpritesSpp(std::span<const Bitmap> sprites, MethodChoice method = {});
std::vector<Bitmap> decodeSpritesSpp(std::span<const std::uint8_t> file);

// A PNG of one sprite with `palette` (or a grey ramp when none is given).
IndexedImage spriteImage(const Bitmap& sprite, const std::optional<Palette>& palette);

// The kind's entries of the table.
Encoded encodeSpritesMember(const KindInput& input);
DecodedSources decodeSpritesMember(const DecodeInput& input);
std::optional<std::vector<ShownImage>> showSpritesMember(std::span<const std::uint8_t> bytes, const std::optional<Palette>& palette);

}  // namespace kalmir::tools
