#include "graphics/palette.h"

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"

namespace kalmir {

Palette screenPalette = basePalette;

namespace {

bool isFree(const Palette& p, std::size_t i) { return p[3 * i] == 0 && p[3 * i + 1] == 0 && p[3 * i + 2] == 0; }

}  // namespace

void waitVerticalRetrace() { platform::waitVerticalRetrace(); }

void loadDac(std::uint16_t count, std::span<const std::uint8_t> rgb) {
    auto dac = platform::dac();
    const std::size_t bytes = std::min({std::size_t{count} * 3, rgb.size(), dac.size()});
    std::copy_n(rgb.begin(), bytes, dac.begin());
}

void fadePalette(std::uint16_t steps, const FadeMask& mask, const Palette& from, const Palette& to) {
    if (steps == 0) return;
    std::array<double, kPaletteBytes> delta{};
    std::array<double, kPaletteBytes> current{};
    for (std::size_t i = 0; i < kPaletteBytes; ++i) {
        current[i] = from[i];
        if (mask[i / 3] != 0) delta[i] = (static_cast<double>(to[i]) - static_cast<double>(from[i])) / steps;
    }
    Palette shown{};
    for (std::uint16_t step = 1; step <= steps; ++step) {
        for (std::size_t i = 0; i < kPaletteBytes; ++i) {
            current[i] += delta[i];
            // Truncation toward zero: a running sum a hair below 0 still shows 0.
            shown[i] = static_cast<std::uint8_t>(static_cast<int>(current[i]));
        }
        waitVerticalRetrace();
        loadDac(static_cast<std::uint16_t>(kPaletteEntries), shown);
    }
    // `to` itself is never loaded: the last frame shows the truncated sum, which can be one
    // unit below it (intended, the screen has always ended its fades so).
}

std::uint8_t allocateColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (r == 0 && g == 0 && b == 0) return 1;
    Palette& p = screenPalette;
    // First free entry wins over an equal entry above it, which is then allocated again (intended).
    for (std::size_t i = 2; i < kPaletteEntries; ++i) {
        if (p[3 * i] == r && p[3 * i + 1] == g && p[3 * i + 2] == b) return static_cast<std::uint8_t>(i);
        if (isFree(p, i)) {
            p[3 * i] = r;
            p[3 * i + 1] = g;
            p[3 * i + 2] = b;
            return static_cast<std::uint8_t>(i);
        }
    }
    // Full: the nearest overall brightness (the sum of the signed differences, intended),
    // the lowest index on a tie.
    auto distance = [&](std::size_t i) {
        return std::abs((int{r} - p[3 * i]) + (int{g} - p[3 * i + 1]) + (int{b} - p[3 * i + 2]));
    };
    std::size_t best = 1;
    for (std::size_t i = 2; i < kPaletteEntries; ++i)
        if (distance(i) < distance(best)) best = i;
    return static_cast<std::uint8_t>(best);
}

void remapBitmap(Bitmap& bitmap, const Palette& source, bool keepZero) {
    std::array<std::uint8_t, kPaletteEntries> map{};   // 0 = not yet mapped
    const std::size_t count = std::min(bitmap.pixels.size(), std::size_t{bitmap.width} * bitmap.height);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t v = bitmap.pixels[k];
        if (map[v] == 0 && (v != 0 || !keepZero))
            map[v] = allocateColour(source[3 * v], source[3 * v + 1], source[3 * v + 2]);
        bitmap.pixels[k] = map[v];
    }
}

std::uint8_t countFreeColours() {
    std::uint8_t count = 0;
    for (std::size_t i = kPaletteEntries - 1; i >= 2; --i) {
        if (!isFree(screenPalette, i)) break;
        ++count;
    }
    return count;
}

void shadePalette(std::uint16_t variant, const Palette& source, Palette& destination) {
    const int shift = variant == 0 ? 10 : variant == 2 ? -10 : 0;
    for (std::size_t i = 0; i < kPaletteBytes; ++i)
        destination[i] = static_cast<std::uint8_t>(std::clamp(source[i] + shift - 20, 0, int{kMaxComponent}));
}

}  // namespace kalmir
