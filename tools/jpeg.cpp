#include "tools/jpeg.h"

#include <turbojpeg.h>

#include <memory>
#include <stdexcept>

namespace kalmir::tools {

namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

[[noreturn]] void fail(void* handle, const std::string& name) {
    throw std::runtime_error(name + ": not a readable JPEG (" + std::string(tjGetErrorStr2(handle)) + ")");
}

}  // namespace

bool looksLikeJpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

RgbaImage decodeJpeg(std::span<const std::uint8_t> jpeg, const std::string& name) {
    std::unique_ptr<void, HandleCloser> handle(tjInitDecompress());
    if (!handle) throw std::runtime_error(name + ": the JPEG decoder cannot start");
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                            &colourspace) != 0)
        fail(handle.get(), name);
    if (width <= 0 || height <= 0) throw std::runtime_error(name + ": not a readable JPEG (no picture in it)");
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxPngPixels)
        throw std::runtime_error(name + ": a JPEG of " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels, more than spptool takes");
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // Opaque black where a damaged file leaves rows undecoded (libjpeg warns and goes on).
    image.rgba.resize(std::size_t(image.width) * image.height * 4, 0);
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    if (tjDecompress2(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), image.rgba.data(), width, 0, height,
                      TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL)
        fail(handle.get(), name);
    return image;
}

AnyPng decodeSourceImage(std::span<const std::uint8_t> bytes, const std::string& name) {
    if (!looksLikeJpeg(bytes)) return decodeAnyPng(bytes, name);
    AnyPng out;
    out.rgba = decodeJpeg(bytes, name);
    return out;
}

}  // namespace kalmir::tools
