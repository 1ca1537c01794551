#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "tools/kinds/image_codecs.h"
#include "tools/png.h"
#include "tools/quantize.h"

namespace kalmir::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes noise(std::size_t n, unsigned seed) {
    // A fixed seed gives the same incompressible bytes on each run.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

Bytes smooth(std::size_t n) {
    Bytes b(n);
    // Runs of seven equal bytes count from 0 to 39 and start over after 280 bytes, which packs
    // well.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i / 7) % 40);
    return b;
}

struct ChunkInfo {
    std::size_t packed, unpacked;
};

std::vector<ChunkInfo> pictureChunks(const Bytes& file) {
    std::vector<ChunkInfo> out;
    // The chunks start at offset 801, after the 33-byte header and the 768-byte palette. Each
    // begins with two little-endian 16-bit lengths, packed then unpacked, and the packed one leads
    // to the next chunk. The walk ends when fewer than four bytes are left.
    for (std::size_t at = 33 + 768; at + 4 <= file.size();) {
        const ChunkInfo c{readLe16(file, at), readLe16(file, at + 2)};
        out.push_back(c);
        at += 4 + c.packed;
    }
    return out;
}

TEST(PictureWriter, ChunksStayWithinWhatAStrictReaderTakes) {
    Palette palette{};
    palette[3] = 63;
    struct Case {
        Bytes pixels;
        std::optional<std::uint8_t> method;
        const char* what;
    };
    const std::vector<Case> cases = {
        {smooth(640 * 480), 0, "stored"},
        {smooth(640 * 480), 1, "method 1"},
        {smooth(640 * 480), 2, "method 2"},
        {noise(640 * 480, 1), 2, "incompressible, method 2"},
        {noise(640 * 480, 2), std::nullopt, "incompressible, smallest"},
        {smooth(640 * 480), std::nullopt, "smallest"},
    };
    for (const auto& c : cases) {
        const Bytes file = encodePictureSpp(640, 480, c.pixels, palette, c.method);
        const std::uint8_t method = file[kMethodOffset];
        if (c.method) {
            EXPECT_EQ(method, *c.method) << c.what;
        }
        std::size_t total = 0;
        for (const auto& chunk : pictureChunks(file)) {
            EXPECT_LE(chunk.packed, 64996u) << c.what;
            EXPECT_LE(chunk.unpacked, 65000u) << c.what;
            if (method == kMethodBitFlagLz) {
                EXPECT_LT(chunk.unpacked, kBitFlagLzStrictLimit) << c.what;
            }
            total += chunk.unpacked;
        }
        EXPECT_EQ(total, 640u * 480u) << c.what;
        const DecodedPicture back = decodePictureSpp(file);
        EXPECT_EQ(back.pixels, c.pixels) << c.what;
        EXPECT_EQ(back.palette, palette) << c.what;
    }
}

TEST(PictureWriter, DefaultIsTheSmallestFile) {
    const Bytes pixels = smooth(320 * 200);
    const Palette palette{};
    const std::size_t best = encodePictureSpp(320, 200, pixels, palette).size();
    for (std::uint8_t m = 0; m <= 2; ++m) EXPECT_LE(best, encodePictureSpp(320, 200, pixels, palette, m).size()) << int(m);
}

TEST(SpritesWriter, MethodOneIsNotUsedForSpritesOf32KOrMore) {
    std::vector<Bitmap> sprites = {Bitmap{200, 200, smooth(40000)}, Bitmap{2, 2, {1, 2, 3, 4}}};
    EXPECT_THROW(encodeSpritesSpp(sprites, std::uint8_t{1}), std::runtime_error);
    const Bytes file = encodeSpritesSpp(sprites);
    EXPECT_NE(file[kMethodOffset], kMethodBitFlagLz);
    const auto back = decodeSpritesSpp(file);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].pixels, sprites[0].pixels);
    EXPECT_EQ(back[1].width, 2);
    std::vector<Bitmap> huge = {Bitmap{256, 256, Bytes(65536, 0)}};
    EXPECT_THROW(encodeSpritesSpp(huge), std::runtime_error);
}

