/*
 * Rasterises bitmap-font text through one routine, drawTextClipped, which tests each pixel against
 * the target's bounds. The bitmap form hands its unsigned origin on to it; the screen form draws
 * one character at a time into the shared glyphCell and puts that cell on the screen. The cell is
 * reused for every character, so nothing may rely on what it holds afterwards.
 */
#include "graphics/text.h"

#include <algorithm>

#include "graphics/display.h"

namespace kalmir {

namespace {

// The glyph cell of the screen form: 8 × rowCount pixels, room for 16 rows.
Bitmap glyphCell{kGlyphWidth, 0, std::vector<std::uint8_t>(std::size_t{kGlyphWidth} * kMaxGlyphRows, 0)};

}  // namespace

// Signed origin so that a caller's centring that comes out negative still draws what fits.
void drawTextClipped(int x, int y, Bitmap& dst, std::string_view text, const Font& font, std::uint8_t colour) {
    const int rows = std::min<int>(font.rowCount, kMaxGlyphRows);
    // The smaller of the stated height and the rows the pixels really fill: 1000 pixels at width
    // 100 allow 10 rows. Width 0 allows none and avoids the division.
    const int height = static_cast<int>(std::min<std::size_t>(dst.height, dst.width ? dst.pixels.size() / dst.width : 0));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t k = static_cast<std::uint8_t>(text[i]);
        const int cellX = x + static_cast<int>(kTextAdvance * i);
        // Cells only move right, so once one starts beyond the edge no later one can show.
        if (cellX >= dst.width) break;
        for (int r = 0; r < rows; ++r) {
            const int py = y + r;
            if (py < 0 || py >= height) continue;
            const std::uint8_t bits = font.glyphs[k * static_cast<std::size_t>(rows) + static_cast<std::size_t>(r)];
            if (bits == 0) continue;
            std::uint8_t* line = dst.pixels.data() + static_cast<std::size_t>(py) * dst.width;
            for (int b = 0; b < kGlyphWidth; ++b) {
                const int px = cellX + b;
                if ((bits & (0x80 >> b)) != 0 && px >= 0 && px < dst.width) line[px] = colour;
            }
        }
    }
}

void drawTextIntoBitmap(std::uint16_t x, std::uint16_t y, Bitmap& dst, std::string_view text, const Font& font,
                        std::uint8_t colour) {
    drawTextClipped(x, y, dst, text, font, colour);
}

void drawText(std::uint16_t x, std::uint16_t y, std::string_view text, const Font& font, std::uint8_t colour) {
    const std::uint8_t rows = std::min(font.rowCount, kMaxGlyphRows);
    for (std::size_t i = 0; i < text.size(); ++i) {
        glyphCell.width = kGlyphWidth;
        glyphCell.height = rows;
        // The previous glyph must go first, or its pixels would show through the new one.
        std::fill(glyphCell.pixels.begin(), glyphCell.pixels.end(), std::uint8_t{0});
        drawTextClipped(0, 0, glyphCell, text.substr(i, 1), font, colour);
        putBitmapTransparent(static_cast<std::uint16_t>(x + kTextAdvance * i), y, glyphCell);
    }
}

}  // namespace kalmir
