/*
 * Converts between SPP resource files (palettes, pictures, sprite sets and fonts) and in-memory
 * data, indexed images and PSF console fonts. Each SPP encoder passes smallestFile a lambda that
 * builds the whole file for one packing method, and the shortest result wins. Each SPP decoder
 * walks a Cursor over the file, starting with checkedHeader, and unpacks with the method byte
 * found there. Encoders and decoders test the same packed-size limits, so a change to a layout or
 * limit has to be made on both sides. Palettes are held as 6-bit components and widened to 8 bits
 * only when an image is made. Errors found here are thrown as std::runtime_error through fail.
 */
#include "tools/image_codecs.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "graphics/loaders.h"
#include "runtime/codepage.h"
#include "storage/spp_header.h"
#include "storage/pack.h"
#include "storage/unpack.h"

namespace kalmir::tools {

namespace {

// Byte positions inside the common SPP header. A font keeps its row count as a single byte at the
// first parameter's position, so its header ends sooner than those with two 16-bit parameters.
constexpr std::size_t kMethodOffset = 24;
constexpr std::size_t kParam1Offset = 29;
constexpr std::size_t kParam2Offset = 31;
// smallestFile counts from 0 up to this value, so the image methods must stay consecutive.
constexpr std::uint8_t kLastImageMethod = kMethodLzhuf;
// Largest unpacked picture chunk per method: stored chunks must also fit the 64,996 packed
// bytes, and method 1 stays below the size from which the original decoder reads nothing.
constexpr std::size_t kMaxStoredChunk = kMaxChunkPacked;
constexpr std::size_t kMaxBitFlagChunk = kBitFlagLzStrictLimit - 1;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// An empty choice passes: it means that smallestFile may try every method.
void checkMethodChoice(MethodChoice method) {
    if (method && *method > kLastImageMethod)
        fail("packing method " + std::to_string(*method) + " is not one of 0 (stored), 1 (LZ), 2 (LZHUF)");
}

// Encodes a complete header and returns its first `length` bytes, because the file types store
// prefixes of different lengths. `length` must not exceed the full header.
std::vector<std::uint8_t> headerBytes(std::string_view tag, std::uint8_t method, std::uint16_t param1,
                                      std::uint16_t param2, std::size_t length) {
    const auto full = encodeSppHeader(makeSppHeader(tag, method, 0, param1, param2));
    return {full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)};
}

// Appends the low 16 bits, low byte first: 0x1234 becomes 34 12. Higher bits are dropped, so
// callers must have limited the value to 65,535 before.
void appendLe16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Among the methods a file may use (all, or the one asked for), the one whose whole file comes
// out smallest; `build` returns nothing when the method cannot hold the data. Ties: lower method.
template <typename Build>
std::vector<std::uint8_t> smallestFile(MethodChoice method, Build build, const std::string& what) {
    // Must come before the loop: an unknown method would match no round and be reported as data
    // that does not fit.
    checkMethodChoice(method);
    std::optional<std::vector<std::uint8_t>> best;
    for (std::uint8_t m = 0; m <= kLastImageMethod; ++m) {
        if (method && *method != m) continue;
        auto file = build(m);
        // Since m rises and the comparison is strict, an equal size never replaces an earlier
        // result: sizes of 900, 700 and 700 bytes keep method 1.
        if (file && (!best || file->size() < best->size())) best = std::move(file);
    }
    if (!best) {
        if (method) fail(what + " cannot be packed with method " + std::to_string(*method) + " within the reader's limits");
        fail(what + " does not fit the reader's limits");
    }
    return std::move(*best);
}

// Reading helpers for the decoders: every read is checked against the file's end.
struct Cursor {
    // A view of the caller's bytes, as are the spans that take returns, so the file data must
    // outlive both.
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    const char* what;

    // Returns the next n bytes and moves past them. `at` never exceeds the size, so the
    // subtraction cannot wrap, whereas testing at + n could overflow for a huge n.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (bytes.size() - at < n) fail(std::string(what) + " file is cut short");
        auto s = bytes.subspan(at, n);
        at += n;
        return s;
    }
    std::uint16_t word() { return readLe16(take(2), 0); }
};