TEST(PaletteWriter, EntriesAndHeader) {
    Palette p{};
    for (std::size_t i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>(i % 64);
    const Bytes file = encodePaletteSpp(p, 16, std::uint8_t{0});
    EXPECT_TRUE(headerMatches(file, kTagPalette));
    EXPECT_EQ(readLe16(file, kParam1Offset), 16);
    EXPECT_EQ(readLe16(file, kParam2Offset), 48);   // the packed length sits where param2 would
    EXPECT_EQ(file.size(), 33u + 48u);
    const DecodedPalette back = decodePaletteSpp(encodePaletteSpp(p));
    EXPECT_EQ(back.entryCount, 256);
    EXPECT_EQ(back.palette, p);
    EXPECT_THROW(encodePaletteSpp(p, 0), std::runtime_error);
    EXPECT_THROW(encodePaletteSpp(p, 16, std::uint8_t{3}), std::runtime_error);
}

TEST(Decoders, RejectWhatTheLoadersReject) {
    Font tall;
    tall.rowCount = 16;
    Bytes font = encodeFontSpp(tall);
    EXPECT_EQ(decodeFontSpp(font).rowCount, 16);
    font[kParam1Offset] = 17;
    EXPECT_THROW(decodeFontSpp(font), std::runtime_error);
    EXPECT_THROW(decodePaletteSpp(encodeFontSpp(tall)), std::runtime_error);   // another type's tag
    Bytes cut = encodePaletteSpp(Palette{});
    cut.resize(cut.size() - 1);
    EXPECT_THROW(decodePaletteSpp(cut), std::runtime_error);
}

TEST(Components, SixBitsRoundTripThroughEight) {
    // Each six-bit value has to survive widening and narrowing, or converting a palette back and
    // forth would shift its colours.
    for (unsigned v = 0; v < 64; ++v) EXPECT_EQ(to6Bit(to8Bit(static_cast<std::uint8_t>(v))), v);
    EXPECT_EQ(to8Bit(63), 255);
    EXPECT_EQ(to6Bit(255), 63);
}

// ---- PSF -------------------------------------------------------------------------------

// A PSF2 font of glyphs 8 wide, `rows` high: glyph g's row r is (g << 4) | r; each glyph maps
// to the code points given (as UTF-8), the last one also with a combining sequence.
Bytes psf2(std::uint32_t rows, const std::vector<std::vector<char32_t>>& map) {
    // Eight little-endian 32-bit fields form the header: magic, version, header size, flags (1 for
    // a Unicode table), glyph count, bytes per glyph, height and width. At width 8 a row is one
    // byte, so bytes per glyph equals the height.
    Bytes b = {0x72, 0xB5, 0x4A, 0x86};
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(0);
    put32(32);
    put32(1);
    put32(static_cast<std::uint32_t>(map.size()));
    put32(rows);
    put32(rows);
    put32(8);
    // The value tells a test which glyph and row a byte came from: glyph 2, row 3 is 23h. This is
    // unique for up to 16 glyphs of up to 16 rows.
    for (std::size_t g = 0; g < map.size(); ++g)
        for (std::uint32_t r = 0; r < rows; ++r) b.push_back(static_cast<std::uint8_t>((g << 4) | r));
    // Writes one to three bytes, enough for code points below 10000h: U+0105 becomes C4 85 and
    // U+25B2 becomes E2 96 B2.
    auto utf8 = [&](char32_t c) {
        if (c < 0x80) {
            b.push_back(static_cast<std::uint8_t>(c));
        } else if (c < 0x800) {
            b.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
            b.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        } else {
            b.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
            b.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
            b.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        }
    };
    for (std::size_t g = 0; g < map.size(); ++g) {
        for (char32_t c : map[g]) utf8(c);
        // FEh opens a sequence and FFh ends the glyph's entry. Neither byte occurs in UTF-8, so
        // they cannot be mistaken for characters.
        if (g + 1 == map.size()) {
            b.push_back(0xFE);
            utf8(U'e');
            utf8(0x0301);
        }
        b.push_back(0xFF);
    }
    return b;
}

TEST(Psf, Psf2TableMapsCodePage852) {
    // Glyph 0 'A', 1 'ą' (code page 852 A5h), 2 '▲' (1Eh), 3 '▼' (1Fh) and 'e' only in a sequence.
    const Bytes bytes = psf2(10, {{U'A'}, {0x0105}, {0x25B2}, {0x25BC, U'v'}});
    const PsfFont psf = parsePsf(bytes, "test");
    EXPECT_EQ(psf.height, 10u);
    ASSERT_EQ(psf.unicode.size(), 4u);
    EXPECT_EQ(psf.unicode[3], (std::vector<char32_t>{0x25BC, U'v'}));   // the sequence is not a character
    const FontConversion c = fontFromPsf(psf, false);
    EXPECT_EQ(c.font.rowCount, 10);
    // A glyph's rows lie together from code x 10. Glyph 3 is expected at both 1Fh and 'v', since
    // it maps to two characters.
    for (std::uint32_t r = 0; r < 10; ++r) {
        EXPECT_EQ(c.font.glyphs[0x41 * 10 + r], 0x00 | r);
        EXPECT_EQ(c.font.glyphs[0xA5 * 10 + r], 0x10 | r);
        EXPECT_EQ(c.font.glyphs[0x1E * 10 + r], 0x20 | r);
        EXPECT_EQ(c.font.glyphs[0x1F * 10 + r], 0x30 | r);
        EXPECT_EQ(c.font.glyphs[U'v' * 10 + r], 0x30 | r);
    }
    EXPECT_EQ(c.font.glyphs[U'e' * 10], 0);
    // Missing: everything else but code 0 (always blank, never reported).
    EXPECT_EQ(c.missing.size(), 255u - 5u);
    EXPECT_EQ(std::count(c.missing.begin(), c.missing.end(), std::uint8_t{0}), 0);
    EXPECT_EQ(std::count(c.missing.begin(), c.missing.end(), std::uint8_t{'e'}), 1);
}

TEST(Psf, Psf1TableAndLimits) {
    Bytes b = {0x36, 0x04, 0x02, 8};   // 256 glyphs with a table, 8 rows
    for (int g = 0; g < 256; ++g)
        for (int r = 0; r < 8; ++r) b.push_back(static_cast<std::uint8_t>(g == 0x42 ? 0xF0 : 0));
    for (int g = 0; g < 256; ++g) {
        if (g == 0x42) {
            // PSF1 tables use little-endian 16-bit units, where FFFEh opens a sequence and FFFFh
            // ends the glyph. The 'A' inside the sequence must not be mapped, which the blank
            // glyph 41h below confirms.
            b.insert(b.end(), {0x42, 0x00, 0xFE, 0xFF, 0x41, 0x00, 0xFF, 0xFF});   // 'B', then a sequence
        } else {
            b.insert(b.end(), {0xFF, 0xFF});
        }
    }
    const PsfFont psf = parsePsf(b, "test");
    ASSERT_EQ(psf.unicode[0x42].size(), 1u);
    const FontConversion c = fontFromPsf(psf, false);
    EXPECT_EQ(c.font.glyphs[0x42 * 8], 0xF0);
    EXPECT_EQ(c.font.glyphs[0x41 * 8], 0);

    EXPECT_THROW(parsePsf(Bytes{1, 2, 3, 4}, "x"), std::runtime_error);
    Bytes cut = b;
    // The header and 256 glyphs of 8 bytes take 4 + 2048 = 2052 bytes, so 100 end among the
    // glyphs.
    cut.resize(100);
    EXPECT_THROW(parsePsf(cut, "x"), std::runtime_error);
    // Parsing takes 17 rows; it is the conversion that refuses more than 16.
    const PsfFont tall = parsePsf(psf2(17, {{U'A'}}), "x");
    EXPECT_THROW(fontFromPsf(tall, false), std::runtime_error);
    Bytes noTable = b;
    // Clearing the mode byte drops the table flag. The file still parses, but the conversion has
    // no characters to place its glyphs by and throws.
    noTable[2] = 0;
    EXPECT_THROW(fontFromPsf(parsePsf(noTable, "x"), false), std::runtime_error);
    PsfFont iso = parsePsf(noTable, "x");
    assumeIso8859_2Order(iso);   // glyph B1h of ISO 8859-2 is 'ą', code page 852 A5h
    iso.glyphs[0xB1 * 8] = 0x81;
    EXPECT_EQ(fontFromPsf(iso, false).font.glyphs[0xA5 * 8], 0x81);
}

TEST(Fonts, SlantShearsTowardsTheTop) {
    Font f;
    f.rowCount = 16;
    // The leftmost pixel is set in each row, so a shift shows as the position of one bit. The top
    // row moves three pixels, row 4 moves two, and the bottom row stays.
    for (int r = 0; r < 16; ++r) f.glyphs[0x49 * 16 + static_cast<std::size_t>(r)] = 0x80;
    slantFont(f);
    EXPECT_EQ(f.glyphs[0x49 * 16 + 0], 0x80 >> 3);
    EXPECT_EQ(f.glyphs[0x49 * 16 + 4], 0x80 >> 2);
    EXPECT_EQ(f.glyphs[0x49 * 16 + 15], 0x80);
}

TEST(Fonts, SheetShowsEveryGlyphInItsCell) {
    Font f;
    f.rowCount = 8;
    f.glyphs[0xA5 * 8 + 3] = 0x81;
    const IndexedImage sheet = fontSheet(f);
    // 16 cells of 8 pixels plus a 1-pixel border make 16 x 9 = 144 each way.
    ASSERT_EQ(sheet.width, 144u);
    ASSERT_EQ(sheet.height, 144u);
    // A5h is column 5 of cell row 10, so its row 3 starts at x0 = 45, y0 = 90 + 3 = 93. The
    // pattern 81h sets the first and last pixel of that row.
    const std::size_t x0 = (0xA5 % 16) * 9, y0 = (0xA5 / 16) * 9 + 3;
    EXPECT_EQ(sheet.pixels[y0 * 144 + x0], 1);
    EXPECT_EQ(sheet.pixels[y0 * 144 + x0 + 7], 1);
    EXPECT_EQ(sheet.pixels[y0 * 144 + x0 + 1], 0);
    EXPECT_EQ(sheet.pixels[y0 * 144 + x0 + 8], 2);   // cell border
}

TEST(Decoders, DamagedFilesThrowAndNeverReadPastTheirEnd) {
    Font font;
    font.rowCount = 8;
    std::vector<Bitmap> sprites = {Bitmap{3, 2, {1, 2, 3, 4, 5, 6}}};
    // Each decoder checks what it takes from a decoded file against the limits of its kind.
    using Decoder = void (*)(const Bytes&);
    // Lambdas without captures convert to plain function pointers, so they fit in one list. Their
    // checks also run on damaged files that still decode.
    const Decoder palette = [](const Bytes& b) { EXPECT_LE(decodePaletteSpp(b).entryCount, 256u); };
    const Decoder picture = [](const Bytes& b) {
        const DecodedPicture p = decodePictureSpp(b);
        EXPECT_EQ(p.pixels.size(), std::size_t{p.width} * p.height);
    };
    const Decoder spriteTable = [](const Bytes& b) {
        for (const Bitmap& s : decodeSpritesSpp(b)) {
            EXPECT_LE(std::size_t{s.width} * s.height + 4, kMaxBitmapBlock);
            EXPECT_GE(s.pixels.size(), std::size_t{s.width} * s.height);
        }
    };
    const Decoder sppFont = [](const Bytes& b) { EXPECT_LE(decodeFontSpp(b).rowCount, 16); };
    const Decoder psfFont = [](const Bytes& b) { EXPECT_LE(fontFromPsf(parsePsf(b, "x"), true).font.rowCount, 16); };
    const std::vector<Decoder> decoders = {palette, picture, spriteTable, sppFont, psfFont};
    // The files, each with the decoder of its kind and the length below which a cut is refused:
    // an SPP file's whole length; a PSF's header and glyphs (a cut Unicode table is taken as
    // far as it goes).
    struct File {
        Bytes good;
        // An index into decoders, so it has to follow the order of that list.
        std::size_t own;
        // 0 stands for the whole length of the file.
        std::size_t needed;
    };
    const std::vector<File> files = {
        {encodePaletteSpp(Palette{}, 256, std::uint8_t{2}), 0, 0},
        {encodePictureSpp(16, 8, smooth(128), Palette{}, std::uint8_t{1}), 1, 0},
        {encodeSpritesSpp(sprites, std::uint8_t{2}), 2, 0},
        {encodeFontSpp(font, std::uint8_t{2}), 3, 0},
        {psf2(8, {{U'A'}, {0x0105}}), 4, 32 + 2 * 8},
    };
    // Catches std::runtime_error and its subclasses. Another exception, such as std::bad_alloc
    // from an absurd size, leaves the lambda and fails the test.
    const auto decodes = [](Decoder decoder, const Bytes& bytes) {
        try {
            decoder(bytes);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    std::mt19937 rng(7);
    for (const auto& [good, own, neededOrZero] : files) {
        const std::size_t needed = neededOrZero == 0 ? good.size() : neededOrZero;
        ASSERT_TRUE(decodes(decoders[own], good)) << "kind " << own;
        // The step limits this to 97 cuts a file, beginning with the empty file. The PSF font has
        // 57 bytes, so its step is 1 and each shorter length is tried.
        for (std::size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 97) {
            // Round 0 is the plain cut; the other three also overwrite one random byte. The fixed
            // seed makes a failure repeatable.
            for (int flip = 0; flip < 4; ++flip) {
                // Each try gets its bytes in a buffer of their exact size, so that a read past
                // the end is caught by the sanitizer build.
                Bytes bad(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
                if (flip && !bad.empty()) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
                for (std::size_t kind = 0; kind < decoders.size(); ++kind) {
                    // With a changed byte, a file's own decoder may accept or refuse it; what
                    // counts then is that the checks inside the decoder hold.
                    const bool decoded = decodes(decoders[kind], bad);
                    // A file cut short is refused; so is one of another kind, damaged or not
                    // (one changed byte cannot turn one type tag into another).
                    if (kind != own || (flip == 0 && cut < needed)) {
                        EXPECT_FALSE(decoded) << "kind " << own << " as " << kind << ", cut at " << cut << ", flip " << flip;
                    }
                }
            }
        }
    }
}

TEST(Png, IndexedImagesRoundTrip) {
    IndexedImage img;
    img.width = 5;
    img.height = 3;
    img.pixels = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 9, 9, 9, 9, 9};
    img.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}};
    const IndexedImage back = decodeIndexedPng(encodeIndexedPng(img), "mem");
    EXPECT_EQ(back.pixels, img.pixels);
    ASSERT_EQ(back.palette.size(), 10u);   // padded up to the highest index used
    EXPECT_EQ(back.palette[4], (Rgb8{1, 2, 3}));
}

// A true-colour test picture: a diagonal gradient over all three components, with a clear
// (alpha 0) square in the top-left corner when `clearCorner`.
RgbaImage gradient(std::uint32_t w, std::uint32_t h, bool clearCorner) {
    RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.rgba.data() + (std::size_t{y} * w + x) * 4;
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = static_cast<std::uint8_t>(255 - (x + y) * 127 / (w + h));
            // A clear pixel keeps the gradient's colour under alpha 0, so the quantizer has to go
            // by alpha to find it.
            p[3] = clearCorner && x < 4 && y < 4 ? 0 : 255;
        }
    return img;
}

