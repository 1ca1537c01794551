#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "graphics/loaders.h"
#include "graphics_fixture.h"
#include "storage/spp_header.h"
#include "storage/pack.h"
#include "tests/runtime/halt_code.h"

namespace kalmir::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_support::haltCode;

// Low byte first: 5,001 is stored as 0x89, 0x13. Values above 65,535 would lose their upper bits,
// so chunk lengths have to stay within 16 bits.
void append16(Bytes& b, std::size_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The first `length` header bytes of a file with this tag (any string: wrong ones are made too).
Bytes header(std::string_view tag, std::uint8_t method, std::uint16_t p1, std::uint16_t p2, std::size_t length) {
    // The resources keep different amounts of the encoded header: 30 bytes for fonts, 31 for
    // palettes and sprites, 33 for pictures. What follows starts right there, so a wrong length
    // would shift every later field.
    const auto h = encodeSppHeader(makeSppHeader(tag, method, 0, p1, p2));
    return Bytes(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(length));
}

Bytes paletteFile(std::uint8_t method, std::uint16_t entries, const Bytes& colours, std::string_view tag = kTagPalette) {
    // Methods above 2 are packed as method 0 while the header keeps the number asked for. That
    // gives a well-formed file whose only oddity is its method.
    const Bytes packed = packBlock(method > 2 ? 0 : method, colours);
    Bytes f = header(tag, method, entries, 0, 31);
    append16(f, packed.size());
    f.insert(f.end(), packed.begin(), packed.end());
    return f;
}

// Laid out like the palette file, with the row count in the first header parameter and a header
// one byte shorter. The caller has to supply 256 × rows glyph bytes for a complete font.
Bytes fontFile(std::uint8_t method, std::uint8_t rows, const Bytes& glyphs) {
    const Bytes packed = packBlock(method > 2 ? 0 : method, glyphs);
    Bytes f = header(kTagFont, method, rows, 0, 30);
    append16(f, packed.size());
    f.insert(f.end(), packed.begin(), packed.end());
    return f;
}

// A range of the source pixels, before packing, that becomes one chunk of a picture file.
struct Chunk {
    std::size_t from, length;
};

Bytes pictureFile(std::uint8_t method, std::uint16_t w, std::uint16_t h, const Bytes& pixels, const std::vector<Chunk>& chunks) {
    Bytes f = header(kTagGraphics, method, w, h, 33);
    // The embedded palette repeats 0..63, so its last byte is 767 mod 64 = 63.
    for (int i = 0; i < 768; ++i) f.push_back(static_cast<std::uint8_t>(i % 64));
    for (const Chunk& c : chunks) {
        // Each chunk is packed on its own and preceded by its packed length and then its unpacked
        // length. The range has to lie within the pixels, as subspan does not check it.
        const Bytes packed = packBlock(method, std::span(pixels).subspan(c.from, c.length));
        append16(f, packed.size());
        append16(f, c.length);
        f.insert(f.end(), packed.begin(), packed.end());
    }
    return f;
}

// The header carries the number of sprites; each sprite then brings its own width, height and
// packed length, so sprites of different sizes can follow each other.
Bytes spritesFile(std::uint8_t method, const std::vector<Bitmap>& sprites) {
    Bytes f = header(kTagSprites, method, static_cast<std::uint16_t>(sprites.size()), 0, 31);
    for (const Bitmap& s : sprites) {
        const Bytes packed = packBlock(method, s.pixels);
        append16(f, s.width);
        append16(f, s.height);
        append16(f, packed.size());
        f.insert(f.end(), packed.begin(), packed.end());
    }
    return f;
}

Bytes counting(std::size_t n, int step = 1) {
    Bytes b(n);
    // Values stay in 0..60, so they differ from the fill values used as markers (63, 0x55, 0xAA).
    // The period of 61 does not divide a row of 640, so a shifted row or chunk shows up.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * static_cast<std::size_t>(step)) % 61);
    return b;
}

class LoaderTest : public GraphicsTest {
protected:
    fs::path dir;
    void SetUp() override {
        GraphicsTest::SetUp();
        dir = fs::temp_directory_path() / ("kalmir-loaders-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        GraphicsTest::TearDown();
    }
    std::string write(const std::string& name, const Bytes& bytes) {
        const fs::path p = dir / name;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p.string();
    }
};

TEST_F(LoaderTest, PaletteChangesOnlyItsEntries) {
    for (std::uint8_t method : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        Palette p = whitePalette;
        const Bytes colours = counting(48, 5);
        ASSERT_EQ(loadPalette(write("P.SPP", paletteFile(method, 16, colours)), p), LoadResult::Loaded);
        EXPECT_TRUE(std::equal(colours.begin(), colours.end(), p.begin())) << int(method);
        EXPECT_EQ(p[48], 63) << int(method);
        EXPECT_EQ(p[767], 63) << int(method);
    }
}

TEST_F(LoaderTest, PaletteWithMoreThan256EntriesFillsThePaletteAndNoMore) {
    Palette p{};
    ASSERT_EQ(loadPalette(write("P.SPP", paletteFile(0, 300, counting(900, 7))), p), LoadResult::Loaded);
    EXPECT_EQ(p[767], counting(900, 7)[767]);
}

TEST_F(LoaderTest, WrongMagicOrTagEndsWith261) {
    const Bytes good = paletteFile(0, 1, {1, 2, 3});
    struct Case {
        Bytes file;
        const char* what;
    };
    Bytes badMagic = good;
    badMagic[3] = 0x1B;
    std::vector<Case> cases = {
        {paletteFile(0, 1, {1, 2, 3}, kTagSprites), "another resource's tag"},
        {paletteFile(0, 1, {1, 2, 3}, "palette             "), "the tag in another case"},
        {paletteFile(0, 1, {1, 2, 3}, "Palette\x01            "), "a different blank fill"},
        {badMagic, "a damaged magic"},
    };
    for (const auto& c : cases) {
        Palette p{};
        const std::string name = write("BAD.SPP", c.file);
        EXPECT_EQ(haltCode([&] { loadPalette(name, p); }), kExitBadFormat) << c.what;
        Font f;
        EXPECT_EQ(haltCode([&] { loadFont(name, f); }), kExitBadFormat) << c.what;
    }
    // The report names the broken file, whichever loader refuses it.
    const std::string name = write("BAD.SPP", badMagic);
    Palette p{};
    Font f;
    Picture pic;
    std::array<Bitmap, 2> table;
    const std::function<void()> loads[] = {[&] { loadPalette(name, p); }, [&] { loadFont(name, f); },
                                           [&] { loadPicture(name, pic); }, [&] { loadSprites(name, table); }};
    for (const auto& load : loads) {
        exitState.currentFileName.clear();
        EXPECT_EQ(haltCode(load), kExitBadFormat);
        EXPECT_EQ(exitState.currentFileName, name);
    }
}

TEST_F(LoaderTest, MissingFileEndsWithFileNotFound) {
    Palette p{};
    EXPECT_EQ(haltCode([&] { loadPalette((dir / "NONE.SPP").string(), p); }), kExitFileNotFound);
}

TEST_F(LoaderTest, FontHeightsUpTo16) {
    Font f;
    f.glyphs.fill(0xAA);
    const Bytes glyphs16 = counting(16 * 256, 3);
    ASSERT_EQ(loadFont(write("F.SPP", fontFile(2, 16, glyphs16)), f), LoadResult::Loaded);
    EXPECT_EQ(f.rowCount, 16);
    EXPECT_TRUE(std::equal(glyphs16.begin(), glyphs16.end(), f.glyphs.begin()));
    f.glyphs.fill(0xAA);
    ASSERT_EQ(loadFont(write("F.SPP", fontFile(1, 8, counting(8 * 256))), f), LoadResult::Loaded);
    EXPECT_EQ(f.rowCount, 8);
    EXPECT_EQ(f.glyphs[2047], counting(2048)[2047]);
    EXPECT_EQ(f.glyphs[2048], 0xAA);   // beyond 256 × rowCount: kept
    const std::string tall = write("T.SPP", fontFile(0, 17, counting(17 * 256)));
    EXPECT_EQ(haltCode([&] { loadFont(tall, f); }), kExitBadFormat);
}

TEST_F(LoaderTest, UnknownMethodLeavesTheDestinationAsItWas) {
    Palette p = whitePalette;
    ASSERT_EQ(loadPalette(write("P.SPP", paletteFile(7, 16, counting(48))), p), LoadResult::Loaded);
    EXPECT_EQ(p, whitePalette);
    Font f;
    f.glyphs.fill(0x55);
    ASSERT_EQ(loadFont(write("F.SPP", fontFile(3, 8, counting(2048))), f), LoadResult::Loaded);
    EXPECT_EQ(f.glyphs[0], 0x55);   // method 3 is not one of the image methods
}

TEST_F(LoaderTest, ChunksLargerThanTheirBuffersEndWith261) {
    // A font chunk of 5,001 packed bytes, a palette chunk of 34,997.
    Bytes font = header(kTagFont, 0, 8, 0, 30);
    append16(font, 5001);
    font.resize(font.size() + 5001, 0);
    Font f;
    const std::string fontName = write("F.SPP", font);
    EXPECT_EQ(haltCode([&] { loadFont(fontName, f); }), kExitBadFormat);
    Bytes palette = header(kTagPalette, 0, 256, 0, 31);
    append16(palette, 34997);
    palette.resize(palette.size() + 34997, 0);
    Palette p{};
    const std::string paletteName = write("P.SPP", palette);
    EXPECT_EQ(haltCode([&] { loadPalette(paletteName, p); }), kExitBadFormat);
    // 5,000 and 34,996 are the largest that are taken.
    Bytes fontMax = header(kTagFont, 0, 8, 0, 30);
    append16(fontMax, 5000);
    fontMax.resize(fontMax.size() + 5000, 1);
    EXPECT_EQ(loadFont(write("F.SPP", fontMax), f), LoadResult::Loaded);
}

// Chunks of the given lengths, repeated until they cover `size` bytes (the last one cut).
std::vector<Chunk> chunksOf(std::size_t size, std::vector<std::size_t> lengths) {
    std::vector<Chunk> out;
    // The lengths are used in turn: size 10 with {4, 1} gives 4, 1, 4, 1. The list must not be
    // empty and needs a length above zero, or the loop would not end.
    for (std::size_t at = 0, k = 0; at < size; ++k) {
        const std::size_t n = std::min(lengths[k % lengths.size()], size - at);
        out.push_back({at, n});
        at += n;
    }
    return out;
}

TEST_F(LoaderTest, PictureInFewChunksOrManyGivesTheSamePixels) {
    const std::size_t size = 640 * 480;
    const Bytes pixels = counting(size, 11);
    struct Case {
        std::uint8_t method;
        std::vector<Chunk> chunks;
    };
    const std::vector<Case> cases = {
        {2, chunksOf(size, {65000})},                 // the writers' layout: 4 × 65,000 + 47,200
        {0, chunksOf(size, {64996})},                 // stored: what the packed buffer takes
        {0, chunksOf(size, {1, 30000, 12345, 777})},  // uneven lengths
        {1, chunksOf(size, {32767, 5, 20000})},
        {2, chunksOf(size, {1, 30000, 64999, 12345})},
    };
    for (const auto& c : cases) {
        xmsInit();
        Picture pic;
        ASSERT_EQ(loadPicture(write("PIC.SPP", pictureFile(c.method, 640, 480, pixels, c.chunks)), pic), LoadResult::Loaded);
        EXPECT_EQ(pic.width, 640);
        EXPECT_EQ(pic.height, 480);
        EXPECT_EQ(pic.palette[767], 767 % 64);
        fillScreen(0);
        drawPicture(0, 0, pic);
        const auto fb = platform::framebuffer();
        ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), fb.begin())) << int(c.method) << " " << c.chunks.size();
    }
}

