#include "tools/kinds/sprites.h"

#include <cstdio>

#include "graphics/loaders.h"
#include "storage/pack.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "tools/issue_error.h"
#include "tools/kinds/palette.h"

namespace kalmir::tools {

using namespace spp;

namespace {

// Checks the size before narrowing it to 16 bits, and names the source in the error. 320 × 200
// takes 64,004 bytes and passes; 256 × 256 takes 65,540 and is refused.
Bitmap bitmapOf(const IndexedImage& image, const std::string& name) {
    if (image.width > 0xFFFF || image.height > 0xFFFF || std::size_t{image.width} * image.height + 4 > kMaxBitmapBlock)
        throw IssueError(name + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                         " is too large for a sprite (width x height + 4 must stay within 65,535 bytes)");
    return Bitmap{static_cast<std::uint16_t>(image.width), static_cast<std::uint16_t>(image.height), image.pixels};
}

// "-NN.png" for sprite i.
std::string spriteSuffix(std::size_t i) {
    // Two digits at least: sprite 3 gives "-03.png", sprite 120 gives "-120.png".
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%02zu.png", i);
    return suffix;
}

}  // namespace

std::vector<std::uint8_t> encodeSpritesSpp(std::span<const Bitmap> sprites, MethodChoice method) {
    if (sprites.size() > 0xFFFF) fail("a sprite set holds at most 65,535 sprites");
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        const Bitmap& s = sprites[i];
        if (std::size_t{s.width} * s.height + 4 > kMaxBitmapBlock)
            fail("sprite " + std::to_string(i) + " (" + std::to_string(s.width) + " x " + std::to_string(s.height) +
                 ") is larger than a Bitmap block of 65,535 bytes");
        if (s.pixels.size() < std::size_t{s.width} * s.height)
            fail("sprite " + std::to_string(i) + " has fewer pixels than its size");
    }
    return smallestOf(method, [&](std::uint8_t m) -> std::optional<std::vector<std::uint8_t>> {
        auto out = headerBytes(kTagSprites, m, static_cast<std::uint16_t>(sprites.size()), 0, kSpritesHeaderBytes);
        for (const Bitmap& s : sprites) {
            const auto data = std::span(s.pixels).first(std::size_t{s.width} * s.height);
            if (m == kMethodBitFlagLz && data.size() >= kBitFlagLzStrictLimit) return std::nullopt;
            const auto packed = packBlock(m, data);
            if (packed.size() > kMaxChunkPacked) return std::nullopt;
            appendLe16(out, s.width);
            appendLe16(out, s.height);
            appendLe16(out, packed.size());
            out.insert(out.end(), packed.begin(), packed.end());
        }
        return out;
    }, "the sprite set");
}


std::vector<Bitmap> decodeSpritesSpp(std::span<const std::uint8_t> file) {
    Cursor c = checkedCursor(file, "the sprite set", kTagSprites, kSpritesHeaderBytes);
    const std::uint16_t count = readLe16(c.header, kParam1Offset);
    std::vector<Bitmap> out;
    // There is no table of offsets: a sprite is found only by reading past those before it, so the
    // order of these reads must match the encoder's.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t width = c.word();
        const std::uint16_t height = c.word();
        const std::uint16_t packedLength = c.word();
        // Refused before makeBitmap reserves anything for a size the file merely claims.
        if (std::size_t{width} * height + 4 > kMaxBitmapBlock)
            fail("sprite " + std::to_string(i) + " is larger than a Bitmap block of 65,535 bytes");
        if (packedLength > kMaxChunkPacked) fail("sprite " + std::to_string(i) + "'s packed data is larger than the reader's buffer");
        Bitmap s = makeBitmap(width, height);
        unpackBytes(c.header[kMethodOffset], c.take(packedLength), s.pixels);
        out.push_back(std::move(s));
    }
    return out;
}

IndexedImage spriteImage(const Bitmap& sprite, const std::optional<Palette>& palette) {
    IndexedImage img;
    img.width = sprite.width;
    img.height = sprite.height;
    // Needs at least width × height pixels in the sprite; extra ones are left behind.
    img.pixels.assign(sprite.pixels.begin(), sprite.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{sprite.width} * sprite.height));
    if (palette) {
        img.palette = pngPalette(*palette, kPaletteEntries);
    } else {
        img.palette.resize(kPaletteEntries);
        // Index i is shown as grey level i, so index 128 becomes (128, 128, 128). The indices
        // themselves stay as they are.
        for (std::size_t i = 0; i < kPaletteEntries; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            img.palette[i] = {v, v, v};
        }
    }
    return img;
}

Encoded encodeSpritesMember(const KindInput& input) {
    Encoded out;
    std::vector<Bitmap> sprites;
    for (std::size_t i = 0; i < input.sources.size(); ++i) {
        sprites.push_back(bitmapOf(input.images->images[i], input.sources[i].name));
        out.contentBytes += std::size_t{sprites.back().width} * sprites.back().height;
    }
    out.bytes = encodeSpritesSpp(sprites, input.method);
    return out;
}

DecodedSources decodeSpritesMember(const DecodeInput& in) {
    DecodedSources out;
    const auto sprites = decodeSpritesSpp(in.bytes);
    for (std::size_t i = 0; i < sprites.size(); ++i)
        out.files.push_back({in.base + spriteSuffix(i), encodeIndexedPng(spriteImage(sprites[i], in.palette))});
    return out;
}

// Sprites without pixels are left out.
std::optional<std::vector<ShownImage>> showSpritesMember(std::span<const std::uint8_t> bytes, const std::optional<Palette>& palette) {
    std::vector<ShownImage> out;
    const auto sprites = decodeSpritesSpp(bytes);
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        // The suffix keeps the sprite's number in the file: if sprite 1 is empty, the names go
        // from "-00.png" to "-02.png". With no sprite left the result is an empty list, not
        // nullopt.
        if (sprites[i].width == 0 || sprites[i].height == 0) continue;
        out.push_back({spriteSuffix(i), spriteImage(sprites[i], palette)});
    }
    return out;
}

}  // namespace kalmir::tools