TEST(Quantize, ConvertsToOnePaletteWithinTheColourCount) {
    struct Case {
        const char* what;
        QuantizeOptions options;
        bool clearCorner;
    };
    // The options are the colour count, dithering, and whether index 0 is kept for clear pixels.
    const Case cases[] = {
        {"a picture, 256 colours, dithered", {256, true, false}, false},
        {"a picture, 16 colours, not dithered", {16, false, false}, false},
        {"sprites, 32 colours with colour 0 transparent", {32, false, true}, true},
        {"sprites without clear pixels, 8 colours", {8, true, true}, false},
    };
    for (const Case& c : cases) {
        // Two images of different sizes go in together, because the palette has to be common to
        // both.
        const std::vector<RgbaImage> in = {gradient(40, 30, c.clearCorner), gradient(17, 9, c.clearCorner)};
        const QuantizedSet set = quantizeImages(in, c.options, "test.png");
        ASSERT_EQ(set.images.size(), 2u) << c.what;
        EXPECT_LE(set.images[0].palette.size(), c.options.colours) << c.what;
        EXPECT_EQ(set.images[0].palette, set.images[1].palette) << c.what;
        EXPECT_GT(set.coloursUsed, 2u) << c.what;
        EXPECT_LE(set.coloursUsed, c.options.colours) << c.what;
        for (std::size_t k = 0; k < in.size(); ++k) {
            const IndexedImage& out = set.images[k];
            ASSERT_EQ(out.width, in[k].width);
            ASSERT_EQ(out.pixels.size(), std::size_t{in[k].width} * in[k].height);
            long error = 0;  // summed over the drawn pixels' components
            for (std::size_t i = 0; i < out.pixels.size(); ++i) {
                const bool clear = in[k].rgba[i * 4 + 3] == 0;
                // With 8 colours this leaves at most seven for drawing, and index 0 stays unused
                // when no pixel is clear.
                if (c.options.transparentZero) {
                    // Colour 0 is for the clear pixels only.
                    EXPECT_EQ(out.pixels[i] == 0, clear) << c.what << " pixel " << i;
                    if (clear) continue;
                }
                // Stops the test before the palette lookup below could go out of range.
                ASSERT_LT(out.pixels[i], out.palette.size());
                const Rgb8 got = out.palette[out.pixels[i]];
                for (int ch = 0; ch < 3; ++ch) error += std::abs(got[ch] - in[k].rgba[i * 4 + ch]);
            }
            EXPECT_LT(error / static_cast<long>(3 * out.pixels.size()), 24) << c.what;  // near the source, even with 8
        }
        if (c.options.transparentZero) {
            EXPECT_EQ(set.images[0].palette[0], (Rgb8{0, 0, 0})) << c.what;
        }
    }
}

TEST(Quantize, AnyPngReadsPalettedAsItIsAndTrueColourAsRgba) {
    IndexedImage indexed{3, 1, {0, 1, 2}, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    const AnyPng a = decodeAnyPng(encodeIndexedPng(indexed), "a.png");
    ASSERT_TRUE(a.indexed);
    EXPECT_EQ(a.indexed->pixels, indexed.pixels);
    // The clear corner makes the comparison cover alpha as well as colour.
    const RgbaImage rgba = gradient(5, 4, true);
    const AnyPng b = decodeAnyPng(encodeRgbaPng(rgba), "b.png");
    EXPECT_FALSE(b.indexed);
    EXPECT_EQ(b.rgba.rgba, rgba.rgba);
    EXPECT_EQ(rgbaOf(indexed).rgba, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}));
}

}  // namespace
}  // namespace kalmir::tools
