// The screen as a whole: a picture, a button and text drawn together, compared with a small
// reference image (tests/graphics/data/screen.png, indexed: the pixels are palette indices).
// KALMIR_UPDATE_REFERENCE=1 rewrites the reference after a deliberate change.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "graphics/buttons.h"
#include "graphics/text.h"
#include "graphics_fixture.h"

namespace kalmir::testing {
namespace {

constexpr int kW = 200, kH = 90;
const std::filesystem::path kReference = std::filesystem::path(KALMIR_SOURCE_DIR) / "tests/graphics/data/screen.png";

struct Ctx {
    spng_ctx* c;
    explicit Ctx(int flags) : c(spng_ctx_new(flags)) {}
    ~Ctx() { spng_ctx_free(c); }
};

void writeIndexed(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels, const Palette& dac) {
    Ctx ctx(SPNG_CTX_ENCODER);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    spng_set_png_file(ctx.c, f);
    spng_ihdr ihdr{};
    ihdr.width = kW;
    ihdr.height = kH;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_set_ihdr(ctx.c, &ihdr);
    spng_plte plte{};
    plte.n_entries = 256;
    for (int i = 0; i < 256; ++i) {
        plte.entries[i].red = static_cast<std::uint8_t>(dac[3 * i] << 2);
        plte.entries[i].green = static_cast<std::uint8_t>(dac[3 * i + 1] << 2);
        plte.entries[i].blue = static_cast<std::uint8_t>(dac[3 * i + 2] << 2);
    }
    spng_set_plte(ctx.c, &plte);
    EXPECT_EQ(spng_encode_image(ctx.c, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    std::fclose(f);
}

std::vector<std::uint8_t> readIndexed(const std::filesystem::path& path) {
    Ctx ctx(0);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    spng_set_png_file(ctx.c, f);
    std::size_t size = 0;
    std::vector<std::uint8_t> out;
    if (spng_decoded_image_size(ctx.c, SPNG_FMT_PNG, &size) == 0) {
        out.resize(size);
        if (spng_decode_image(ctx.c, out.data(), out.size(), SPNG_FMT_PNG, 0) != 0) out.clear();
    }
    std::fclose(f);
    return out;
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
        buttonTextures[k] = patterned(7, 5, [&](int x, int y) { return static_cast<std::uint8_t>(100 + 10 * k + (x * 3 + y * 2) % 5); });
        for (int v = 0; v < 5; ++v) {
            const auto level = static_cast<std::uint8_t>(50 - 12 * static_cast<int>(k) + 2 * v);
            const std::size_t e = 3 * (100 + 10 * k + static_cast<std::size_t>(v));
            screenPalette[e] = level;
            screenPalette[e + 1] = static_cast<std::uint8_t>(level - 10);
            screenPalette[e + 2] = static_cast<std::uint8_t>(level / 2);
        }
    }
    captionFont = letters();
    captionColour = 2;
    captionPressedColour = 1;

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
        writeIndexed(kReference, shot, screenPalette);
    }
    const std::vector<std::uint8_t> want = readIndexed(kReference);
    ASSERT_EQ(want.size(), shot.size()) << "missing or unreadable reference " << kReference;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shot.size(); ++i) differing += shot[i] != want[i];
    EXPECT_EQ(differing, 0u);
    if (differing) writeIndexed(std::filesystem::path(KALMIR_BINARY_DIR) / "screen-actual.png", shot, screenPalette);
}

}  // namespace
}  // namespace kalmir::testing