// Consumes the header and leaves the cursor on the byte after it. `length` must reach past the
// method byte, which is read here for all four decoders.
std::span<const std::uint8_t> checkedHeader(Cursor& c, std::string_view tag, std::size_t length) {
    auto header = c.take(length);
    if (!headerMatches(header, tag)) {
        // Padding spaces are removed for the message only; the comparison above used the tag as
        // given.
        std::string t(tag);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        fail(std::string("not a \"") + t + "\" SPP file (magic or type tag differ)");
    }
    // Checked once here, so that the decoders can hand the method byte straight to unpackBytes.
    if (header[kMethodOffset] > kLastImageMethod)
        fail("unknown packing method " + std::to_string(header[kMethodOffset]));
    return header;
}

// ---- code page 852 to Unicode for fonts ---------------------------------------------------

// The PC's graphic symbols of the control codes 01h..1Fh (the list dialogs draw 1Eh and 1Fh as
// arrows), with the alternatives console fonts also use.
const std::vector<char32_t>& controlSymbols(std::uint8_t code) {
    // Indexed directly by the code, so it must keep 32 rows, and callers must pass less than 20h.
    // Within a row the order is the preference: for 10h, U+25BA is tried before U+25B6.
    static const std::vector<std::vector<char32_t>> table = {
        {},       {0x263A}, {0x263B}, {0x2665}, {0x2666}, {0x2663}, {0x2660}, {0x2022},
        {0x25D8}, {0x25CB}, {0x25D9}, {0x2642}, {0x2640}, {0x266A}, {0x266B}, {0x263C},
        {0x25BA, 0x25B6}, {0x25C4, 0x25C0}, {0x2195}, {0x203C}, {0x00B6}, {0x00A7}, {0x25AC}, {0x21A8},
        {0x2191}, {0x2193}, {0x2192}, {0x2190}, {0x221F}, {0x2194}, {0x25B2}, {0x25BC},
    };
    return table[code];
}

// Lists the characters whose glyph may stand for a code, best first. Only code 0 gives an empty
// list, which fontFromPsf takes to mean a blank glyph and not a missing one.
std::vector<char32_t> candidatesFor(std::uint8_t code) {
    if (code < 0x20) return controlSymbols(code);
    // In the PC's character set 7Fh is drawn as a small house, not treated as the DEL control
    // code.
    if (code == 0x7F) return {0x2302};
    const char32_t u = cp852ToUnicode(code);
    if (u == 0x00A0) return {0x00A0, 0x0020};   // a no-break space looks like a space
    return {u};
}

// Decodes one character at `at`, which must lie inside b, and returns the number of bytes used.
// That is at least 1 even for bad input, so the table loop in parsePsf always moves on.
std::size_t utf8Sequence(std::span<const std::uint8_t> b, std::size_t at, char32_t& out) {
    const std::uint8_t lead = b[at];
    // The high bits of the lead byte give the length: C4h >> 5 is 6, so two bytes. For C4 84 the
    // mask 1Fh leaves 4, and (4 << 6) | 04h gives U+0104.
    std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    // A stray continuation byte or a sequence running past the end becomes U+FFFD and costs one
    // byte, so that decoding resumes at the next one.
    if (n == 0 || at + n > b.size()) {
        out = 0xFFFD;
        return 1;
    }
    char32_t c = n == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> n));
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (b[at + k] & 0x3F);
    out = c;
    return n;
}

}  // namespace

// ---- SPP writers -------------------------------------------------------------------------

std::vector<std::uint8_t> encodePaletteSpp(const Palette& palette, std::uint16_t entryCount, MethodChoice method) {
    // The count must be checked before the span below is cut, as it decides how many bytes are
    // taken: 256 entries use 768.
    if (entryCount < 1 || entryCount > kPaletteEntries) fail("a palette holds 1 to 256 entries");
    const auto colours = std::span(palette).first(std::size_t{entryCount} * 3);
    return smallestFile(method, [&](std::uint8_t m) -> std::optional<std::vector<std::uint8_t>> {
        const auto packed = packBlock(m, colours);
        if (packed.size() > kMaxPalettePacked) return std::nullopt;
        // The packed length travels as the header's second parameter. decodePaletteSpp takes a
        // shorter header and reads the same field as the word after it.
        auto out = headerBytes(kTagPalette, m, entryCount, static_cast<std::uint16_t>(packed.size()), kSppHeaderBytes);
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }, "the palette");
}

