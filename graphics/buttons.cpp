/*
 * Composes an element's image in memory from back to front: the face texture inside the bevel, the
 * light and dark bevel bands, then the icon and the caption over them. Texture pixels go through
 * Builder, which shifts the pattern by one pixel when pressed; icon and caption shift the same
 * way. Textures, font and colours come from the shared buttonState, so it must be filled before
 * the first build.
 */
#include "graphics/buttons.h"

#include <algorithm>

#include "graphics/text.h"

namespace kalmir {

ButtonState buttonState;

void resetButtons() { buttonState = ButtonState{}; }

namespace {

struct Builder {
    std::uint16_t textureX, textureY;
    int width, height;
    std::uint16_t s;   // 1 when pressed
    Bitmap& dst;

    // The texture pixel for (col, row) of the element. The sums are 16-bit, so a row of −1
    // wraps to 65,535 before the remainder (intended: the pressed image's top row samples there).
    std::uint8_t sample(const Bitmap& t, int col, int row) const {
        // An empty or short texture yields 0 instead of a division by zero or a read past its
        // pixels.
        if (t.width == 0 || t.height == 0 || t.pixels.size() < std::size_t{t.width} * t.height) return 0;
        const auto tx = static_cast<std::uint16_t>(s + col + textureX);
        const auto ty = static_cast<std::uint16_t>(row - s + textureY);
        // With textureY 0 the wrapped row gives 65,535 % 100 = 35 in a 100-row texture, but the
        // last row, 63, in a 64-row one.
        return t.pixels[std::size_t{static_cast<std::uint16_t>(ty % t.height)} * t.width + tx % t.width];
    }

    void fill(const Bitmap& t, int col, int row) const {
        if (col < 0 || row < 0 || col >= width || row >= height) return;
        dst.pixels[static_cast<std::size_t>(row) * dst.width + static_cast<std::size_t>(col)] = sample(t, col, row);
    }
};

}  // namespace

void buildButtonImage(std::uint16_t textureX, std::uint16_t textureY, std::uint16_t width, std::uint16_t height,
                      std::uint16_t bevel, Bitmap& dst, std::string_view caption, const Bitmap* icon, bool pressed) {
    dst.width = width;
    dst.height = height;
    const std::size_t size = std::size_t{width} * height;
    // The vector never shrinks: after a larger image it keeps its length, and only the first width
    // × height pixels belong to this one.
    dst.pixels.assign(std::max(size, dst.pixels.size()), 0);
    std::fill_n(dst.pixels.begin(), size, std::uint8_t{0});

    const std::uint16_t s = pressed ? 1 : 0;
    const Builder b{textureX, textureY, width, height, s, dst};
    const int w = width, h = height, bv = bevel;
    const Bitmap& face = buttonState.buttonTextures[faceTexture];
    const Bitmap& a = buttonState.buttonTextures[pressed ? darkTexture : lightTexture];   // top and left
    const Bitmap& bb = buttonState.buttonTextures[pressed ? lightTexture : darkTexture];  // bottom and right

    // A bevel of half the width or height leaves no face, and these loops draw nothing.
    for (int row = bv; row <= h - bv - 1; ++row)
        for (int col = bv; col <= w - bv - 1; ++col) b.fill(face, col, row);
    // The top and left bands cover the full width and height, so the bottom and right bands must
    // come after them to overwrite the far side of the diagonal.
    for (int row = 0; row < std::min(bv, h); ++row)
        for (int col = 0; col < w; ++col) b.fill(a, col, row);
    for (int col = 0; col < std::min(bv, w); ++col)
        for (int row = 0; row < h; ++row) b.fill(a, col, row);
    // The bottom and right bands start on the diagonal, which makes the 45° mitres.
    for (int row = std::max(h - bv, 0); row < h; ++row)
        for (int col = std::max(h - 1 - row, 0); col < w; ++col) b.fill(bb, col, row);
    // For w = 50, h = 20 and bevel 3, column 47 starts at row 2 and column 49 at row 0.
    for (int col = std::max(w - bv, 0); col < w; ++col)
        for (int row = std::max(w - 1 - col, 0); row < h; ++row) b.fill(bb, col, row);

    if (icon != nullptr && icon->width != 0) {
        // A 32-pixel icon in a 50-pixel element starts at column 9, or 8 when pressed. A larger
        // icon gets a negative offset and is cropped by the bounds test below.
        const int offsetX = (w - icon->width) / 2 - s;
        const int offsetY = (h - icon->height) / 2 + s;
        const int iconRows = static_cast<int>(std::min<std::size_t>(icon->height, icon->pixels.size() / icon->width));
        for (int row = 0; row < iconRows; ++row)
            for (int col = 0; col < icon->width; ++col) {
                const std::uint8_t v = icon->pixels[static_cast<std::size_t>(row) * icon->width + static_cast<std::size_t>(col)];
                const int px = col + offsetX, py = row + offsetY;
                if (v != 0 && px >= 0 && py >= 0 && px < w && py < h)
                    dst.pixels[static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)] = v;
            }
    }

    if (!caption.empty()) {
        const std::uint8_t colour = pressed ? buttonState.captionPressedColour : buttonState.captionColour;
        const int x = (w - static_cast<int>(textWidth(caption.size()))) / 2 - 1 - s;
        const int y = (h - buttonState.captionFont.rowCount) / 2 + 1 + s;
        drawTextClipped(x, y, dst, caption, buttonState.captionFont, colour);
    }
}

}  // namespace kalmir
