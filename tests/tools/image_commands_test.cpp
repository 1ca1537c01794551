// spptool's image commands end to end: files made from PNG, GIMP and PSF sources load back
// through the reader's own loaders with the same pixels, colours and glyphs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "graphics/display.h"
#include "graphics/graphics.h"
#include "graphics/loaders.h"
#include "graphics/palette.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"
#include "tools/kinds/image_codecs.h"
#include "tools/png.h"

namespace kalmir::tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test gets its own scratch folder and a freshly initialised headless platform. run() starts
// spptool as a child process inside that folder, and the test then loads what it wrote in this
// process, so writer and reader share nothing but the files.
class ImageCommands : public ::testing::Test {
protected:
    // dir stays empty until mkdtemp has succeeded, and TearDown relies on that to know whether
    // there is a folder to remove.
    fs::path tool, dir;
    std::string err;

    void SetUp() override {
        const char* bin = std::getenv("KALMIR_BIN");
        tool = fs::path(bin ? bin : KALMIR_BINARY_DIR "/bin") / "spptool";
        if (!fs::exists(tool)) GTEST_SKIP() << "no spptool at " << tool;
        // mkdtemp writes the final name over the X's in place, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kalmir-images-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // The reader's side, in disk mode.
        platform::headless::reset(platform::headless::Options{});
        exitInit();
        xmsInit();
        graphicsInit();
        resetArchive();
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped the test, and dir is then still empty.
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs spptool through the shell with dir as the working directory, so args can use bare file
    // names and may hold several words and quotes. Returns the exit status, or -1 if the shell did
    // not end normally. Standard output is dropped; standard error replaces err on every call, so
    // a test must look at err before its next run.
    int run(const std::string& args) {
        const std::string command = "cd '" + dir.string() + "' && '" + tool.string() + "' " + args + " >/dev/null 2>'" +
                                    (dir / ".err").string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream f(dir / ".err");
        std::stringstream s;
        s << f.rdbuf();
        err = s.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

// Builds a picture whose indices come in runs of three and shift from row to row: with w = 640 and
// 200 colours, pixels 0 to 2 are 0, pixel 3 is 1, and pixel 640, the first of row 1, is (213 + 1)
// % 200 = 14. Palette entry c depends on c alone, so images with the same colour count share a
// palette. Up to 256 entries stay distinct even after the cut to 6 bits.
IndexedImage testImage(std::uint32_t w, std::uint32_t h, std::size_t colours) {
    IndexedImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(std::size_t{w} * h);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>((i / 3 + i / w) % colours);
    for (std::size_t c = 0; c < colours; ++c)
        img.palette.push_back({static_cast<std::uint8_t>(c * 4), static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(c * 37)});
    return img;
}

// The reader's palette is a flat run of triples in 6 bits per channel, so 255 becomes 63 and 128
// becomes 32. Entries past png.size() are not looked at. A failed ASSERT here returns from this
// helper, not from the test that called it.
void expectPalette(const Palette& p, const std::vector<Rgb8>& png) {
    for (std::size_t i = 0; i < png.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(p[3 * i + k], png[i][k] >> 2) << "entry " << i;
}

TEST_F(ImageCommands, PictureFromPngDrawsTheSamePixels) {
    const IndexedImage img = testImage(640, 480, 200);
    writeIndexedPng(path("title.png"), img);
    // The empty string leaves the method to the tool's default. All four rounds write the same
    // KALPIC.SPP, so the file left for the way back below is the one made with method 2.
    for (const char* method : {"", " --method 0", " --method 1", " --method 2"}) {
        ASSERT_EQ(run(std::string("picture title.png -o KALPIC.SPP") + method), 0) << err;
        // Repeated in every round so that each load starts from the same extended memory state.
        xmsInit();
        Picture pic;
        ASSERT_EQ(loadPicture(path("KALPIC.SPP"), pic), LoadResult::Loaded);
        expectPalette(pic.palette, img.palette);
        drawPicture(0, 0, pic);
        const auto fb = platform::framebuffer();
        // The picture is as wide as the screen, so its pixels and the framebuffer's run in step
        // from the first byte; a narrower one would have to be compared row by row.
        ASSERT_TRUE(std::equal(img.pixels.begin(), img.pixels.end(), fb.begin())) << method;
    }
    // And back to a PNG with the same indices.
    ASSERT_EQ(run("picture KALPIC.SPP -o back.png"), 0) << err;
    EXPECT_EQ(readIndexedPng(path("back.png")).pixels, img.pixels);
}

TEST_F(ImageCommands, SpritesAndTheirPaletteLoadBack) {
    // The sizes range from 21 pixels with odd sides to 38,000, which is more than a signed 16-bit
    // length can hold. All three have 16 colours and therefore equal palettes, which a sprite set
    // needs.
    const IndexedImage a = testImage(30, 20, 16), b = testImage(7, 3, 16), c = testImage(200, 190, 16);
    writeIndexedPng(path("a.png"), a);
    writeIndexedPng(path("b.png"), b);
    writeIndexedPng(path("c.png"), c);
    ASSERT_EQ(run("sprites a.png b.png c.png -o KALMIR.SPP --palette KALMIRP.SPP"), 0) << err;
    // The braces zero the table, so a slot the file does not fill shows width 0, as table[3] must
    // below.
    std::array<Bitmap, 16> table{};
    ASSERT_EQ(loadSprites(path("KALMIR.SPP"), table), LoadResult::Loaded);
    EXPECT_EQ(table[0].width, 30);
    EXPECT_EQ(table[0].pixels, a.pixels);
    EXPECT_EQ(table[1].pixels, b.pixels);
    EXPECT_EQ(table[2].pixels, c.pixels);
    EXPECT_EQ(table[3].width, 0);
    // Starting from a palette of 63s makes it visible which entries the load wrote and which it
    // left alone.
    Palette p = kalmir::whitePalette;
    ASSERT_EQ(loadPalette(path("KALMIRP.SPP"), p), LoadResult::Loaded);
    expectPalette(p, a.palette);
    EXPECT_EQ(p[3 * 16], 63);   // 16 entries stored: the rest keep theirs

    ASSERT_EQ(run("sprites KALMIR.SPP -o unpacked --palette KALMIRP.SPP"), 0) << err;
    // Unpacked sprites are numbered from 0, so sprite-01 is the second one, b.
    EXPECT_EQ(readIndexedPng(path("unpacked/sprite-01.png")).pixels, b.pixels);

    // PNGs that disagree on a colour cannot share one palette.
    IndexedImage other = b;
    // Entry 2 was (8, 253, 74) in both pictures. Changing it in one is enough for the refusal, and
    // the message has to name the file that does not fit.
    other.palette[2] = {1, 1, 1};
    writeIndexedPng(path("other.png"), other);
    EXPECT_EQ(run("sprites a.png other.png -o X.SPP"), 1);
    EXPECT_NE(err.find("other.png"), std::string::npos) << err;
}

TEST_F(ImageCommands, PaletteFromGimpAndPngAndItsSwatch) {
    {
        // The inner scope closes the stream, which flushes the palette to disk before the tool
        // reads it.
        std::ofstream gpl(path("ui.gpl"));
        gpl << "GIMP Palette\nName: ui\nColumns: 4\n# comment\n  0   0   0 black\n255 128 4 orange\n 64 64 64\n";
    }
    ASSERT_EQ(run("palette --from ui.gpl -o UTILP.SPP"), 0) << err;
    Palette p = kalmir::whitePalette;
    ASSERT_EQ(loadPalette(path("UTILP.SPP"), p), LoadResult::Loaded);
    // Entry 1 is the orange 255 128 4, stored in 6 bits as 63, 32, 1. The comment line in the
    // source must not take up an entry, or these would move on by three.
    EXPECT_EQ(p[3], 63);
    EXPECT_EQ(p[4], 32);
    EXPECT_EQ(p[5], 1);
    // Last byte of entry 2: 64 >> 2 = 16.
    EXPECT_EQ(p[8], 16);
    EXPECT_EQ(p[9], 63);   // entry 3 untouched
    ASSERT_EQ(run("palette UTILP.SPP -o swatch.png"), 0) << err;
    const IndexedImage swatch = readIndexedPng(path("swatch.png"));
    EXPECT_EQ(swatch.width, 256u);
    // The swatch lays out 16 squares of 16 pixels per row. Column 16 + 3 = 19 of the top pixel row
    // lies inside the second square, whose index is 1.
    EXPECT_EQ(swatch.pixels[16 * 256 * 0 + 16 * 1 + 3], 1);   // entry 1's square
    ASSERT_EQ(run("palette --from swatch.png -o AGAIN.SPP"), 0) << err;
    // Equal bytes mean that the 6-bit values survive being widened for the PNG and cut again, and
    // that the swatch still tells how many entries the palette had.
    EXPECT_EQ(readFileBytes(path("AGAIN.SPP")), readFileBytes(path("UTILP.SPP")));
}

// A PSF1 font of 256 glyphs, 16 rows, with a Unicode table: glyph g maps to `map[g]` (0 = none).
Bytes psf1(const std::vector<std::pair<std::size_t, char32_t>>& map) {
    // PSF1 header: two magic bytes, a mode byte whose bit 1 announces the Unicode table while bit
    // 0, clear here, means 256 glyphs, and the bytes per glyph.
    Bytes b = {0x36, 0x04, 0x02, 16};
    // Row r of glyph g is g * 3 + r cut to a byte, so a glyph can be recognised by its rows: glyph
    // 10 runs from 30 to 45.
    for (std::size_t g = 0; g < 256; ++g)
        for (std::size_t r = 0; r < 16; ++r) b.push_back(static_cast<std::uint8_t>(g * 3 + r));
    for (std::size_t g = 0; g < 256; ++g) {
        // The table has one list per glyph: its codes as 16-bit little-endian values, then FFFFh.
        // 0x0142 goes out as 42 01. A glyph without a code still needs its terminator, or every
        // later list would belong to the wrong glyph. Codes must be below 0x10000, since two bytes
        // are written.
        for (const auto& [glyph, code] : map)
            if (glyph == g) {
                b.push_back(static_cast<std::uint8_t>(code));
                b.push_back(static_cast<std::uint8_t>(code >> 8));
            }
        b.push_back(0xFF);
        b.push_back(0xFF);
    }
    return b;
}

TEST_F(ImageCommands, FontFromAGzippedPsfKeepsItsGlyphs) {
    // Glyph 10 draws 'A', 20 'ł' (code page 852 88h), 30 '▼' (1Fh).
    const Bytes font = psf1({{10, U'A'}, {20, 0x0142}, {30, 0x25BC}});
    // gzclose writes out the last of the compressed data, so it has to come before the tool is
    // run.
    gzFile gz = gzopen(path("tiny.psf.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, font.data(), static_cast<unsigned>(font.size()));
    gzclose(gz);
    ASSERT_EQ(run("font --from-psf tiny.psf.gz --codepage 852 -o MODERNFO.SPP"), 0) << err;
    EXPECT_NE(err.find("no glyph for"), std::string::npos) << err;   // the rest are reported
    Font loaded;
    ASSERT_EQ(loadFont(path("MODERNFO.SPP"), loaded), LoadResult::Loaded);
    ASSERT_EQ(loaded.rowCount, 16);
    for (std::size_t r = 0; r < 16; ++r) {
        // A glyph sits at its code page 852 code times 16, wherever it was in the PSF: glyph 10
        // lands at 'A' * 16 = 1040.
        EXPECT_EQ(loaded.glyphs['A' * 16 + r], static_cast<std::uint8_t>(10 * 3 + r));
        EXPECT_EQ(loaded.glyphs[0x88 * 16 + r], static_cast<std::uint8_t>(20 * 3 + r));
        EXPECT_EQ(loaded.glyphs[0x1F * 16 + r], static_cast<std::uint8_t>(30 * 3 + r));
    }
    // No glyph was mapped to 'B', so its cell stays blank and does not take the PSF's glyph number
    // 66.
    EXPECT_EQ(loaded.glyphs['B' * 16], 0);

    ASSERT_EQ(run("font --from-psf tiny.psf.gz -o ITALICS.SPP --slant"), 0) << err;
    ASSERT_EQ(loadFont(path("ITALICS.SPP"), loaded), LoadResult::Loaded);
    // The slant moves the top row three pixels to the right, 30 >> 3 = 3, and leaves the bottom
    // row, 45, where it was.
    EXPECT_EQ(loaded.glyphs['A' * 16 + 0], static_cast<std::uint8_t>((10 * 3) >> 3));
    EXPECT_EQ(loaded.glyphs['A' * 16 + 15], static_cast<std::uint8_t>(10 * 3 + 15));

    ASSERT_EQ(run("font MODERNFO.SPP -o sheet.png"), 0) << err;
    EXPECT_EQ(readIndexedPng(path("sheet.png")).height, 16u * 17u);
}

TEST_F(ImageCommands, InstalledConsoleFontConverts) {
    // The font belongs to the system and not to the project, so a machine without it skips the
    // test.
    const fs::path vga = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";
    if (!fs::exists(vga)) GTEST_SKIP() << "no " << vga;
    ASSERT_EQ(run("font --from-psf '" + vga.string() + "' -o VGA.SPP"), 0) << err;
    Font loaded;
    ASSERT_EQ(loadFont(path("VGA.SPP"), loaded), LoadResult::Loaded);
    EXPECT_EQ(loaded.rowCount, 16);
    int lit = 0;   // 'ą' (A5h) has pixels
    // Counts the rows that have any pixel. Asking for at least four shows the letter was found
    // without tying the test to its exact drawing.
    for (std::size_t r = 0; r < 16; ++r) lit += loaded.glyphs[0xA5 * 16 + r] != 0;
    EXPECT_GT(lit, 3);
}

TEST_F(ImageCommands, TrueColourPngsAreConvertedWithANote) {
    // A gradient of 40 x 30 distinct colours: to 16 without dithering, and as sprites (colour
    // 0 kept for the clear pixels) to their default count.
    std::vector<std::uint8_t> rgb(40 * 30 * 3);
    // Red steps by 6 across the 40 columns and green by 8 down the 30 rows, giving 1,200 different
    // colours. That is more than 256, so the picture cannot be taken over without reducing it.
    for (std::size_t i = 0; i < 40 * 30; ++i) {
        rgb[i * 3] = static_cast<std::uint8_t>(i % 40 * 6);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(i / 40 * 8);
        rgb[i * 3 + 2] = 128;
    }
    writeRgbPng(path("rgb.png"), 40, 30, rgb);
    ASSERT_EQ(run("picture rgb.png -o P.SPP --colours 16 --no-dither"), 0) << err;
    EXPECT_NE(err.find("note: rgb.png converted from true colour (at most 16 colours); it now uses "), std::string::npos) << err;
    xmsInit();
    Picture pic;
    ASSERT_EQ(loadPicture(path("P.SPP"), pic), LoadResult::Loaded);
    drawPicture(0, 0, pic);
    std::set<std::uint8_t> used;
    const auto fb = platform::framebuffer();
    // The picture covers 40 x 30 pixels of a screen 640 wide, so just that rectangle is counted.
    // More than 8 colours must be left, which rules out a reduction that flattens the gradient.
    for (std::size_t y = 0; y < 30; ++y)
        for (std::size_t x = 0; x < 40; ++x) used.insert(fb[y * 640 + x]);
    EXPECT_LE(used.size(), 16u);
    EXPECT_GT(used.size(), 8u);

    ASSERT_EQ(run("sprites rgb.png -o S.SPP --palette SP.SPP"), 0) << err;
    EXPECT_NE(err.find("(at most 32 colours, colour 0 transparent)"), std::string::npos) << err;
    std::array<Bitmap, 16> table{};
    ASSERT_EQ(loadSprites(path("S.SPP"), table), LoadResult::Loaded);
    // An RGB PNG has no clear pixels, so index 0 must not occur even for the darkest one, (0, 0,
    // 128).
    EXPECT_EQ(std::count(table[0].pixels.begin(), table[0].pixels.end(), 0), 0);  // nothing clear
}

TEST_F(ImageCommands, DashOutputIsStandardOutput) {
    const IndexedImage img = testImage(64, 32, 20);
    writeIndexedPng(path("in.png"), img);
    ASSERT_EQ(run("picture in.png -o P.SPP"), 0) << err;
    // run() sends standard output to /dev/null, so the command is put together here with its own
    // redirection.
    const std::string command = "cd '" + dir.string() + "' && '" + tool.string() + "' picture in.png -o - > stdout.spp";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readFileBytes(path("stdout.spp")), readFileBytes(path("P.SPP")));
    // A dash must not be taken for a file name.
    EXPECT_FALSE(fs::exists(dir / "-"));
    const std::string back = "cd '" + dir.string() + "' && '" + tool.string() + "' picture P.SPP -o - > back.png";
    ASSERT_EQ(std::system(back.c_str()), 0);
    EXPECT_EQ(readIndexedPng(path("back.png")).pixels, img.pixels);
}

TEST_F(ImageCommands, ErrorsAreOneLineAndStatusOne) {
    // A plain grey true-colour picture. It is a sound PNG, so the cases that use it fail for what
    // it is not: a PSF font, a palette file or an indexed image.
    const std::vector<std::uint8_t> rgb(4 * 4 * 3, 100);
    writeRgbPng(path("rgb.png"), 4, 4, rgb);
    struct Case {
        std::string args;
        std::string needle;
    };
    // The file starts with the PNG signature and then breaks off. The temporary stream is closed
    // at the end of the statement, so the tool finds the bytes on disk.
    std::ofstream(path("cut.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    const std::vector<Case> cases = {
        {"picture cut.png -o X.SPP", "cut.png: not a readable PNG"},
        {"picture missing.png -o X.SPP", "missing.png"},
        {"font --from-psf rgb.png -o X.SPP", "PSF"},
        {"palette rgb.png -o x.png", "Palette"},
        {"palette --from rgb.png -o X.SPP", "indexed"},
        {"sprites cut.png -o X.SPP", "cut.png: not a readable PNG"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args;
        EXPECT_NE(err.find(c.needle), std::string::npos) << c.args << ": " << err;
        // Exactly one newline: neither a usage text nor a second message may follow the error.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
    }
    // A method outside 0..2 and a colour count outside 2..256 are refused by the command line.
    EXPECT_NE(run("picture rgb.png -o X.SPP --method 3"), 0);
    EXPECT_NE(err.find("method"), std::string::npos) << err;
    EXPECT_NE(run("picture rgb.png -o X.SPP --colours 1"), 0);
    EXPECT_NE(err.find("colours"), std::string::npos) << err;
    // No step above removes X.SPP, so this one check covers every refused command in the test.
    EXPECT_FALSE(fs::exists(dir / "X.SPP"));
}

}  // namespace
}  // namespace kalmir::tools