TEST_F(LoaderTest, PictureNeedsItsWholeSizeInOneFreeBlock) {
    platform::headless::Options small;
    small.xms = 300 * 1024;   // 307,200 bytes: exactly 640 × 480
    platform::headless::reset(small);
    xmsInit();
    const Bytes pixels = counting(640 * 480);
    const std::string name = write("PIC.SPP", pictureFile(2, 640, 480, pixels, chunksOf(pixels.size(), {65000})));
    Picture pic;
    // The block is size ÷ 1024 + 1 kilobytes: the check passes, the allocation is refused by the pool.
    EXPECT_EQ(haltCode([&] { loadPicture(name, pic); }), kExitXmsBase + 0xA0);
    small.xms = 299 * 1024;
    platform::headless::reset(small);
    xmsInit();
    EXPECT_EQ(loadPicture(name, pic), LoadResult::NotEnoughMemory);
    EXPECT_EQ(xmsState.slotCount, 0);   // nothing allocated
}

TEST_F(LoaderTest, PictureChunksThatOvershootNeverWritePastTheBlock) {
    const Bytes pixels = counting(3000, 3);
    Picture pic;
    ASSERT_EQ(loadPicture(write("PIC.SPP", pictureFile(0, 10, 10, pixels, {{0, 60}, {60, 2000}})), pic), LoadResult::Loaded);
    xmsFetch(pic.pixels, 0, 1024);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 100, transferBuffer.pixels.begin()));
    EXPECT_EQ(transferBuffer.pixels[100], 0);   // the block's slack after the picture stays clear
    EXPECT_EQ(transferBuffer.pixels[1023], 0);
    // A chunk unpacking to more than 65,000 bytes cannot come from a writer.
    Bytes big = header(kTagGraphics, 0, 640, 480, 33);
    big.resize(big.size() + 768, 0);
    append16(big, 10);
    append16(big, 65001);
    big.resize(big.size() + 10, 0);
    const std::string bigName = write("BIG.SPP", big);
    EXPECT_EQ(haltCode([&] { loadPicture(bigName, pic); }), kExitBadFormat);
}