namespace {

// Picture chunks of at most `limit` unpacked bytes; a chunk whose packing exceeds what the
// reader's buffer takes is split in halves until it fits.
bool appendChunks(std::vector<std::uint8_t>& out, std::uint8_t method, std::span<const std::uint8_t> data) {
    // Appends one chunk, or several when it has to split. On failure `out` may already hold the
    // first half, so the caller must discard it, as encodePictureSpp does by returning nothing.
    auto packed = packBlock(method, data);
    if (packed.size() > kMaxChunkPacked) {
        // A single byte cannot be divided further, so the recursion stops and the method is given
        // up.
        if (data.size() < 2) return false;
        const std::size_t half = data.size() / 2;
        // The first half must be written before the second, since the decoder places chunks one
        // after another: 60,001 bytes split into 30,000 and then 30,001.
        return appendChunks(out, method, data.first(half)) && appendChunks(out, method, data.subspan(half));
    }
    // Chunk layout: packed length, unpacked length, packed bytes. decodePictureSpp reads the two
    // words in this order.
    appendLe16(out, packed.size());
    appendLe16(out, data.size());
    out.insert(out.end(), packed.begin(), packed.end());
    return true;
}

}  // namespace

// Writes the header with width and height, then the whole palette unpacked, then the chunks.
// Pixels beyond width x height are ignored.
std::vector<std::uint8_t> encodePictureSpp(std::uint16_t width, std::uint16_t height,
                                           std::span<const std::uint8_t> pixels, const Palette& palette,
                                           MethodChoice method) {
    const std::size_t size = std::size_t{width} * height;
    if (pixels.size() < size) fail("the picture has fewer pixels than its size");
    const auto data = pixels.first(size);
    return smallestFile(method, [&](std::uint8_t m) -> std::optional<std::vector<std::uint8_t>> {
        auto out = headerBytes(kTagGraphics, m, width, height, kPictureHeaderBytes);
        out.insert(out.end(), palette.begin(), palette.end());
        const std::size_t limit = m == kMethodStored ? kMaxStoredChunk : m == kMethodBitFlagLz ? kMaxBitFlagChunk
                                                                                              : kMaxPictureChunk;
        // The reader always reads one chunk, even for a picture without pixels.
        if (size == 0 && !appendChunks(out, m, data)) return std::nullopt;
        // The last chunk takes what is left. Stored, a 320 x 400 picture of 128,000 pixels becomes
        // chunks of 64,996 and 63,004 bytes.
        for (std::size_t at = 0; at < size; at += limit)
            if (!appendChunks(out, m, data.subspan(at, std::min(limit, size - at)))) return std::nullopt;
        return out;
    }, "the picture");
}

// The count goes into a 16-bit header field, hence the limit. Sizes are checked before packing, so
// that the message can name the sprite instead of saying that no method fits.
std::vector<std::uint8_t> encodeSpritesSpp(std::span<const Bitmap> sprites, MethodChoice method) {
    if (sprites.size() > 0xFFFF) fail("a sprite set holds at most 65,535 sprites");
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        const Bitmap& s = sprites[i];
        // The block counts four bytes besides the pixels: 256 x 255 gives 65,284 and fits, while
        // 256 x 256 gives 65,540 and does not.
        if (std::size_t{s.width} * s.height + 4 > kMaxBitmapBlock)
            fail("sprite " + std::to_string(i) + " (" + std::to_string(s.width) + " x " + std::to_string(s.height) +
                 ") is larger than a Bitmap block of 65,535 bytes");
        if (s.pixels.size() < std::size_t{s.width} * s.height)
            fail("sprite " + std::to_string(i) + " has fewer pixels than its size");
    }
    return smallestFile(method, [&](std::uint8_t m) -> std::optional<std::vector<std::uint8_t>> {
        auto out = headerBytes(kTagSprites, m, static_cast<std::uint16_t>(sprites.size()), 0, kSpritesHeaderBytes);
        for (const Bitmap& s : sprites) {
            const auto data = std::span(s.pixels).first(std::size_t{s.width} * s.height);
            // A sprite is a single packed block and is never split as a picture is. The method
            // byte covers the whole set, so one sprite that is too large rules the method out for
            // all of them.
            if (m == kMethodBitFlagLz && data.size() >= kBitFlagLzStrictLimit) return std::nullopt;
            const auto packed = packBlock(m, data);
            if (packed.size() > kMaxChunkPacked) return std::nullopt;
            appendLe16(out, s.width);
            appendLe16(out, s.height);
            // Only the packed length is stored; the decoder gets the unpacked size from width x
            // height.
            appendLe16(out, packed.size());
            out.insert(out.end(), packed.begin(), packed.end());
        }
        return out;
    }, "the sprite set");
}

