#include "magazine/article_window.h"

#include <algorithm>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "magazine/article.h"
#include "magazine/screen_description.h"
#include "magazine/ui.h"
#include "runtime/text.h"
#include "storage/xms.h"

namespace kalmir {

XmsBlock articleBuffer;

namespace {

// Seventeen lines and four bands both come to 167,552 bytes, so a page stored by lines can be
// fetched by bands, even though band edges cut through lines.
constexpr std::uint16_t kLineBytes = kWindowWidth * kLineRows;        // 9,856
constexpr std::uint16_t kPageBandBytes = kWindowWidth * kWindowBandRows;  // 41,888

// The transfer buffer as a w × h bitmap with every pixel 0.
Bitmap& clearedTransfer(std::uint16_t w, std::uint16_t h) {
    // Only the shape changes; the pixel storage is not resized, so w × h must fit in it.
    transferBuffer.width = w;
    transferBuffer.height = h;
    std::fill_n(transferBuffer.pixels.begin(), std::size_t{w} * h, std::uint8_t{0});
    return transferBuffer;
}

// Draws one article line into the 616 × 16 line image, carrying font and colour.
void renderLine(const std::string& line, Bitmap& image, const Font*& font, std::uint8_t& colour) {
    std::size_t column = 0;  // glyphs drawn so far
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(line[i]);
        if (byte == kArticleControl) {
            if (i + 1 >= line.size()) break;  // a pair cut by the line's end ends the line
            const auto p = static_cast<std::uint8_t>(line[++i]);
            // The low four bits choose the colour and the high four the font: 0x25 gives palette
            // index 5 + 3 = 8 and font slot 2.
            colour = static_cast<std::uint8_t>((p & 15) + kArticleFirstColour);
            font = fontInSlot(static_cast<std::uint8_t>(p >> 4));
            continue;
        }
        // Counted even when nothing is drawn, so text after an empty font slot keeps its place;
        // control pairs take no column.
        ++column;
        // Glyphs past the 77th fall outside the line and are cut off; an empty font slot
        // draws nothing where its glyphs would be.
        if (column > kMaxLineGlyphs || font == nullptr) continue;
        const std::size_t rows = std::min<std::size_t>(font->rowCount, kLineRows);
        const std::size_t x0 = (column - 1) * kGlyphWidth;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t bits = font->glyphs[std::size_t{byte} * font->rowCount + r];
            for (std::size_t m = 0; m < 8; ++m) {
                if (bits & (0x80u >> m)) image.pixels[r * kWindowWidth + x0 + m] = colour;
            }
        }
    }
}

}  // namespace

std::string pageIndicatorText(std::uint16_t topLine, std::uint16_t lineCount) {
    const auto page = static_cast<std::uint16_t>(static_cast<std::uint16_t>(topLine - 1) / kPageLinesU + 1);
    const auto pages = static_cast<std::uint16_t>(lineCount / kPageLinesU);
    return zeroPadded(page, 4) + "/" + zeroPadded(pages, 4);
}

std::uint16_t titleFitLength(std::size_t length) {
    // 69 characters (621 pixels) are the most that fit the 628-pixel bar.
    return static_cast<std::uint16_t>(std::min<std::size_t>(length, (kTitleBarWidth + 1) / 9));
}

// Centres by the capped length, so the subtraction cannot go below 0: 10 characters start at (628
// − 90) / 2 = 269, and 69 or more at 3.
std::uint16_t titleX(std::size_t length) {
    return static_cast<std::uint16_t>((kTitleBarWidth - 9 * titleFitLength(length)) / 2);
}

}  // namespace kalmir

