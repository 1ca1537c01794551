// Fuzz target: spptool's JPEG input (libturbojpeg underneath) through the one decoder of source
// pictures, which tells a JPEG from a PNG by its first bytes.
#include <cstdlib>
#include <stdexcept>

#include "tools/jpeg.h"

// A picture may take up to 64 MB (the pixel limit) and each input is decoded twice: a smaller
// quarantine keeps the sanitizer's freed blocks within the fuzzer's memory limit.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir::tools;
    try {
        const AnyPng image = decodeSourceImage({data, size}, "fuzz.jpg");
        if (!image.indexed && image.rgba.rgba.size() != std::size_t{image.rgba.width} * image.rgba.height * 4) std::abort();
    } catch (const std::runtime_error&) {
    }
    try {
        const RgbaImage image = decodeJpeg({data, size}, "fuzz.jpg");
        if (image.rgba.size() != std::size_t{image.width} * image.height * 4) std::abort();
        for (std::size_t i = 3; i < image.rgba.size(); i += 4)
            if (image.rgba[i] != 255) std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