std::vector<std::uint8_t> encodeFontSpp(const Font& font, MethodChoice method) {
    if (font.rowCount < 1 || font.rowCount > kMaxGlyphRows) fail("a font has 1 to 16 rows per glyph");
    // Glyphs lie rowCount bytes apart, not 16, so the used part is contiguous. With 14 rows it is
    // 3,584 bytes, and code 65 starts at byte 910.
    const auto glyphs = std::span(font.glyphs).first(std::size_t{font.rowCount} * 256);
    return smallestFile(method, [&](std::uint8_t m) -> std::optional<std::vector<std::uint8_t>> {
        const auto packed = packBlock(m, glyphs);
        if (packed.size() > kMaxFontPacked) return std::nullopt;
        // The header is cut just before its first parameter, because the row count pushed next
        // takes that place as one byte.
        auto out = headerBytes(kTagFont, m, 0, 0, kParam1Offset);
        out.push_back(font.rowCount);
        appendLe16(out, packed.size());
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }, "the font");
}

// ---- SPP decoders ------------------------------------------------------------------------

DecodedPalette decodePaletteSpp(std::span<const std::uint8_t> file) {
    Cursor c{file, 0, "the palette"};
    const auto header = checkedHeader(c, kTagPalette, kPaletteHeaderBytes);
    const std::uint16_t entries = readLe16(header, kParam1Offset);
    // Must precede the unpacking, where the count sets the length of the slice of the fixed
    // palette. A count of 0 is accepted here, though encodePaletteSpp refuses it.
    if (entries > kPaletteEntries) fail("the palette says it holds " + std::to_string(entries) + " entries (at most 256)");
    const std::uint16_t packedLength = c.word();
    if (packedLength > kMaxPalettePacked) fail("the palette's packed data is larger than the reader's buffer");
    DecodedPalette out;
    out.entryCount = entries;
    unpackBytes(header[kMethodOffset], c.take(packedLength), std::span(out.palette).first(std::size_t{entries} * 3));
    return out;
}

DecodedPicture decodePictureSpp(std::span<const std::uint8_t> file) {
    Cursor c{file, 0, "the picture"};
    const auto header = checkedHeader(c, kTagGraphics, kPictureHeaderBytes);
    DecodedPicture out;
    out.width = readLe16(header, kParam1Offset);
    out.height = readLe16(header, kParam2Offset);
    const auto palette = c.take(kPaletteBytes);
    std::copy(palette.begin(), palette.end(), out.palette.begin());
    const std::size_t size = std::size_t{out.width} * out.height;
    // The pixels grow chunk by chunk, so a damaged header cannot ask for gigabytes up front.
    std::vector<std::uint8_t> chunk(kMaxPictureChunk);
    std::size_t offset = 0;
    // The body runs once even when size is 0, matching the empty chunk that encodePictureSpp
    // writes for a picture without pixels.
    do {
        const std::uint16_t packedLength = c.word();
        const std::uint16_t unpackedLength = c.word();
        if (packedLength > kMaxChunkPacked || unpackedLength > kMaxPictureChunk)
            fail("a picture chunk is larger than the reader's buffers");
        // Tested before the resize, so the pixel buffer never grows beyond width x height.
        if (offset + unpackedLength > size) fail("the picture's chunks reach past its last pixel");
        out.pixels.resize(offset + unpackedLength);
        unpackBytes(header[kMethodOffset], c.take(packedLength), std::span(out.pixels).subspan(offset, unpackedLength));
        // A chunk with an unpacked length of 0 does not advance the offset, but its two length
        // words still use up four bytes of the file, so the loop ends at the latest when
        // Cursor::take fails.
        offset += unpackedLength;
    } while (offset < size);
    return out;
}

std::vector<Bitmap> decodeSpritesSpp(std::span<const std::uint8_t> file) {
    Cursor c{file, 0, "the sprite set"};
    const auto header = checkedHeader(c, kTagSprites, kSpritesHeaderBytes);
    const std::uint16_t count = readLe16(header, kParam1Offset);
    std::vector<Bitmap> out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t width = c.word();
        const std::uint16_t height = c.word();
        const std::uint16_t packedLength = c.word();
        // Comes before makeBitmap, so a damaged width and height cannot ask for a huge bitmap.
        if (std::size_t{width} * height + 4 > kMaxBitmapBlock)
            fail("sprite " + std::to_string(i) + " is larger than a Bitmap block of 65,535 bytes");
        if (packedLength > kMaxChunkPacked) fail("sprite " + std::to_string(i) + "'s packed data is larger than the reader's buffer");
        Bitmap s = makeBitmap(width, height);
        unpackBytes(header[kMethodOffset], c.take(packedLength), s.pixels);
        out.push_back(std::move(s));
    }
    return out;
}

