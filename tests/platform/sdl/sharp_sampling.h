#pragma once
// What Fit mode's smooth step should give, worked out here to check the pictures the renderers
// draw: linear sampling of the screen enlarged `prescale` times (sharp except at the edges
// between screen pixels).
#include <algorithm>
#include <cstdint>

namespace kalmir::platform::sdl::test {

// Along one axis: output pixel `outputIndex` of `size` shows screen pixel `first` blended with
// `first + 1` by weight / 256.
struct SharpSample {
    int first = 0;
    int weight = 0;  // 0..256, of screen pixel first + 1
};
inline SharpSample sharpSampleOf(int outputIndex, int size, int screenSize, int prescale) {
    // The centre of output pixel i in the enlarged picture's texels, less half a texel:
    // u = ((2i + 1) · screenSize · prescale − size) / (2 · size).
    const long long denominator = 2LL * std::max(1, size);
    const long long texels = static_cast<long long>(screenSize) * prescale;
    const long long numerator = (2LL * outputIndex + 1) * texels - std::max(1, size);
    if (numerator <= 0) return {0, 0};
    const long long texel = numerator / denominator;
    const long long fraction = numerator % denominator;
    const int first = static_cast<int>(texel / prescale);
    const long long next = std::min(texels - 1, texel + 1);
    if (next / prescale == first) return {first, 0};
    return {first, static_cast<int>((fraction * 256 + denominator / 2) / denominator)};
}

// a × (256 − weight) / 256 + b × weight / 256 for each byte of two 32-bit pixels.
constexpr std::uint32_t blendPixels(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t oddBytes = ((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8 & 0x00FF00FFu;
    const std::uint32_t evenBytes = ((a >> 8 & 0x00FF00FFu) * keep + (b >> 8 & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    return oddBytes | evenBytes;
}

// Output pixel (x, y) of a viewport of width × height showing a 640 × 480 screen whose pixel
// (sx, sy) is `screen(sx, sy)` (0xRRGGBB), enlarged `prescale` times, then sampled.
template <typename Screen>
std::uint32_t sharpPixel(Screen screen, int x, int y, int width, int height, int prescale) {
    const SharpSample across = sharpSampleOf(x, width, 640, prescale);
    const SharpSample down = sharpSampleOf(y, height, 480, prescale);
    const int right = std::min(across.first + 1, 639);
    const int below = std::min(down.first + 1, 479);
    const auto wx = static_cast<std::uint32_t>(across.weight);
    const std::uint32_t upper = blendPixels(screen(across.first, down.first), screen(right, down.first), wx);
    const std::uint32_t lower = blendPixels(screen(across.first, below), screen(right, below), wx);
    return blendPixels(upper, lower, static_cast<std::uint32_t>(down.weight));
}

}  // namespace kalmir::platform::sdl::test
