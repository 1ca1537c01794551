#include "graphics/loaders.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "runtime/exit.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"

namespace kalmir {

namespace {

constexpr std::size_t kMaxPaletteEntries = kPaletteEntries;

// One resource file for the length of a loader call. It is closed explicitly on the way out;
// when the program ends from inside the loader the handle is just let go, keeping the file
// name the exit report shows.
struct ResourceFile {
    VirtualFile file;
    explicit ResourceFile(std::string_view name) { openVirtualFile(file, name); }
    ~ResourceFile() {
        host::closeHandle(file.handle);
    }
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    void read(std::span<std::uint8_t> into) { readVirtualFile(file, into); }
    std::uint16_t readWord() {
        std::array<std::uint8_t, 2> b{};
        read(b);
        return readLe16(b, 0);
    }
    void close() { closeVirtualFile(file); }
};

// Ends the program with code 261; the report names the file (each read clears the name).
[[noreturn]] void badFormat(const ResourceFile& f) {
    exitState.currentFileName = f.file.name;
    haltProgram(kExitBadFormat);
}

// Reads `count` header bytes and checks the magic and the tag; a mismatch ends the program.
template <std::size_t count>
std::array<std::uint8_t, count> readHeader(ResourceFile& f, std::string_view tag) {
    std::array<std::uint8_t, count> header{};
    f.read(header);
    if (!headerMatches(header, tag)) badFormat(f);
    return header;
}

// The methods the image resources use; any other leaves the destination as it was.
bool knownMethod(std::uint8_t method) { return method <= kMethodLzhuf; }

// A packed chunk larger than its working buffer cannot come from a writer of the format: the
// file is unusable (the original would have overrun the buffer).
void checkPacked(const ResourceFile& f, std::size_t packedLength, std::size_t limit) {
    if (packedLength > limit) badFormat(f);
}

}  // namespace

LoadResult loadPalette(std::string_view fileName, Palette& palette) {
    ResourceFile f(fileName);
    const auto header = readHeader<kPaletteHeaderBytes>(f, kTagPalette);
    const std::uint8_t method = header[kMethodOffset];
    // More than 256 entries cannot land in a palette: the first 256 are taken.
    const std::size_t entries = std::min<std::size_t>(readLe16(header, kParam1Offset), kMaxPaletteEntries);
    const std::uint16_t packedLength = f.readWord();
    checkPacked(f, packedLength, kMaxPalettePacked);
    std::vector<std::uint8_t> packed(packedLength);
    f.read(packed);
    if (knownMethod(method)) {
        std::array<std::uint8_t, kPaletteBytes> colours{};
        unpackBytes(method, packed, std::span(colours).first(entries * 3));
        std::copy_n(colours.begin(), entries * 3, palette.begin());
    }
    f.close();
    return LoadResult::Loaded;
}

LoadResult loadPicture(std::string_view fileName, Picture& picture) {
    ResourceFile f(fileName);
    const auto header = readHeader<kPictureHeaderBytes>(f, kTagGraphics);
    const std::uint8_t method = header[kMethodOffset];
    const std::uint16_t width = readLe16(header, kParam1Offset);
    const std::uint16_t height = readLe16(header, kParam2Offset);
    const std::uint32_t size = std::uint32_t{width} * height;
    if (xmsFreeBytes() < size) {
        f.close();
        return LoadResult::NotEnoughMemory;
    }
    xmsAllocate(picture.pixels, size);
    picture.width = width;
    picture.height = height;
    f.read(picture.palette);

    std::vector<std::uint8_t> chunk(kChunkBufferBytes);
    std::uint32_t offset = 0;
    do {
        const std::uint16_t packedLength = f.readWord();
        checkPacked(f, packedLength, kMaxChunkPacked);
        f.read(std::span(chunk).first(std::size_t{packedLength} + 2));
        const std::uint16_t unpackedLength = readLe16(chunk, 0);
        if (unpackedLength > kMaxPictureChunk) badFormat(f);
        // A chunk reaching past the picture's end is cut at the end of its block.
        const auto kept = static_cast<std::uint16_t>(std::min<std::uint32_t>(unpackedLength, size - std::min(offset, size)));
        if (knownMethod(method) && kept > 0) {
            auto data = std::span(transferBuffer.pixels).first(unpackedLength);
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            unpackBytes(method, std::span<const std::uint8_t>(chunk).subspan(2, packedLength), data);
            xmsStore(picture.pixels, offset, kept);
        }
        offset += unpackedLength;
    } while (offset < size);
    f.close();
    return LoadResult::Loaded;
}

LoadResult loadSprites(std::string_view fileName, std::span<Bitmap> table) {
    ResourceFile f(fileName);
    const auto header = readHeader<kSpritesHeaderBytes>(f, kTagSprites);
    const std::uint8_t method = header[kMethodOffset];
    const std::uint16_t count = readLe16(header, kParam1Offset);
    std::vector<std::uint8_t> packed(kChunkBufferBytes);
    // Sprites beyond the caller's table are outside what it asked for and are not read.
    const std::size_t loaded = std::min<std::size_t>(count, table.size());
    for (std::size_t i = 0; i < loaded; ++i) {
        std::array<std::uint8_t, 6> record{};
        f.read(record);
        const std::uint16_t width = readLe16(record, 0);
        const std::uint16_t height = readLe16(record, 2);
        const std::uint16_t packedLength = readLe16(record, 4);
        checkPacked(f, packedLength, kMaxChunkPacked);
        // A sprite must fit in one Bitmap block.
        if (std::size_t{width} * height + 4 > kMaxBitmapBlock) badFormat(f);
        f.read(std::span(packed).first(packedLength));
        Bitmap sprite = makeBitmap(width, height);
        if (knownMethod(method)) unpackBytes(method, std::span(packed).first(packedLength), sprite.pixels);
        table[i] = std::move(sprite);
    }
    f.close();
    return LoadResult::Loaded;
}

LoadResult loadFont(std::string_view fileName, Font& font) {
    ResourceFile f(fileName);
    const auto header = readHeader<kFontHeaderBytes>(f, kTagFont);
    const std::uint8_t method = header[kMethodOffset];
    const std::uint8_t rowCount = header[kParam1Offset];
    if (rowCount > kMaxGlyphRows) badFormat(f);
    font.rowCount = rowCount;
    const std::uint16_t packedLength = f.readWord();
    checkPacked(f, packedLength, kMaxFontPacked);
    std::array<std::uint8_t, kFontBufferBytes> packed{};
    f.read(std::span(packed).first(packedLength));
    if (knownMethod(method)) {
        std::array<std::uint8_t, kGlyphBytes> glyphs{};
        const std::size_t bytes = std::size_t{rowCount} * 256;
        unpackBytes(method, std::span(packed).first(packedLength), std::span(glyphs).first(bytes));
        std::copy_n(glyphs.begin(), bytes, font.glyphs.begin());
    }
    f.close();
    return LoadResult::Loaded;
}

}  // namespace kalmir