Font decodeFontSpp(std::span<const std::uint8_t> file) {
    Cursor c{file, 0, "the font"};
    const auto header = checkedHeader(c, kTagFont, kFontHeaderBytes);
    Font font;
    // One byte, unlike the 16-bit parameters of the other types. The limit below must hold before
    // the glyph slice is cut to rowCount x 256 bytes.
    font.rowCount = header[kParam1Offset];
    if (font.rowCount > kMaxGlyphRows) fail("the font has " + std::to_string(font.rowCount) + " rows per glyph (at most 16)");
    const std::uint16_t packedLength = c.word();
    if (packedLength > kMaxFontPacked) fail("the font's packed data is larger than the reader's buffer");
    unpackBytes(header[kMethodOffset], c.take(packedLength), std::span(font.glyphs).first(std::size_t{font.rowCount} * 256));
    return font;
}

// ---- palettes and PNG --------------------------------------------------------------------

std::uint8_t to6Bit(std::uint8_t component8) { return static_cast<std::uint8_t>(component8 >> 2); }
// Copies the top two bits into the low ones so that the full range is reached: 63 becomes 255 and
// 32 becomes 130. to6Bit turns each result back into the same 6-bit value, so a palette survives
// the trip through PNG.
std::uint8_t to8Bit(std::uint8_t component6) {
    const unsigned v = component6 & 0x3F;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

DecodedPalette paletteFromPng(const IndexedImage& image) {
    DecodedPalette out;
    // Colours past 256 are dropped without an error. An empty PNG palette gives a count of 0,
    // which encodePaletteSpp then refuses.
    out.entryCount = static_cast<std::uint16_t>(std::min<std::size_t>(image.palette.size(), kPaletteEntries));
    for (std::size_t i = 0; i < out.entryCount; ++i)
        for (std::size_t k = 0; k < 3; ++k) out.palette[3 * i + k] = to6Bit(image.palette[i][k]);
    return out;
}

DecodedPalette readGimpPalette(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = readSourceFile(path, kMaxTextSourceBytes, "a palette file");
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    std::getline(in, line);
    if (line.rfind("GIMP Palette", 0) != 0) fail(path.string() + ": not a GIMP palette (no \"GIMP Palette\" line)");
    DecodedPalette out;
    // Starts at 1 because the signature line has been read already, so messages give the line as
    // an editor shows it.
    int lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        // The carriage return is included so that blank lines in files with CRLF endings are
        // skipped too.
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#' || line.rfind("Name:", 0) == 0 || line.rfind("Columns:", 0) == 0)
            continue;
        std::istringstream fields(line);
        int rgb[3];
        // Only three numbers are read; a colour name after them is ignored.
        if (!(fields >> rgb[0] >> rgb[1] >> rgb[2]))
            fail(path.string() + ": line " + std::to_string(lineNumber) + ": expected red, green and blue");
        // Checked before storing: a 257th colour would be written past the 768 bytes of the
        // palette.
        if (out.entryCount == kPaletteEntries) fail(path.string() + ": more than 256 colours");
        for (int k = 0; k < 3; ++k) {
            // Must happen before the cast to 8 bits, which would turn 256 into 0.
            if (rgb[k] < 0 || rgb[k] > 255)
                fail(path.string() + ": line " + std::to_string(lineNumber) + ": components are 0 to 255");
            out.palette[3 * out.entryCount + static_cast<std::size_t>(k)] = to6Bit(static_cast<std::uint8_t>(rgb[k]));
        }
        ++out.entryCount;
    }
    if (out.entryCount == 0) fail(path.string() + ": no colours");
    return out;
}

namespace {

// Widens the first `entries` colours to 8 bits; the callers keep the number within 256.
std::vector<Rgb8> pngPalette(const Palette& palette, std::size_t entries) {
    std::vector<Rgb8> out(entries);
    for (std::size_t i = 0; i < entries; ++i)
        out[i] = {to8Bit(palette[3 * i]), to8Bit(palette[3 * i + 1]), to8Bit(palette[3 * i + 2])};
    return out;
}

}  // namespace

