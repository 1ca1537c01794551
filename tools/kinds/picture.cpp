#include "tools/kinds/picture.h"

#include <algorithm>

#include "graphics/loaders.h"
#include "storage/pack.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "tools/issue_error.h"
#include "tools/kinds/palette.h"

namespace kalmir::tools {

using namespace spp;

namespace {

// Largest unpacked picture chunk per method: stored chunks must also fit the 64,996 packed
// bytes, and method 1 stays below the size from which the original decoder reads nothing.
constexpr std::size_t kMaxStoredChunk = kMaxChunkPacked;
constexpr std::size_t kMaxBitFlagChunk = kBitFlagLzStrictLimit - 1;

// Picture chunks of at most `limit` unpacked bytes; a chunk whose packing exceeds what the
// reader's buffer takes is split in halves until it fits.
bool appendChunks(std::vector<std::uint8_t>& out, std::uint8_t method, std::span<const std::uint8_t> data) {
    // Packs first and looks at the size afterwards, since how far a method shrinks the data, or
    // swells it, is only known then.
    auto packed = packBlock(method, data);
    if (packed.size() > kMaxChunkPacked) {
        if (data.size() < 2) return false;
        // An odd length gives the spare byte to the second half: 5 bytes split into 2 and 3. The
        // first half is appended before the second, which keeps the pixels in order. On false,
        // `out` may already hold some chunks, so the caller has to drop it.
        const std::size_t half = data.size() / 2;
        return appendChunks(out, method, data.first(half)) && appendChunks(out, method, data.subspan(half));
    }
    appendLe16(out, packed.size());
    appendLe16(out, data.size());
    out.insert(out.end(), packed.begin(), packed.end());
    return true;
}

}  // namespace

std::vector<std::uint8_t> encodePictureSpp(std::uint16_t width, std::uint16_t height,
                                           std::span<const std::uint8_t> pixels, const Palette& palette,
                                           MethodChoice method) {
    const std::size_t size = std::size_t{width} * height;
    if (pixels.size() < size) fail("the picture has fewer pixels than its size");
    const auto data = pixels.first(size);
    return smallestOf(method, [&](std::uint8_t m) -> std::optional<std::vector<std::uint8_t>> {
        auto out = headerBytes(kTagGraphics, m, width, height, kPictureHeaderBytes);
        out.insert(out.end(), palette.begin(), palette.end());
        const std::size_t limit = m == kMethodStored ? kMaxStoredChunk : m == kMethodBitFlagLz ? kMaxBitFlagChunk
                                                                                              : kMaxPictureChunk;
        // The reader always reads one chunk, even for a picture without pixels.
        if (size == 0 && !appendChunks(out, m, data)) return std::nullopt;
        for (std::size_t at = 0; at < size; at += limit)
            if (!appendChunks(out, m, data.subspan(at, std::min(limit, size - at)))) return std::nullopt;
        return out;
    }, "the picture");
}

DecodedPicture decodePictureSpp(std::span<const std::uint8_t> file) {
    Cursor c = checkedCursor(file, "the picture", kTagGraphics, kPictureHeaderBytes);
    DecodedPicture out;
    out.width = readLe16(c.header, kParam1Offset);
    out.height = readLe16(c.header, kParam2Offset);
    const auto palette = c.take(kPaletteBytes);
    std::copy(palette.begin(), palette.end(), out.palette.begin());
    const std::size_t size = std::size_t{out.width} * out.height;
    // The pixels grow chunk by chunk, so a damaged header cannot ask for gigabytes up front.
    std::vector<std::uint8_t> chunk(kMaxPictureChunk);
    std::size_t offset = 0;
    // Runs at least once, to match the single empty chunk written for a picture without pixels. A
    // chunk of unpacked length 0 does not advance `offset`, but still uses up four bytes of
    // lengths, so the loop ends at the file's end at the latest.
    do {
        const std::uint16_t packedLength = c.word();
        const std::uint16_t unpackedLength = c.word();
        if (packedLength > kMaxChunkPacked || unpackedLength > kMaxPictureChunk)
            fail("a picture chunk is larger than the reader's buffers");
        if (offset + unpackedLength > size) fail("the picture's chunks reach past its last pixel");
        // Grow before taking the span below: resizing can move the pixels and leave an earlier
        // span dangling.
        out.pixels.resize(offset + unpackedLength);
        unpackBytes(c.header[kMethodOffset], c.take(packedLength), std::span(out.pixels).subspan(offset, unpackedLength));
        offset += unpackedLength;
    } while (offset < size);
    return out;
}

IndexedImage pictureImage(const DecodedPicture& picture) {
    IndexedImage img;
    img.width = picture.width;
    img.height = picture.height;
    img.pixels = picture.pixels;
    img.palette = pngPalette(picture.palette, kPaletteEntries);
    return img;
}

Encoded encodePictureMember(const KindInput& input) {
    const IndexedImage& image = input.images->images.front();
    if (image.width > 0xFFFF || image.height > 0xFFFF) throw IssueError("picture too large");
    Encoded out;
    out.contentBytes = std::size_t{image.width} * image.height;
    out.bytes = encodePictureSpp(static_cast<std::uint16_t>(image.width), static_cast<std::uint16_t>(image.height),
                                 image.pixels, paletteFromPng(image).palette, input.method);
    return out;
}

DecodedSources decodePictureMember(const DecodeInput& in) {
    return {{{in.base + ".png", encodeIndexedPng(pictureImage(decodePictureSpp(in.bytes)))}}, {}, {}, {}};
}

// The palette passed in goes unused, as a picture file carries its own.
std::optional<std::vector<ShownImage>> showPictureMember(std::span<const std::uint8_t> bytes, const std::optional<Palette>&) {
    const DecodedPicture p = decodePictureSpp(bytes);
    // Tested after decoding, so a damaged file throws even if its header gives an empty size.
    if (p.width == 0 || p.height == 0) return std::nullopt;
    return std::vector<ShownImage>{{".png", pictureImage(p)}};
}

}  // namespace kalmir::tools
