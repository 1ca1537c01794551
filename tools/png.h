#pragma once
// PNG files for the authoring tools (libspng): 8-bit indexed images in and out, RGB out, and
// any other colour type in as RGBA for the colour quantizer.
// Every failure throws std::runtime_error with a one-line reason naming the file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kalmir::tools {

using Rgb8 = std::array<std::uint8_t, 3>;

// The most pixels an input PNG may have: far more than any resource of an issue needs.
inline constexpr std::uint64_t kMaxPngPixels = 16u * 1024u * 1024u;

// An image of palette indices with its palette of 8-bit components (1..256 entries).
struct IndexedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;   // width × height, row-major
    std::vector<Rgb8> palette;
};

// Reads an indexed PNG (bit depth 1, 2, 4 or 8; the indices come out one per byte). Any other
// colour type is refused: the tools never guess a palette.
IndexedImage readIndexedPng(const std::filesystem::path& path);
IndexedImage decodeIndexedPng(std::span<const std::uint8_t> png, const std::string& nameForErrors);

// An image of 8-bit red, green, blue and alpha per pixel.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;     // width × height × 4, row-major
};

// A PNG of any colour type: an indexed one as it is, any other (grey, RGB, with or without
// alpha, 16-bit) as RGBA.
struct AnyPng {
    std::optional<IndexedImage> indexed;
    RgbaImage rgba;                     // empty when `indexed` is set
};
// readAnyPng also takes a JPEG file, as true colour (tools/jpeg.h).
AnyPng readAnyPng(const std::filesystem::path& path);
AnyPng decodeAnyPng(std::span<const std::uint8_t> png, const std::string& nameForErrors);

// Writes an 8-bit indexed PNG with the image's palette (a palette shorter than the highest
// index used is padded with black).
void writeIndexedPng(const std::filesystem::path& path, const IndexedImage& image);
std::vector<std::uint8_t> encodeIndexedPng(const IndexedImage& image);

// An 8-bit RGBA PNG of the image.
std::vector<std::uint8_t> encodeRgbaPng(const RgbaImage& image);

// Writes an 8-bit RGB PNG of width × height × 3 bytes.
void writeRgbPng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                 std::span<const std::uint8_t> rgb);

}  // namespace kalmir::tools