IndexedImage paletteSwatch(const Palette& palette, std::uint16_t entryCount) {
    constexpr std::uint32_t kSquare = 16;
    IndexedImage img;
    img.width = img.height = 16 * kSquare;
    img.pixels.resize(std::size_t{img.width} * img.height);
    // At least one entry is kept even for a count of 0, because the squares without an entry of
    // their own point at entry 0.
    const std::size_t entries = std::clamp<std::size_t>(entryCount, 1, kPaletteEntries);
    // Squares past the stored entries show entry 0: the PNG keeps exactly the file's entries.
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            // Squares run left to right, then down, 16 to a row: pixel x = 35, y = 20 lies in
            // column 2 of row 1, which is entry 18.
            const std::size_t i = (y / kSquare) * 16 + x / kSquare;
            img.pixels[std::size_t{y} * img.width + x] = static_cast<std::uint8_t>(i < entries ? i : 0);
        }
    img.palette = pngPalette(palette, entries);
    return img;
}

IndexedImage pictureImage(const DecodedPicture& picture) {
    IndexedImage img;
    img.width = picture.width;
    img.height = picture.height;
    img.pixels = picture.pixels;
    img.palette = pngPalette(picture.palette, kPaletteEntries);
    return img;
}

// Without a palette each index is shown as the grey of the same value, so the PNG still holds the
// sprite's indices unchanged. The sprite must have at least width x height pixels.
IndexedImage spriteImage(const Bitmap& sprite, const std::optional<Palette>& palette) {
    IndexedImage img;
    img.width = sprite.width;
    img.height = sprite.height;
    img.pixels.assign(sprite.pixels.begin(), sprite.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{sprite.width} * sprite.height));
    if (palette) {
        img.palette = pngPalette(*palette, kPaletteEntries);
    } else {
        img.palette.resize(kPaletteEntries);
        for (std::size_t i = 0; i < kPaletteEntries; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            img.palette[i] = {v, v, v};
        }
    }
    return img;
}

// ---- fonts -------------------------------------------------------------------------------

PsfFont parsePsf(std::span<const std::uint8_t> b, const std::string& name) {
    PsfFont psf;
    std::size_t glyphCount = 0;
    std::size_t glyphsAt = 0;
    bool hasTable = false;
    bool psf1 = false;
    // PSF1: a four-byte header whose mode byte selects 512 or 256 glyphs and tells whether a
    // Unicode table follows. Glyphs are always 8 pixels wide, so the height is also the number of
    // bytes per glyph.
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        psf1 = true;
        const std::uint8_t mode = b[2];
        glyphCount = (mode & 0x01) ? 512 : 256;
        hasTable = (mode & 0x06) != 0;
        psf.width = 8;
        psf.height = b[3];
        psf.bytesPerGlyph = b[3];
        glyphsAt = 4;
    } else if (b.size() >= 32 && b[0] == 0x72 && b[1] == 0xB5 && b[2] == 0x4A && b[3] == 0x86) {
        // PSF2 states its own header size, and the glyphs start there rather than at a fixed 32.
        const std::uint32_t headerSize = readLe32(b, 8);
        hasTable = (readLe32(b, 12) & 1) != 0;
        glyphCount = readLe32(b, 16);
        psf.bytesPerGlyph = readLe32(b, 20);
        psf.height = readLe32(b, 24);
        psf.width = readLe32(b, 28);
        glyphsAt = headerSize;
        // Rows are padded to whole bytes: a glyph 9 pixels wide needs 2 bytes per row, so 16 rows
        // need 32. A larger glyph size is accepted.
        if (psf.width == 0 || psf.height == 0 || psf.bytesPerGlyph < std::size_t{(psf.width + 7) / 8} * psf.height)
            fail(name + ": damaged PSF2 header");
    } else {
        fail(name + ": not a PSF1 or PSF2 font");
    }
    // The order matters: glyphsAt is compared before it is subtracted. Dividing the remaining
    // bytes avoids an overflowing product, and the max avoids a division by zero when a PSF1
    // height is 0.
    if (glyphCount == 0 || glyphCount > 65536 || glyphsAt > b.size() ||
        (b.size() - glyphsAt) / std::max<std::size_t>(psf.bytesPerGlyph, 1) < glyphCount)
        fail(name + ": the font's glyphs are cut short");
    psf.glyphs.assign(b.begin() + static_cast<std::ptrdiff_t>(glyphsAt),
                      b.begin() + static_cast<std::ptrdiff_t>(glyphsAt + glyphCount * psf.bytesPerGlyph));
    // Sized even without a table, so every glyph has a list; fontFromPsf recognises a missing
    // table by all lists being empty.
    psf.unicode.resize(glyphCount);
    if (!hasTable) return psf;
    std::size_t at = glyphsAt + glyphCount * psf.bytesPerGlyph;
    // The table has one entry per glyph, in glyph order. If it ends early, the remaining glyphs
    // simply have no characters.
    for (std::size_t g = 0; g < glyphCount && at < b.size(); ++g) {
        bool inSequences = false;   // combining sequences after the separator are not single characters
        if (psf1) {
            // PSF1 entries are 16-bit words: FFFFh closes the glyph's entry and FFFEh opens its
            // combining sequences.
            while (at + 1 < b.size()) {
                const std::uint16_t v = readLe16(b, at);
                at += 2;
                if (v == 0xFFFF) break;
                if (v == 0xFFFE) inSequences = true;
                else if (!inSequences) psf.unicode[g].push_back(v);
            }
        } else {
            // PSF2 entries are UTF-8, with FFh closing the entry and FEh before each sequence.
            // Neither byte occurs in valid UTF-8, so both are tested before a character is
            // decoded.
            while (at < b.size()) {
                const std::uint8_t v = b[at];
                if (v == 0xFF) {
                    ++at;
                    break;
                }
                if (v == 0xFE) {
                    inSequences = true;
                    ++at;
                    continue;
                }
                char32_t cp = 0;
                at += utf8Sequence(b, at, cp);
                if (!inSequences) psf.unicode[g].push_back(cp);
            }
        }
    }
    return psf;
}