namespace kalmir {

void renderArticlePage(std::uint16_t topLine) {
    const ArticleState& a = articleState;
    if (std::uint32_t{topLine} + 16 <= 0xFFFF) {
        const Font* font = fontInSlot(0);
        std::uint8_t colour = kArticleStartColour;
        for (std::uint32_t i = topLine; i <= std::uint32_t{topLine} + 16; ++i) {
            Bitmap& image = clearedTransfer(kWindowWidth, kLineRows);
            if (a.lineCount > 0 && i <= static_cast<std::uint32_t>(a.lineCount) && i >= 1 && i <= kArticleSlots) {
                renderLine(a.articleLines[i], image, font, colour);
            }
            xmsStore(articleBuffer, std::uint32_t{kLineBytes} * (i - topLine), kLineBytes);
        }
    }
    waitVerticalRetrace();
    for (std::uint16_t b = 0; b < 4; ++b) {
        xmsFetch(articleBuffer, std::uint32_t{kPageBandBytes} * b, kPageBandBytes);
        transferBuffer.width = kWindowWidth;
        transferBuffer.height = kWindowBandRows;
        putBitmapFast(kWindowX, static_cast<std::uint16_t>(kWindowY + kWindowBandRows * b), transferBuffer);
    }
    describePage(topLine);
}

void drawPageIndicator(std::uint16_t topLine, std::uint16_t lineCount) {
    const std::uint16_t h = interfaceState.lcdFont.rowCount;
    const auto y = static_cast<std::uint16_t>(472 - h);
    Bitmap panel = makeBitmap(kPageCounterWidth, static_cast<std::uint16_t>(h + 6));
    drawSunkenEdge(panel, kPageCounterX, y);
    drawTextIntoBitmap(3, 3, panel, pageIndicatorText(topLine, lineCount), interfaceState.lcdFont, interfaceState.lcdColour);
    putBitmap(kPageCounterX, y, panel);
    describePageCounter(topLine, lineCount);
}

void drawTitleBar(std::string_view text) {
    Bitmap bar = makeBitmap(kTitleBarWidth, kTitleBarHeight);
    const auto set = [&](int c, int r, std::size_t shade) {
        bar.pixels[std::size_t(r) * kTitleBarWidth + c] =
            textureSample(shade, kTitleBarX + std::uint32_t(c), kTitleBarY + std::uint32_t(r));
    };
    for (int c = 0; c < kTitleBarWidth; ++c) set(c, 0, lightTexture);
    for (int r = 0; r < kTitleBarHeight; ++r) set(0, r, lightTexture);
    for (int c = 0; c < kTitleBarWidth; ++c) set(c, kTitleBarHeight - 1, darkTexture);
    for (int r = 0; r < kTitleBarHeight; ++r) set(kTitleBarWidth - 1, r, darkTexture);
    for (int r = 1; r < kTitleBarHeight - 1; ++r) {
        for (int c = 1; c < kTitleBarWidth - 1; ++c) set(c, r, faceTexture);
    }
    const std::string_view shown = text.substr(0, titleFitLength(text.size()));
    drawTextIntoBitmap(titleX(text.size()), 4, bar, shown, interfaceState.titleFont, interfaceState.titleColour);
    putBitmap(kTitleBarX, kTitleBarY, bar);
    describeTitle(text);
}

namespace {

// A strip at screen (x, y) built in the transfer buffer: pixels for which `covered(c, r)`
// holds take samples of `shade`, the rest stay 0 and are left out by the transparent put.
template <typename Covered>
void drawFrameStrip(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::size_t shade,
                    Covered covered) {
    Bitmap& strip = clearedTransfer(w, h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (covered(c, r)) strip.pixels[std::size_t(r) * w + c] = textureSample(shade, x + std::uint32_t(c), y + std::uint32_t(r));
        }
    }
    putBitmapTransparent(x, y, strip);
}

}  // namespace

// The four edge strips meet in mitred corners: row 2 of the top strip covers columns 2 to 625, and
// the pixels it leaves at 0 belong to the side strips. Together they enclose an opening of 616 ×
// 272 pixels, the size of one page.
void drawArticleFrame() {
    const auto all = [](int, int) { return true; };
    drawFrameStrip(6, 169, 628, 6, darkTexture, [](int c, int r) { return c >= r && c <= 627 - r; });
    drawFrameStrip(6, 169, 6, 284, darkTexture, [](int c, int r) { return r >= c && r <= 283 - c; });
    drawFrameStrip(628, 169, 6, 284, lightTexture, [](int c, int r) { return r >= 6 - c && r <= 278 + c; });
    drawFrameStrip(6, 447, 628, 6, lightTexture, [](int c, int r) { return c >= 6 - r && c <= 621 + r; });
    drawFrameStrip(0, 453, 640, 26, faceTexture, all);
    drawFrameStrip(634, 169, 6, 290, faceTexture, all);
    drawFrameStrip(0, 169, 6, 290, faceTexture, all);
    for (std::uint16_t row = 0; row < 169; ++row) {
        Bitmap& band = clearedTransfer(640, 1);
        for (std::uint32_t c = 0; c < 640; ++c) band.pixels[c] = textureSample(faceTexture, c, row);
        putBitmap(0, row, band);
    }
}

// loadArticle sets neither topLine nor the display's colours, so both follow it here before the
// page is drawn. If the file is refused, the lines already in articleState are drawn.
void showIntroduction() {
    drawTitleBar(" ");
    loadArticle("INTRO.SPP");  // its result is not examined
    showArticleColours();
    articleState.topLine = 1;
    renderArticlePage(1);
    drawPageIndicator(1, static_cast<std::uint16_t>(articleState.lineCount));
}

}  // namespace kalmir
