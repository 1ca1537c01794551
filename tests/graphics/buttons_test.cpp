/*
 * Builds button images with buildButtonImage and compares single pixels with values computed from
 * three test textures. The fixture fills the shared buttonState with textures, a caption font and
 * colours, so a pixel's value tells which texture it came from and from which place in it. The
 * tests go through the bevel's diagonal corners, the tiling by screen position, the pressed look,
 * icon and caption placement, and sizes too small for their parts. Nothing is drawn on the screen;
 * the images are read directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "graphics/buttons.h"
#include "graphics_fixture.h"

namespace kalmir::testing {
namespace {

// Textures whose pixel names its shade (light 10.., face 80.., dark 160..) and position.
class ButtonTest : public GraphicsTest {
protected:
    // An 8 × 8 texture adds at most 7 + 8 × 7 = 63 to its base, so the shades cover 10..73,
    // 80..143 and 160..223 and never overlap. Larger textures would break shadeOf.
    static constexpr std::uint8_t kBase[3] = {10, 80, 160};
    void SetUp() override {
        // The base runs first because it calls resetButtons; the textures and caption settings
        // below have to come after that.
        GraphicsTest::SetUp();
        makeTextures(8, 8);
        buttonState.captionFont.rowCount = 8;
        for (std::size_t k = 0; k < 256; ++k) buttonState.captionFont.glyphs[k * 8] = 0x80;   // one dot per glyph
        buttonState.captionColour = 11;
        buttonState.captionPressedColour = 12;
    }
    static void makeTextures(std::uint16_t w, std::uint16_t h) {
        for (std::size_t k = 0; k < 3; ++k)
            buttonState.buttonTextures[k] = patterned(w, h, [&](int x, int y) { return static_cast<std::uint8_t>(kBase[k] + x + w * y); });
    }
    // Expected texture pixel at a screen position, tiled by remainder: with 8 × 8 textures, (100,
    // 50) reads texel (4, 2). Negative coordinates are not handled here.
    static std::uint8_t tex(std::size_t k, int x, int y) {
        const Bitmap& t = buttonState.buttonTextures[k];
        return t.pixels[static_cast<std::size_t>(y % t.height) * t.width + static_cast<std::size_t>(x % t.width)];
    }
    // Sorts by the lower bound of each shade only, so caption and icon colours (7, 11, 12) would
    // also count as light; tests compare those by value instead.
    static std::size_t shadeOf(std::uint8_t v) { return v >= 160 ? darkTexture : v >= 80 ? faceTexture : lightTexture; }
    static std::uint8_t at(const Bitmap& b, int x, int y) {
        return b.pixels[static_cast<std::size_t>(y) * b.width + static_cast<std::size_t>(x)];
    }
};

TEST_F(ButtonTest, MitresOfTheEightyBySixButton) {
    Bitmap img;
    buildButtonImage(6, 15, 80, 26, 4, img, "", nullptr, false);
    ASSERT_EQ(img.width, 80);
    ASSERT_EQ(img.height, 26);
    // Bottom-left: (3, 22), (2, 23), (1, 24), (0, 25) are the first dark pixels of their rows.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(shadeOf(at(img, 3 - k, 22 + k)), darkTexture) << k;
        // For k = 3 the left neighbour would be column −1, outside the image.
        if (k < 3) {
            EXPECT_EQ(shadeOf(at(img, 2 - k, 22 + k)), lightTexture) << k;
        }
    }
    // Top-right: dark where col + row ≥ 79.
    EXPECT_EQ(shadeOf(at(img, 79, 0)), darkTexture);
    EXPECT_EQ(shadeOf(at(img, 78, 0)), lightTexture);
    EXPECT_EQ(shadeOf(at(img, 76, 3)), darkTexture);
    EXPECT_EQ(shadeOf(at(img, 75, 3)), lightTexture);
    EXPECT_EQ(shadeOf(at(img, 0, 0)), lightTexture);
    EXPECT_EQ(shadeOf(at(img, 79, 25)), darkTexture);
    // The face's first and last pixels inside a bevel of 4: (4, 4) and (80 − 4 − 1, 26 − 4 − 1) =
    // (75, 21).
    EXPECT_EQ(shadeOf(at(img, 4, 4)), faceTexture);
    EXPECT_EQ(shadeOf(at(img, 75, 21)), faceTexture);
}

TEST_F(ButtonTest, TextureFollowsTheScreenPositionSoNeighboursJoin) {
    Bitmap left, right;
    buildButtonImage(100, 50, 30, 20, 2, left, "", nullptr, false);
    buildButtonImage(130, 50, 30, 20, 2, right, "", nullptr, false);
    // Rows 2..17 and columns 2..27 leave out the bevel of 2 on each side, so only face pixels are
    // compared.
    for (int row = 2; row < 18; ++row)
        for (int col = 2; col < 28; ++col) {
            ASSERT_EQ(at(left, col, row), tex(faceTexture, 100 + col, 50 + row));
            ASSERT_EQ(at(right, col, row), tex(faceTexture, 130 + col, 50 + row));
        }
    EXPECT_EQ(at(left, 0, 0), tex(lightTexture, 100, 50));
}

TEST_F(ButtonTest, PressedSwapsTheShadesAndShiftsTextureIconAndCaption) {
    Bitmap up, down;
    buildButtonImage(0, 0, 80, 26, 4, up, "ABCDEFGH", nullptr, false);
    buildButtonImage(0, 0, 80, 26, 4, down, "ABCDEFGH", nullptr, true);
    EXPECT_EQ(shadeOf(at(down, 0, 0)), darkTexture);
    EXPECT_EQ(shadeOf(at(down, 79, 25)), lightTexture);
    // Interior texture: one pixel to the left and one down.
    EXPECT_EQ(at(down, 10, 10), at(up, 11, 9));
    // Caption of 8 characters: raised at x = (80 − 72) ÷ 2 − 1 = 3, y = (26 − 8) ÷ 2 + 1 = 10.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(at(up, 3 + 9 * i, 10), 11) << i;
        EXPECT_EQ(at(down, 2 + 9 * i, 11), 12) << i;
    }
    // The pixel beside the glyph's single dot keeps the face: clear glyph bits paint nothing.
    EXPECT_EQ(shadeOf(at(up, 4, 10)), faceTexture);
}

TEST_F(ButtonTest, IconIsCentredWithItsZerosTransparent) {
    const Bitmap icon = patterned(10, 8, [](int x, int) { return static_cast<std::uint8_t>(x == 0 ? 0 : 7); });
    Bitmap up, down;
    buildButtonImage(110, 455, 22, 24, 2, up, "", &icon, false);
    buildButtonImage(110, 455, 22, 24, 2, down, "", &icon, true);
    // (22 − 10) ÷ 2 = 6, (24 − 8) ÷ 2 = 8; pressed one left and one down.
    EXPECT_EQ(at(up, 7, 8), 7);
    // The icon's column 0 is zero, so the face shows at its left edge, while its column 1 lands at
    // x = 7.
    EXPECT_EQ(shadeOf(at(up, 6, 8)), faceTexture);
    EXPECT_EQ(at(up, 15, 15), 7);
    EXPECT_EQ(shadeOf(at(up, 16, 15)), faceTexture);
    EXPECT_EQ(at(down, 6, 9), 7);
    EXPECT_EQ(shadeOf(at(down, 6, 8)), faceTexture);
}

TEST_F(ButtonTest, PressedTopRowWrapsSixteenBitsBeforeTheRemainder) {
    // Row −1 is 65,535, and 65,535 mod 6 = 3 (not 5): intended, it keeps the original's pattern.
    makeTextures(8, 6);
    Bitmap down;
    buildButtonImage(0, 0, 20, 12, 2, down, "", nullptr, true);
    // Pressed reads one column to the right, so (0, 0) takes texel (1, 3): 160 + 1 + 8 × 3 = 185.
    // A texture height of 8 could not show the wrap, since 65,535 mod 8 = 7 is also what −1 would
    // give.
    EXPECT_EQ(at(down, 0, 0), tex(darkTexture, 1, 3));
    EXPECT_EQ(at(down, 5, 1), tex(darkTexture, 6, 0));
}

TEST_F(ButtonTest, ElementsTooSmallForTheirBevelStayInsideTheImage) {
    Bitmap img;
    // A bevel of 4, an 18-character caption and an 8 × 8 icon all exceed the 3 × 2 image, so each
    // of them has to be clipped.
    buildButtonImage(0, 0, 3, 2, 4, img, "TOO LONG A CAPTION", &buttonState.buttonTextures[0], false);
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    EXPECT_GE(img.pixels.size(), 6u);
    buttonState.buttonTextures[faceTexture] = Bitmap{};   // no texture at all: zeros, no division by zero
    buildButtonImage(0, 0, 20, 20, 2, img, "", nullptr, false);
    EXPECT_EQ(at(img, 10, 10), 0);
}

}  // namespace
}  // namespace kalmir::testing