PsfFont readPsf(const std::filesystem::path& path) {
    // One path serves .psf and .psf.gz: a gzip stream is inflated in memory.
    std::vector<std::uint8_t> bytes = readSourceFile(path, kMaxFontSourceBytes, "a font file");
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
        constexpr std::size_t kMaxInflated = 64u << 20;
        z_stream z{};
        // Adding 16 to the window bits makes zlib expect a gzip wrapper instead of its own header.
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fail(path.string() + ": cannot inflate");
        std::vector<std::uint8_t> plain;
        std::array<std::uint8_t, 65536> buffer{};
        z.next_in = bytes.data();
        z.avail_in = static_cast<uInt>(bytes.size());
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                // fail throws and z has no destructor to release zlib's memory, so each error exit
                // from this loop calls inflateEnd first.
                inflateEnd(&z);
                fail(path.string() + ": damaged compressed data");
            }
            // avail_out is the unused rest of the buffer, so only the bytes written in this round
            // are copied.
            plain.insert(plain.end(), buffer.begin(), buffer.end() - z.avail_out);
            // Checked every round, so a small file that inflates enormously is stopped at most one
            // 64 KiB buffer past the limit.
            if (plain.size() > kMaxInflated) {
                inflateEnd(&z);
                fail(path.string() + ": too large for a console font");
            }
            // All input is used and the buffer still has room, yet the stream has not ended: the
            // file is cut short. With a full buffer, more output may be waiting, so the loop goes
            // on.
            if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
                inflateEnd(&z);
                fail(path.string() + ": damaged compressed data");
            }
        }
        inflateEnd(&z);
        bytes = std::move(plain);
    }
    return parsePsf(bytes, path.string());
}

namespace {

// ISO 8859-2 bytes A0h..FFh as Unicode (below A0h the code points are the bytes, 80h..9Fh unused).
constexpr char32_t kIso8859_2High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

}  // namespace

// Replaces whatever table the font had, for fonts known to be in ISO 8859-2 order: glyph A1h
// becomes U+0104. Glyphs 00h to 1Fh, 7Fh to 9Fh and those past FFh get no character, so
// fontFromPsf will list codes such as the box-drawing ones as missing.
void assumeIso8859_2Order(PsfFont& psf) {
    psf.unicode.resize(psf.glyphs.size() / std::max<std::size_t>(psf.bytesPerGlyph, 1));
    for (std::size_t g = 0; g < psf.unicode.size(); ++g) {
        psf.unicode[g].clear();
        if (g >= 0x20 && g < 0x7F) psf.unicode[g].push_back(static_cast<char32_t>(g));
        else if (g >= 0xA0 && g < 0x100) psf.unicode[g].push_back(kIso8859_2High[g - 0xA0]);
    }
}

