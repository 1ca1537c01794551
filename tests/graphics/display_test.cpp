#include <gtest/gtest.h>

#include "graphics_fixture.h"

namespace kalmir::testing {
namespace {

using DisplayTest = GraphicsTest;

std::uint8_t pattern(int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 13) % 251 + 1); }

TEST_F(DisplayTest, RowsCrossingAndEndingAtA64KBoundaryArriveWhole) {
    struct Case {
        std::uint16_t x, y, w;
        const char* what;
    };
    const Case cases[] = {
        {0, 102, 640, "row starts at offset 65,280 and crosses 65,536"},
        {0, 102, 256, "row ends exactly at offset 65,536"},
        {250, 204, 100, "row crosses 131,072"},
    };
    for (const auto& c : cases) {
        fillScreen(0);
        const Bitmap b = patterned(c.w, 3, pattern);
        putBitmap(c.x, c.y, b);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < c.w; ++x) ASSERT_EQ(pixel(c.x + x, c.y + y), pattern(x, y)) << c.what << " at " << x << "," << y;
        if (c.x + c.w < 640) {
            EXPECT_EQ(pixel(c.x + c.w, c.y), 0) << c.what;
        }
        EXPECT_EQ(pixel(c.x, c.y + 3), 0) << c.what;
    }
}

TEST_F(DisplayTest, OddWidthsKeepTheirLastColumn) {
    // The original's 16-bit (and 32-bit) row moves dropped the last odd byte(s).
    for (std::uint16_t w : {std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{5}, std::uint16_t{7}}) {
        fillScreen(0);
        const Bitmap b = patterned(w, 2, pattern);
        putBitmap(10, 10, b);
        EXPECT_EQ(pixel(10 + w - 1, 11), pattern(w - 1, 1)) << "putBitmap width " << w;
        fillScreen(0);
        putBitmapFast(10, 10, b);
        EXPECT_EQ(pixel(10 + w - 1, 11), pattern(w - 1, 1)) << "putBitmapFast width " << w;
        fillScreen(0);
        Bitmap back;
        putBitmap(10, 10, b);
        getBitmap(10, 10, w, 2, back);
        EXPECT_EQ(back.pixels, b.pixels) << "getBitmap width " << w;
    }
}

TEST_F(DisplayTest, TransparentPutSkipsZerosAlsoBeyondTheBankChange) {
    fillScreen(9);
    const Bitmap b = patterned(640, 2, [](int x, int) { return static_cast<std::uint8_t>(x % 2 ? 0 : 1 + x % 200); });
    putBitmapTransparent(0, 102, b);
    for (int y = 102; y < 104; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(pixel(x, y), x % 2 ? 9 : 1 + x % 200) << x << "," << y;
}

TEST_F(DisplayTest, RectanglesBeyondTheFramebufferAreClipped) {
    fillScreen(0);
    const Bitmap b = patterned(20, 20, [](int, int) { return std::uint8_t{5}; });
    putBitmap(630, 490, b);
    // Columns 630..639 of rows 490..495 (the last spare row) are written; nothing wraps
    // round into the next row's start.
    EXPECT_EQ(pixel(639, 495), 5);
    EXPECT_EQ(pixel(630, 490), 5);
    EXPECT_EQ(pixel(629, 490), 0);
    EXPECT_EQ(pixel(0, 491), 0);
    putBitmap(700, 10, b);   // wholly outside: nothing at all
    EXPECT_EQ(pixel(60, 10), 0);
    EXPECT_EQ(pixel(60, 11), 0);

    Bitmap out;
    getBitmap(635, 494, 8, 4, out);
    ASSERT_EQ(out.width, 8);
    ASSERT_EQ(out.height, 4);
    EXPECT_EQ(out.pixels[0], 5);           // (635, 494)
    EXPECT_EQ(out.pixels[5], 0);           // (640, 494) is beyond the row: reads 0
    EXPECT_EQ(out.pixels[2 * 8 + 0], 0);   // row 496 does not exist
}

TEST_F(DisplayTest, PictureIsDrawnInBandsThroughTheTransferBuffer) {
    struct Case {
        std::uint16_t w, h, lastBandRows;
    };
    // 640 × 480: four bands of 101 rows and one of 76; 300 × 250: one of 216 and one of 34;
    // 200 × 100: a single band.
    const Case cases[] = {{640, 480, 76}, {300, 250, 34}, {200, 100, 100}};
    for (const auto& c : cases) {
        fillScreen(0);
        Picture p;
        p.width = c.w;
        p.height = c.h;
        xmsAllocate(p.pixels, std::uint32_t{c.w} * c.h);
        // Fill the block band by band through the transfer buffer.
        const std::uint32_t size = std::uint32_t{c.w} * c.h;
        for (std::uint32_t at = 0; at < size; at += 60000) {
            const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(60000, size - at));
            for (std::uint32_t k = 0; k < n; ++k)
                transferBuffer.pixels[k] = pattern(static_cast<int>((at + k) % c.w), static_cast<int>((at + k) / c.w));
            xmsStore(p.pixels, at, n);
        }
        drawPicture(0, 0, p);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) ASSERT_EQ(pixel(x, y), pattern(x, y)) << c.w << "x" << c.h << " at " << x << "," << y;
        EXPECT_EQ(pixel(c.w == 640 ? 0 : c.w, c.w == 640 ? c.h : 0), 0);
        EXPECT_EQ(transferBuffer.width, c.w);
        EXPECT_EQ(transferBuffer.height, c.lastBandRows);
    }
}