TEST_F(LoaderTest, SpritesInFileOrderNeverPastTheTable) {
    const std::vector<Bitmap> sprites = {patterned(3, 2, [](int x, int y) { return static_cast<std::uint8_t>(1 + x + 3 * y); }),
                                         patterned(1, 1, [](int, int) { return std::uint8_t{9}; }),
                                         patterned(200, 190, [](int x, int y) { return static_cast<std::uint8_t>(x ^ y); })};
    for (std::uint8_t method : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
        std::array<Bitmap, 4> table{};
        const std::string name = write("S.SPP", spritesFile(method, sprites));
        ASSERT_EQ(loadSprites(name, table), LoadResult::Loaded);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(table[i].width, sprites[i].width) << int(method);
            EXPECT_EQ(table[i].pixels, sprites[i].pixels) << int(method) << " sprite " << i;
        }
        EXPECT_EQ(table[3].width, 0);
        std::array<Bitmap, 2> small{};
        ASSERT_EQ(loadSprites(name, small), LoadResult::Loaded);
        EXPECT_EQ(small[1].pixels, sprites[1].pixels);
    }
    std::array<Bitmap, 1> one{};
    EXPECT_EQ(loadSprites(write("E.SPP", spritesFile(0, {})), one), LoadResult::Loaded);
    EXPECT_EQ(one[0].width, 0);
}