// Reorders the glyphs into code page 852 by inverting the font's Unicode table and looking up the
// candidates of each code. Codes without a match are returned in `missing` instead of causing a
// failure.
FontConversion fontFromPsf(const PsfFont& psf, bool slant) {
    if (psf.width < 1 || psf.width > kGlyphWidth)
        fail("the font's glyphs are " + std::to_string(psf.width) + " pixels wide; the reader draws 8-pixel-wide glyphs");
    if (psf.height < 1 || psf.height > kMaxGlyphRows)
        fail("the font's glyphs are " + std::to_string(psf.height) + " rows high; the reader takes 1 to 16");
    bool anyTable = false;
    std::map<char32_t, std::size_t> glyphOf;
    for (std::size_t g = 0; g < psf.unicode.size(); ++g)
        for (char32_t u : psf.unicode[g]) {
            anyTable = true;
            // emplace keeps the first entry, so when several glyphs claim a character the lowest
            // glyph number wins.
            glyphOf.emplace(u, g);
        }
    // A font without a table must go through assumeIso8859_2Order before it comes here.
    if (!anyTable) fail("the font has no Unicode table, so its glyphs cannot be matched to code page 852");

    FontConversion out;
    out.font.rowCount = static_cast<std::uint8_t>(psf.height);
    // The width check above leaves one byte per row. The source step is bytesPerGlyph, which may
    // include padding, while the target packs glyphs exactly `height` bytes apart.
    const std::size_t rowBytes = (psf.width + 7) / 8;
    for (std::size_t code = 0; code < 256; ++code) {
        const auto candidates = candidatesFor(static_cast<std::uint8_t>(code));
        if (candidates.empty()) continue;   // code 0: a blank glyph
        std::optional<std::size_t> glyph;
        for (char32_t u : candidates)
            if (auto it = glyphOf.find(u); it != glyphOf.end()) {
                glyph = it->second;
                break;
            }
        if (!glyph) {
            out.missing.push_back(static_cast<std::uint8_t>(code));
            continue;
        }
        for (std::size_t r = 0; r < psf.height; ++r)
            out.font.glyphs[code * psf.height + r] = psf.glyphs[*glyph * psf.bytesPerGlyph + r * rowBytes];
    }
    if (slant) slantFont(out.font);
    return out;
}

// Shears the glyphs in place, so a second call would slant them further.
void slantFont(Font& font) {
    const std::size_t rows = font.rowCount;
    for (std::size_t code = 0; code < 256; ++code)
        for (std::size_t r = 0; r < rows; ++r) {
            auto& bits = font.glyphs[code * rows + r];
            // The shift grows by one pixel every four rows from the bottom: with 16 rows the top
            // four move right by 3 and the bottom four stay. Pixels pushed past the right edge are
            // lost.
            bits = static_cast<std::uint8_t>(bits >> ((rows - 1 - r) / 4));
        }
}

IndexedImage fontSheet(const Font& font) {
    // Each cell has one extra column and row for the grid lines; a 16-row font gives cells of 9 x
    // 17 and a sheet of 144 x 272.
    const std::uint32_t cellW = kGlyphWidth + 1, cellH = font.rowCount + 1u;
    IndexedImage img;
    img.width = 16 * cellW;
    img.height = 16 * cellH;
    img.pixels.assign(std::size_t{img.width} * img.height, 0);
    img.palette = {Rgb8{0, 0, 0}, Rgb8{255, 255, 255}, Rgb8{96, 96, 96}};
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::uint32_t cx = x % cellW, cy = y % cellH;
            std::uint8_t v = 0;
            // Grid pixels are handled first, which keeps cx and cy within the glyph for the lookup
            // in the other branch.
            if (cx == kGlyphWidth || cy == font.rowCount) {
                v = 2;
            } else {
                const std::size_t code = (y / cellH) * 16 + x / cellW;
                // The highest bit is the leftmost pixel, so the mask moves right with cx.
                v = (font.glyphs[code * font.rowCount + cy] & (0x80 >> cx)) ? 1 : 0;
            }
            img.pixels[std::size_t{y} * img.width + x] = v;
        }
    return img;
}

// ---- files -------------------------------------------------------------------------------

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes) {
    return readSourceFile(path, maxBytes, "a resource file");
}

void writeStandardOutput(std::span<const std::uint8_t> bytes) {
    // Empty output skips fwrite but is still flushed. The flush matters because output is
    // buffered, and an error such as a full disk may show only then.
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) || std::fflush(stdout) != 0)
        fail(std::string("standard output: cannot write (") + std::strerror(errno) + ")");
}

void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    writeOutputFile(path, bytes);
}

}  // namespace kalmir::tools
