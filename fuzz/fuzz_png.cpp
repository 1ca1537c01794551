// Fuzz target: spptool's PNG input (libspng underneath), indexed and of any other colour type,
// then the conversions the image commands make of a decoded image (small true-colour ones
// through the colour quantizer).
#include <cstdlib>
#include <stdexcept>

#include "tools/kinds/image_codecs.h"
#include "tools/png.h"
#include "tools/quantize.h"

namespace {

// True-colour images up to this many pixels also go through the quantizer (it is slow).
constexpr std::size_t kQuantizedPixels = 1024;

}  // namespace

// The quantizer allocates some megabytes a call: a smaller quarantine keeps the sanitizer's
// freed blocks within the fuzzer's memory limit.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir::tools;
    try {
        const AnyPng png = decodeAnyPng({data, size}, "fuzz.png");
        if (png.indexed) {
            const IndexedImage& image = *png.indexed;
            if (image.pixels.size() != std::size_t{image.width} * image.height) std::abort();
            if (image.palette.empty() || image.palette.size() > 256) std::abort();
            paletteFromPng(image);
            const RgbaImage rgba = rgbaOf(image);
            if (rgba.rgba.size() != image.pixels.size() * 4) std::abort();
        } else {
            const RgbaImage& image = png.rgba;
            if (image.rgba.size() != std::size_t{image.width} * image.height * 4) std::abort();
            if (std::size_t{image.width} * image.height <= kQuantizedPixels) {
                const QuantizedSet set = quantizeImages({image}, QuantizeOptions{16, true, true}, "fuzz.png");
                if (set.images.size() != 1 || set.images[0].palette.size() > 16) std::abort();
                for (const std::uint8_t v : set.images[0].pixels)
                    if (v >= set.images[0].palette.size()) std::abort();
            }
        }
    } catch (const std::runtime_error&) {
    }
    try {
        decodeIndexedPng({data, size}, "fuzz.png");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
