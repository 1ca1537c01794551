#include "tools/kinds/palette.h"

#include <algorithm>
#include <sstream>

#include "graphics/loaders.h"
#include "storage/pack.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

using namespace spp;

namespace {

}  // namespace

std::vector<std::uint8_t> encodePaletteSpp(const Palette& palette, std::uint16_t entryCount, MethodChoice method) {
    if (entryCount < 1 || entryCount > kPaletteEntries) fail("a palette holds 1 to 256 entries");
    const auto colours = std::span(palette).first(std::size_t{entryCount} * 3);
    return smallestOf(method, [&](std::uint8_t m) -> std::optional<std::vector<std::uint8_t>> {
        const auto packed = packBlock(m, colours);
        if (packed.size() > kMaxPalettePacked) return std::nullopt;
        auto out = headerBytes(kTagPalette, m, entryCount, static_cast<std::uint16_t>(packed.size()), kSppHeaderBytes);
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }, "the palette");
}

// The count and the packed length are both checked before unpacking, because the count sizes the
// span written to: 256 entries fill 768 bytes. Zero entries are accepted here, though
// encodePaletteSpp refuses them.
DecodedPalette decodePaletteSpp(std::span<const std::uint8_t> file) {
    Cursor c = checkedCursor(file, "the palette", kTagPalette, kPaletteHeaderBytes);
    const std::uint16_t entries = readLe16(c.header, kParam1Offset);
    if (entries > kPaletteEntries) fail("the palette says it holds " + std::to_string(entries) + " entries (at most 256)");
    const std::uint16_t packedLength = c.word();
    if (packedLength > kMaxPalettePacked) fail("the palette's packed data is larger than the reader's buffer");
    DecodedPalette out;
    out.entryCount = entries;
    unpackBytes(c.header[kMethodOffset], c.take(packedLength), std::span(out.palette).first(std::size_t{entries} * 3));
    return out;
}

std::uint8_t to6Bit(std::uint8_t component8) { return static_cast<std::uint8_t>(component8 >> 2); }
std::uint8_t to8Bit(std::uint8_t component6) {
    const unsigned v = component6 & 0x3F;
    // The top two bits are repeated at the bottom so that the full range is reached: 63 becomes
    // 252 + 3 = 255, and 32 becomes 128 + 2 = 130, which to6Bit turns back into 32.
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

DecodedPalette paletteFromPng(const IndexedImage& image) {
    DecodedPalette out;
    out.entryCount = static_cast<std::uint16_t>(std::min<std::size_t>(image.palette.size(), kPaletteEntries));
    for (std::size_t i = 0; i < out.entryCount; ++i)
        for (std::size_t k = 0; k < 3; ++k) out.palette[3 * i + k] = to6Bit(image.palette[i][k]);
    return out;
}

DecodedPalette parseGimpPalette(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    std::getline(in, line);
    if (line.rfind("GIMP Palette", 0) != 0) fail(path.string() + ": not a GIMP palette (no \"GIMP Palette\" line)");
    DecodedPalette out;
    int lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#' || line.rfind("Name:", 0) == 0 || line.rfind("Columns:", 0) == 0)
            continue;
        std::istringstream fields(line);
        int rgb[3];
        if (!(fields >> rgb[0] >> rgb[1] >> rgb[2]))
            fail(path.string() + ": line " + std::to_string(lineNumber) + ": expected red, green and blue");
        if (out.entryCount == kPaletteEntries) fail(path.string() + ": more than 256 colours");
        for (int k = 0; k < 3; ++k) {
            if (rgb[k] < 0 || rgb[k] > 255)
                fail(path.string() + ": line " + std::to_string(lineNumber) + ": components are 0 to 255");
            out.palette[3 * out.entryCount + static_cast<std::size_t>(k)] = to6Bit(static_cast<std::uint8_t>(rgb[k]));
        }
        ++out.entryCount;
    }
    if (out.entryCount == 0) fail(path.string() + ": no colours");
    return out;
}

std::vector<Rgb8> pngPalette(const Palette& palette, std::size_t entries) {
    std::vector<Rgb8> out(entries);
    for (std::size_t i = 0; i < entries; ++i)
        out[i] = {to8Bit(palette[3 * i]), to8Bit(palette[3 * i + 1]), to8Bit(palette[3 * i + 2])};
    return out;
}

IndexedImage paletteSwatch(const Palette& palette, std::uint16_t entryCount) {
    constexpr std::uint32_t kSquare = 16;
    IndexedImage img;
    img.width = img.height = 16 * kSquare;
    img.pixels.resize(std::size_t{img.width} * img.height);
    // At least one entry is kept even for an empty palette, because every pixel of the swatch
    // needs a colour to refer to.
    const std::size_t entries = std::clamp<std::size_t>(entryCount, 1, kPaletteEntries);
    // Squares past the stored entries show entry 0: the PNG keeps exactly the file's entries.
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            // Squares run left to right, then down: the pixel at x = 40, y = 20 is in column 2 of
            // row 1, which is entry 18.
            const std::size_t i = (y / kSquare) * 16 + x / kSquare;
            img.pixels[std::size_t{y} * img.width + x] = static_cast<std::uint8_t>(i < entries ? i : 0);
        }
    img.palette = pngPalette(palette, entries);
    return img;
}

// A GIMP palette as it is; a PNG by the image the build gives (a paletted one as it is, a
// true-colour one as its sprites were converted).
Encoded encodePaletteMember(const KindInput& input) {
    const KindSource& source = input.sources.front();
    const DecodedPalette palette = isGimpPalette(source.path) ? parseGimpPalette(source.bytes, source.path)
                                                              : paletteFromPng(input.images->images.at(input.imageIndex));
    Encoded out;
    out.contentBytes = std::size_t{palette.entryCount} * 3;
    out.bytes = encodePaletteSpp(palette.palette, palette.entryCount, input.method);
    return out;
}

// The swatch's palette keeps exactly entryCount entries: its length is the entry count on the
// way back.
DecodedSources decodePaletteMember(const DecodeInput& in) {
    const DecodedPalette p = decodePaletteSpp(in.bytes);
    return {{{in.base + ".png", encodeIndexedPng(paletteSwatch(p.palette, p.entryCount))}}, {}, {}, {}};
}

std::optional<std::vector<ShownImage>> showPaletteMember(std::span<const std::uint8_t> bytes, const std::optional<Palette>&) {
    const DecodedPalette p = decodePaletteSpp(bytes);
    // An empty palette shows nothing here, whereas decodePaletteMember still writes a swatch with
    // one entry.
    if (p.entryCount == 0) return std::nullopt;
    return std::vector<ShownImage>{{".png", paletteSwatch(p.palette, p.entryCount)}};
}

}  // namespace kalmir::tools
