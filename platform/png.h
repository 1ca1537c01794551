#pragma once
// The one PNG encoder (libspng): 8-bit indexed, RGB or RGBA images to the bytes of a PNG file. The
// authoring tools and the native backends' screenshots both write through it (kalmir_png; the
// web build has no libspng and does not take it).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kalmir {

enum class PngColour { Indexed, Rgb, Rgba };

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PngColour colour = PngColour::Rgb;
    std::span<const std::uint8_t> pixels;                  // width × height indices, or × 3 bytes R G B, or × 4 R G B A
    std::span<const std::array<std::uint8_t, 3>> palette;  // Indexed: 1..256 entries
};

// The PNG file's bytes. Throws std::runtime_error("PNG encoder: ...") when libspng refuses.
std::vector<std::uint8_t> encodePng(const PngImage& image);

}  // namespace kalmir
