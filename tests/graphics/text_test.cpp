#include <gtest/gtest.h>

#include <string>

#include "graphics/text.h"
#include "graphics_fixture.h"

namespace kalmir::testing {
namespace {

using TextTest = GraphicsTest;

// A font whose glyph k has row r = (k + r) | 0x81 (leftmost and rightmost pixel always set).
Font numberedFont(std::uint8_t rows) {
    Font f;
    f.rowCount = rows;
    for (std::size_t k = 0; k < 256; ++k)
        for (std::size_t r = 0; r < rows; ++r) f.glyphs[k * rows + r] = static_cast<std::uint8_t>((k + r) | 0x81);
    return f;
}

std::uint8_t rowBits(const Bitmap& b, int x, int y) {
    std::uint8_t bits = 0;
    for (int i = 0; i < 8; ++i)
        if (b.pixels[static_cast<std::size_t>(y) * b.width + static_cast<std::size_t>(x + i)] != 0) bits |= static_cast<std::uint8_t>(0x80 >> i);
    return bits;
}

TEST_F(TextTest, GlyphAddressingFollowsTheRowCount) {
    for (std::uint8_t rows : {std::uint8_t{8}, std::uint8_t{16}, std::uint8_t{13}}) {
        const Font f = numberedFont(rows);
        Bitmap dst = makeBitmap(40, 20);
        const std::string text = {'\x41', '\x1E', '\x00', '\x0D'};   // no byte is a control code
        drawTextIntoBitmap(2, 1, dst, text, f, 9);
        for (std::size_t i = 0; i < text.size(); ++i)
            for (int r = 0; r < rows; ++r)
                ASSERT_EQ(rowBits(dst, 2 + 9 * static_cast<int>(i), 1 + r),
                          static_cast<std::uint8_t>((static_cast<std::uint8_t>(text[i]) + r) | 0x81))
                    << int(rows) << " rows, char " << i << " row " << r;
        // The ninth column of each cell stays clear; only set bits were drawn, in the colour.
        EXPECT_EQ(dst.pixels[1 * 40 + 2 + 8], 0);
        EXPECT_EQ(dst.pixels[1 * 40 + 2], 9);
        EXPECT_EQ(dst.pixels[0], 0);
    }
}

TEST_F(TextTest, StringsSplitAtNineTimesTheirLengthLineUp) {
    const Font f = numberedFont(8);
    Bitmap whole = makeBitmap(60, 8), parts = makeBitmap(60, 8);
    drawTextIntoBitmap(1, 0, whole, "ABCDEF", f, 3);
    drawTextIntoBitmap(1, 0, parts, "ABC", f, 3);
    drawTextIntoBitmap(1 + 27, 0, parts, "DEF", f, 3);
    EXPECT_EQ(whole.pixels, parts.pixels);
    Bitmap empty = makeBitmap(10, 8);
    drawTextIntoBitmap(0, 0, empty, "", f, 3);
    EXPECT_EQ(empty.pixels, makeBitmap(10, 8).pixels);
}

TEST_F(TextTest, TextReachingPastTheBitmapIsCutAtItsEdge) {
    const Font f = numberedFont(16);
    Bitmap dst = makeBitmap(12, 10);
    drawTextIntoBitmap(5, 4, dst, "WWW", f, 1);
    EXPECT_EQ(dst.pixels.size(), 120u);
    EXPECT_EQ(dst.pixels[4 * 12 + 5], 1);
    EXPECT_EQ(dst.pixels[5 * 12 + 0], 0);   // no wrap into the next row
}

TEST_F(TextTest, ScreenTextLeavesThePictureBetweenStrokes) {
    fillScreen(6);
    Font f;
    f.rowCount = 2;
    f.glyphs['I' * 2] = 0x10;
    f.glyphs['I' * 2 + 1] = 0x10;
    drawText(100, 50, "II", f, 5);
    EXPECT_EQ(pixel(103, 50), 5);
    EXPECT_EQ(pixel(112, 51), 5);
    EXPECT_EQ(pixel(102, 50), 6);
    EXPECT_EQ(pixel(108, 50), 6);   // the blank ninth column
    drawText(100, 60, "I", f, 0);   // colour 0 draws nothing visible
    EXPECT_EQ(pixel(103, 60), 6);
}

}  // namespace
}  // namespace kalmir::testing
