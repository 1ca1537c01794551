// Fuzz target: spptool's indexed-PNG input (libspng underneath), then the conversions the
// image commands make of a decoded image.
#include <cstdlib>
#include <stdexcept>

#include "tools/image_codecs.h"
#include "tools/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir::tools;
    try {
        const IndexedImage image = decodeIndexedPng({data, size}, "fuzz.png");
        if (image.pixels.size() != std::size_t{image.width} * image.height) std::abort();
        if (image.palette.empty() || image.palette.size() > 256) std::abort();
        paletteFromPng(image);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
