#pragma once
// A rectangle of 8-bit palette indices. On disk and in the original's memory a Bitmap is one
// block of width × height + 4 bytes (two 16-bit words, then the pixels); here the head is two
// fields and the pixels a vector. `pixels` holds at least width × height bytes, row-major;
// the transfer buffer holds more (its whole data area) whatever width and height say.
#include <cstdint>
#include <vector>

namespace kalmir {

// A whole Bitmap block must fit in 65,535 bytes.
inline constexpr std::size_t kMaxBitmapBlock = 65535;

struct Bitmap {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// A Bitmap of the given size with all pixels 0.
inline Bitmap makeBitmap(std::uint16_t width, std::uint16_t height) {
    return Bitmap{width, height, std::vector<std::uint8_t>(std::size_t{width} * height, 0)};
}

}  // namespace kalmir
