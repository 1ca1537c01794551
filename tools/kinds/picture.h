#pragma once
// Pictures: a "Graphics 8-bit" file from an indexed PNG (true colour converted), and back.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "graphics/types.h"
#include "tools/kinds/kinds.h"
#include "tools/kinds/spp_codec.h"
#include "tools/png.h"

namespace kalmir::tools {

struct DecodedPicture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;
    Palette palette{};
};

// A "Graphics 8-bit" file; `pixels` holds width × height bytes. Chunks hold at most 65,000
// unpacked bytes (fewer for method 1) and at most 64,996 packed ones.
std::vector<std::uint8_t> encodePictureSpp(std::uint16_t width, std::uint16_t height,
                                           std::span<const std::uint8_t> pixels, const Palette& palette,
                                           MethodChoice method = {});
DecodedPicture decodePictureSpp(std::span<const std::uint8_t> file);

// A PNG of the picture's pixels with its palette.
IndexedImage pictureImage(const DecodedPicture& picture);

// The kind's entries of the table.
Encoded encodePictureMember(const KindInput& input);
DecodedSources decodePictureMember(const DecodeInput& input);
std::optional<std::vector<ShownImage>> showPictureMember(std::span<const std::uint8_t> bytes, const std::optional<Palette>& palette);

}  // namespace kalmir::tools
