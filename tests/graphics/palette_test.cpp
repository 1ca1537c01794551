/*
 * Checks how colours find a place in a 256-entry palette, how bitmaps are mapped onto it, and how
 * palettes are shaded, loaded and faded. The allocation, remapping and counting tests work on the
 * shared screenPalette, so a result can depend on the calls before it in the same test. At the
 * start it equals basePalette, where entry 1 is black, entry 2 is white and the black entries from
 * 3 up count as free. Loads and fades are read back through the headless platform's DAC and frame
 * counter.
 */
#include <gtest/gtest.h>

#include "graphics_fixture.h"

namespace kalmir::testing {
namespace {

using PaletteTest = GraphicsTest;

void setEntry(Palette& p, std::size_t i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    p[3 * i] = r;
    p[3 * i + 1] = g;
    p[3 * i + 2] = b;
}

TEST_F(PaletteTest, ConstantPalettes) {
    EXPECT_EQ(screenPalette, basePalette);   // graphicsInit
    EXPECT_EQ(basePalette[6], 63);
    EXPECT_EQ(basePalette[5], 0);
    EXPECT_EQ(basePalette[9], 0);
    EXPECT_EQ(whitePalette[767], 63);
    EXPECT_EQ(blackPalette[0], 0);
    EXPECT_EQ(fadeMask[255], 1);
}

TEST_F(PaletteTest, AllocateFromTheBasePalette) {
    EXPECT_EQ(allocateColour(0, 0, 0), 1);
    EXPECT_EQ(screenPalette, basePalette);   // black changes nothing
    EXPECT_EQ(allocateColour(63, 63, 63), 2);
    EXPECT_EQ(allocateColour(10, 20, 30), 3);
    EXPECT_EQ(allocateColour(10, 20, 30), 3);   // found again
    EXPECT_EQ(allocateColour(1, 2, 3), 4);
    EXPECT_EQ(screenPalette[12], 1);
}

TEST_F(PaletteTest, AllocateAfterStartUpReservedTheArticleColours) {
    // Black marks an entry as free, so any other colour reserves these sixteen entries and 19
    // becomes the first free one.
    for (std::size_t i = 3; i <= 18; ++i) setEntry(screenPalette, i, 63, 63, 63);
    EXPECT_EQ(allocateColour(34, 63, 35), 19);
}

// The search ends at the first free entry: entry 3 is still black, so the colour is stored there
// although entry 10 already holds it.
TEST_F(PaletteTest, AnEqualEntryAboveTheFirstFreeOneIsNotFound) {
    setEntry(screenPalette, 10, 5, 6, 7);
    EXPECT_EQ(allocateColour(5, 6, 7), 3);
}

TEST_F(PaletteTest, FullPaletteTakesTheNearestBrightnessLowestIndexOnTies) {
    // With entries 2 to 255 set nothing is free, and the entry with the nearest component sum is
    // taken. The white filler sums to 189, far from the requests below.
    for (std::size_t i = 2; i < 256; ++i) setEntry(screenPalette, i, 63, 63, 63);
    setEntry(screenPalette, 1, 0, 0, 0);
    setEntry(screenPalette, 40, 0, 10, 0);   // sum 10
    setEntry(screenPalette, 30, 5, 5, 0);    // sum 10, lower index
    setEntry(screenPalette, 50, 20, 0, 0);   // sum 20
    EXPECT_EQ(allocateColour(10, 0, 0), 30);
    EXPECT_EQ(allocateColour(0, 0, 10), 30);
    // Only the sum of signed differences counts: (63, 0, 0) is as bright as (21, 21, 21)...
    setEntry(screenPalette, 60, 21, 21, 21);
    EXPECT_EQ(allocateColour(63, 0, 0), 60);
    // ...and a very dark request goes to black entry 1.
    EXPECT_EQ(allocateColour(1, 1, 0), 1);
}

TEST_F(PaletteTest, RemapWithAndWithoutKeepZero) {
    Palette source{};
    setEntry(source, 0, 0, 0, 0);
    setEntry(source, 5, 10, 20, 30);
    setEntry(source, 6, 63, 63, 63);
    Bitmap keep{3, 1, {0, 5, 6}};
    remapBitmap(keep, source, true);
    EXPECT_EQ(keep.pixels, (std::vector<std::uint8_t>{0, 3, 2}));
    // The first remap stored (10, 20, 30) in entry 3 of the screen palette, so this one finds it
    // there again.
    Bitmap all{4, 1, {0, 5, 6, 0}};
    remapBitmap(all, source, false);
    EXPECT_EQ(all.pixels, (std::vector<std::uint8_t>{1, 3, 2, 1}));   // a black source 0 becomes 1
    Bitmap empty{0, 0, {}};
    remapBitmap(empty, source, false);
    EXPECT_TRUE(empty.pixels.empty());
}

TEST_F(PaletteTest, CountFreeColoursStopsAtTheFirstUsedFromTheTop) {
    for (std::size_t i = 2; i < 250; ++i) setEntry(screenPalette, i, 1, 1, 1);
    // This gap is not counted: going down from 255 the count ends at entry 249, which leaves 250
    // to 255, six entries.
    setEntry(screenPalette, 100, 0, 0, 0);
    EXPECT_EQ(countFreeColours(), 6);
    screenPalette = basePalette;
    EXPECT_EQ(countFreeColours(), 253);
}

TEST_F(PaletteTest, ShadeVariants) {
    Palette source{};
    setEntry(source, 7, 63, 5, 40);
    struct Case {
        std::uint16_t variant;
        std::uint8_t r, g, b;
    };
    // Components drop by 10, 20 or 30 for variants 0, 1 and 2 and stop at 0, so green 5 does not
    // wrap. Variant 9 gives the same as 1.
    const Case cases[] = {{0, 53, 0, 30}, {1, 43, 0, 20}, {2, 33, 0, 10}, {9, 43, 0, 20}};
    for (const auto& c : cases) {
        Palette out{};
        shadePalette(c.variant, source, out);
        EXPECT_EQ(out[21], c.r) << c.variant;
        EXPECT_EQ(out[22], c.g) << c.variant;
        EXPECT_EQ(out[23], c.b) << c.variant;
    }
}

TEST_F(PaletteTest, LoadDacWritesTheRegisters) {
    Palette p{};
    setEntry(p, 255, 1, 2, 3);
    loadDac(256, p);
    EXPECT_EQ(platform::dac()[767], 3);
}

TEST_F(PaletteTest, FadeShowsTruncatedRunningSumsOnePerFrame) {
    Palette from{}, to{};
    setEntry(from, 0, 10, 0, 0);   // 10 → 0 in 3 steps: the last sum is a hair below 0
    setEntry(to, 1, 7, 63, 0);     // 0 → 7 in 40 steps ends at 6.99999...
    const auto before = platform::headless::frameCount();
    fadePalette(3, fadeMask, from, to);
    EXPECT_EQ(platform::headless::frameCount() - before, 3u);
    EXPECT_EQ(platform::dac()[0], 0);   // truncated toward zero, not to 255
    fadePalette(40, fadeMask, blackPalette, to);
    EXPECT_EQ(platform::dac()[3], 6);   // the last palette shown is the sum, not `to` (intended)
    EXPECT_EQ(platform::dac()[4], 63);
}

TEST_F(PaletteTest, FadeWithAZeroMaskShowsFromEveryStep) {
    FadeMask none{};
    // Only entry 2 may move towards the target; entry 1 has to keep its 9 through all four steps.
    none[2] = 1;
    Palette from{}, to = whitePalette;
    setEntry(from, 1, 9, 9, 9);
    fadePalette(4, none, from, to);
    EXPECT_EQ(platform::dac()[3], 9);
    EXPECT_EQ(platform::dac()[6], 63);   // entry 2 faded
    const auto before = platform::headless::frameCount();
    // Zero steps must show no frame at all, not even the target palette.
    fadePalette(0, fadeMask, from, to);
    EXPECT_EQ(platform::headless::frameCount(), before);
}

}  // namespace
}  // namespace kalmir::testing
