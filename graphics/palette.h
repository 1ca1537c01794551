#pragma once
// The one palette of the screen, its colour allocator, the colour registers and fades.
// Entry 0 is the background and transparent colour, 1 black, 2 white; an all-zero entry
// counts as free.
#include <array>
#include <cstdint>
#include <span>

#include "graphics/types.h"
#include "storage/bitmap.h"

namespace kalmir {

using FadeMask = std::array<std::uint8_t, kPaletteEntries>;

namespace detail {
constexpr Palette filledPalette(std::uint8_t value) {
    Palette p{};
    for (auto& c : p) c = value;
    return p;
}
constexpr Palette makeBasePalette() {
    Palette p{};
    p[6] = p[7] = p[8] = kMaxComponent;
    return p;
}
constexpr FadeMask makeFullMask() {
    FadeMask m{};
    for (auto& f : m) f = 1;
    return m;
}
}  // namespace detail

inline constexpr Palette blackPalette = detail::filledPalette(0);
inline constexpr Palette whitePalette = detail::filledPalette(kMaxComponent);
inline constexpr Palette basePalette = detail::makeBasePalette();   // black but entry 2 white
inline constexpr FadeMask fadeMask = detail::makeFullMask();        // every entry fades

// The colours the screen is meant to show; graphicsInit sets it to basePalette.
extern Palette screenPalette;

// Returns when the next frame begins (the platform presents the framebuffer then).
void waitVerticalRetrace();

// Programs colour registers 0 .. count − 1 from count × 3 bytes (at most 256 entries).
void loadDac(std::uint16_t count, std::span<const std::uint8_t> rgb);

// Shows `steps` palettes between from and to, one per frame; entries whose mask byte is 0
// stay at their from value. The last palette shown is the running sum, truncated (not `to`).
void fadePalette(std::uint16_t steps, const FadeMask& mask, const Palette& from, const Palette& to);

// The screenPalette index to use for (r, g, b): an equal entry below the first free one, else
// the first free entry (which takes the colour), else the entry nearest in brightness. Never 0.
std::uint8_t allocateColour(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Replaces every pixel by the screenPalette index allocated for its colour in `source`.
// With keepZero, pixels of value 0 stay 0 (transparent).
void remapBitmap(Bitmap& bitmap, const Palette& source, bool keepZero);

// Free (black) entries at the top of screenPalette, counted down from 255 to 2.
std::uint8_t countFreeColours();

// A darker copy: every component minus 10 (variant 0), 20 (1, and any other) or 30 (2), floored at 0.
void shadePalette(std::uint16_t variant, const Palette& source, Palette& destination);

}  // namespace kalmir
