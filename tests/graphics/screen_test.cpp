// The screen as a whole: a picture, a button and text drawn together, compared with a small
// reference image (tests/graphics/data/screen.png, indexed: the pixels are palette indices).
// KALMIR_UPDATE_REFERENCE=1 rewrites the reference after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "graphics/buttons.h"
#include "graphics/text.h"
#include "graphics_fixture.h"
#include "tools/png.h"

namespace kalmir::testing {
namespace {

constexpr int kW = 200, kH = 90;
const std::filesystem::path kReference = std::filesystem::path(KALMIR_SOURCE_DIR) / "tests/graphics/data/screen.png";

// The screen rectangle as an indexed image with the DAC's palette (6-bit components shifted up).
tools::IndexedImage indexedShot(const std::vector<std::uint8_t>& pixels, const Palette& dac) {
    tools::IndexedImage image;
    image.width = kW;
    image.height = kH;
    image.pixels = pixels;
    image.palette.resize(256);
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) image.palette[i][c] = static_cast<std::uint8_t>(dac[3 * i + c] << 2);
    }
    return image;
}

// The reference's pixels, or none when it is missing or unreadable.
std::vector<std::uint8_t> readReference() {
    try {
        return tools::readIndexedPng(kReference).pixels;
    } catch (const std::runtime_error&) {
        return {};
    }
}

// A font of 8 rows with four letters drawn by hand; everything else blank.
Font letters() {
    Font f;
    f.rowCount = 8;
    auto set = [&](char c, std::array<std::uint8_t, 8> rows) {
        for (std::size_t r = 0; r < 8; ++r) f.glyphs[static_cast<std::uint8_t>(c) * 8u + r] = rows[r];
    };
    set('I', {0x7C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x7C, 0x00});
    set('N', {0x82, 0xC2, 0xA2, 0x92, 0x8A, 0x86, 0x82, 0x00});
    set('F', {0xFE, 0x80, 0x80, 0xF8, 0x80, 0x80, 0x80, 0x00});
    set('O', {0x7C, 0x82, 0x82, 0x82, 0x82, 0x82, 0x7C, 0x00});
    return f;
}

TEST_F(GraphicsTest, PictureButtonAndTextMatchTheReference) {
    // Colours: a grey ramp for the picture (20..83), three texture shades, white captions.
    for (int i = 0; i < 64; ++i) {
        screenPalette[3 * (20 + i)] = screenPalette[3 * (20 + i) + 1] = screenPalette[3 * (20 + i) + 2] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t k = 0; k < 3; ++k) {
        buttonState.buttonTextures[k] = patterned(7, 5, [&](int x, int y) { return static_cast<std::uint8_t>(100 + 10 * k + (x * 3 + y * 2) % 5); });
        for (int v = 0; v < 5; ++v) {
            const auto level = static_cast<std::uint8_t>(50 - 12 * static_cast<int>(k) + 2 * v);
            const std::size_t e = 3 * (100 + 10 * k + static_cast<std::size_t>(v));
            screenPalette[e] = level;
            screenPalette[e + 1] = static_cast<std::uint8_t>(level - 10);
            screenPalette[e + 2] = static_cast<std::uint8_t>(level / 2);
        }
    }
    buttonState.captionFont = letters();
    buttonState.captionColour = 2;
    buttonState.captionPressedColour = 1;

    fillScreen(0);
    fillRect(0, 0, kW, kH, 90);
    Picture pic;
    pic.width = 64;
    pic.height = 40;
    xmsAllocate(pic.pixels, 64 * 40);
    for (int i = 0; i < 64 * 40; ++i) transferBuffer.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(20 + (i % 64 + i / 64) % 64);
    xmsStore(pic.pixels, 0, 64 * 40);
    drawPicture(8, 8, pic);

    Bitmap raised = makeBitmap(80, 26), pressed = makeBitmap(80, 26);
    buildButtonImage(100, 10, 80, 26, 4, raised, "INFO", nullptr, false);
    buildButtonImage(100, 50, 80, 26, 4, pressed, "INFO", nullptr, true);
    putBitmap(100, 10, raised);
    putBitmap(100, 50, pressed);
    drawText(8, 60, "NO FONI", letters(), 2);   // over the picture's edge and the background
    drawText(30, 44, "IO", letters(), 1);

    std::vector<std::uint8_t> shot(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) shot[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)] = pixel(x, y);

    if (std::getenv("KALMIR_UPDATE_REFERENCE")) {
        std::filesystem::create_directories(kReference.parent_path());
        tools::writeIndexedPng(kReference, indexedShot(shot, screenPalette));
    }
    const std::vector<std::uint8_t> want = readReference();
    ASSERT_EQ(want.size(), shot.size()) << "missing or unreadable reference " << kReference;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shot.size(); ++i) differing += shot[i] != want[i];
    EXPECT_EQ(differing, 0u);
    if (differing) tools::writeIndexedPng(std::filesystem::path(KALMIR_BINARY_DIR) / "screen-actual.png", indexedShot(shot, screenPalette));
}

}  // namespace
}  // namespace kalmir::testing