TEST_F(DisplayTest, FillRectCoversTheScreenAndNoSpareRow) {
    fillScreen(0);
    fillRect(0, 0, 640, 480, 42);
    EXPECT_EQ(pixel(0, 0), 42);
    EXPECT_EQ(pixel(639, 479), 42);
    EXPECT_EQ(pixel(0, 480), 0);
    EXPECT_EQ(transferBuffer.height, 76);   // bands of 101, 101, 101, 101 and 76 rows
    fillRect(5, 6, 3, 2, 7);
    EXPECT_EQ(pixel(7, 7), 7);
    EXPECT_EQ(pixel(8, 7), 42);
    EXPECT_EQ(pixel(5, 8), 42);
    fillRect(5, 6, 0, 10, 1);   // empty: nothing
    EXPECT_EQ(pixel(5, 6), 7);
}

TEST_F(DisplayTest, CopyBitmapIntoPlacesAndStaysInsideTheDestination) {
    const Bitmap src = patterned(3, 2, pattern);
    Bitmap dst = makeBitmap(5, 4);
    copyBitmapInto(src, dst, 1, 1);
    EXPECT_EQ(dst.pixels[1 * 5 + 1], pattern(0, 0));
    EXPECT_EQ(dst.pixels[2 * 5 + 3], pattern(2, 1));
    EXPECT_EQ(dst.pixels[0], 0);
    Bitmap corner = makeBitmap(5, 4);
    copyBitmapInto(src, corner, 4, 3);   // only src (0, 0) fits
    EXPECT_EQ(corner.pixels[3 * 5 + 4], pattern(0, 0));
    EXPECT_EQ(corner.pixels.size(), 20u);
}

TEST_F(DisplayTest, SetVideoModeLeavesTextMode) {
    exitState.textMode = true;
    EXPECT_EQ(setVideoMode(kReaderVideoMode), VideoModeResult::Set);
    EXPECT_FALSE(exitState.textMode);
    EXPECT_EQ(setVideoMode(VideoMode{800, 600, 0x103}), VideoModeResult::Unsupported);
}

// ---- the cursor around screen transfers ----------------------------------------------------

class CursorTransferTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        fillScreen(4);
        ASSERT_EQ(mouseInit(628, 475), MouseResult::Ready);
        movePointer(100, 100);
        showCursor();
        ASSERT_EQ(cursorState.x, 100);
        ASSERT_EQ(pixel(100, 100), 1);   // the arrow's tip
    }
};

TEST_F(CursorTransferTest, GetBitmapReadsTheScreenWithoutTheCursorAndPutsItBack) {
    Bitmap out;
    getBitmap(90, 90, 40, 40, out);
    for (std::uint8_t v : out.pixels) ASSERT_EQ(v, 4);
    EXPECT_EQ(pixel(100, 100), 1);
    EXPECT_EQ(pixel(101, 101), 2);
    EXPECT_EQ(displayState.drawGuard, kGuardIdle);
}

TEST_F(CursorTransferTest, PutUnderTheCursorKeepsTheCursorOnTopAndUpdatesWhatItSaved) {
    const Bitmap b = patterned(30, 30, [](int, int) { return std::uint8_t{7}; });
    putBitmap(95, 95, b);
    EXPECT_EQ(pixel(100, 100), 1);
    EXPECT_EQ(pixel(111, 100), 7);   // transparent part of the arrow shows the new content
    onMouseMoved(300, 300, 0);
    for (int y = 100; y < 120; ++y)
        for (int x = 100; x < 112; ++x) ASSERT_EQ(pixel(x, y), 7) << "trace of the old cursor at " << x << "," << y;
}

TEST_F(CursorTransferTest, RectangleThatOnlyBordersTheCursorTakesItOffAndPutsItBack) {
    // A stray pixel under a transparent corner of the arrow: only a take-off (which restores
    // the saved screen) removes it, so it shows whether the cursor was taken off.
    struct Case {
        std::uint16_t x, y;
        bool touches;
    };
    const Case cases[] = {
        {112, 100, true},    // x = cursor x + width: shares the border column
        {113, 100, false},
        {100, 120, true},    // y = cursor y + height
        {100, 121, false},
        {80, 100, true},     // 20 wide, ends at x + w = 100 = cursor x
        {79, 100, false},
    };
    const Bitmap b = patterned(20, 5, [](int, int) { return std::uint8_t{4}; });
    for (const auto& c : cases) {
        pixel(111, 100) = 77;
        putBitmap(c.x, c.y, b);
        EXPECT_EQ(pixel(111, 100), c.touches ? 4 : 77) << c.x << "," << c.y;
        EXPECT_EQ(pixel(100, 100), 1);
        pixel(111, 100) = 4;
        onMouseMoved(100, 100, 0);   // re-save a clean screen
    }
}

}  // namespace
}  // namespace kalmir::testing