TEST_F(LoaderTest, SpriteLargerThanABitmapBlockEndsWith261) {
    Bytes f = header(kTagSprites, 0, 1, 0, 31);
    append16(f, 256);
    append16(f, 256);   // 65,536 + 4 bytes
    append16(f, 4);
    f.resize(f.size() + 4, 0);
    std::array<Bitmap, 1> table{};
    const std::string name = write("S.SPP", f);
    EXPECT_EQ(haltCode([&] { loadSprites(name, table); }), kExitBadFormat);
    // The refusal comes before the table entry is given a size, so no entry claims pixels it
    // lacks.
    EXPECT_EQ(table[0].width, 0);
}

TEST_F(LoaderTest, DamagedFilesEndTheProgramOrLoadButNeverOverrun) {
    const std::vector<Bitmap> sprites = {patterned(9, 7, [](int x, int y) { return static_cast<std::uint8_t>(x * y); })};
    const Bytes pixels = counting(40 * 30, 3);
    const std::vector<Bytes> files = {paletteFile(2, 256, counting(768)), fontFile(1, 8, counting(2048)),
                                      spritesFile(2, sprites), pictureFile(2, 40, 30, pixels, {{0, 700}, {700, 500}})};
    unsigned seed = 1;
    // A fixed seed and wrapping unsigned arithmetic produce the same damage on every run, so a
    // failure can be repeated.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const Bytes& good : files) {
        // The first 24 bytes stay intact in every variant. The step grows with the file to limit
        // the number of cuts: 1,000 bytes give steps of 17 and 58 cuts.
        for (std::size_t cut = 24; cut <= good.size(); cut += 1 + good.size() / 61) {
            for (int flip = 0; flip < 3; ++flip) {
                Bytes bad(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
                // Round 0 only truncates; rounds 1 and 2 also replace one byte after the first 24.
                // At a cut of exactly 24 there is no such byte, and the remainder would divide by
                // zero.
                if (flip && bad.size() > 24) bad[24 + next() % (bad.size() - 24)] = static_cast<std::uint8_t>(next() >> 8);
                const std::string name = write("D.SPP", bad);
                Palette p{};
                Font f;
                std::array<Bitmap, 2> table{};
                xmsInit();
                Picture pic;
                // Each file goes to all four loaders, and either outcome is accepted, a halt or a
                // normal return.
                haltCode([&] { loadPalette(name, p); });
                haltCode([&] { loadFont(name, f); });
                haltCode([&] { loadSprites(name, table); });
                haltCode([&] { loadPicture(name, pic); });
                // Whatever was loaded, a bitmap has to hold at least width × height pixels,
                // because drawing code relies on its dimensions.
                for (const Bitmap& b : table) ASSERT_GE(b.pixels.size(), std::size_t{b.width} * b.height);
            }
        }
    }
}

}  // namespace
}  // namespace kalmir::testing
