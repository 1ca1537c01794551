#include "tools/png.h"

#include "tools/jpeg.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/png.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

namespace {

// Frees the context on every way out, including the exceptions thrown by `check`.
struct CtxDeleter {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxDeleter>;

[[noreturn]] void fail(const std::string& name, const std::string& what) {
    throw std::runtime_error(name + ": " + what);
}

void check(int rc, const std::string& name) {
    if (rc != 0) fail(name, spng_strerror(rc));
}

std::vector<std::uint8_t> encode(std::uint32_t width, std::uint32_t height, PngColour colour,
                                 std::span<const std::uint8_t> pixels, std::span<const Rgb8> palette = {}) {
    return encodePng({width, height, colour, pixels, palette});
}

// Opens `png` and reads its header, refusing sizes no resource could hold.
Ctx openPng(std::span<const std::uint8_t> png, const std::string& name, spng_ihdr& ihdr) {
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) fail(name, "out of memory");
    // libspng keeps a pointer to these bytes and does not copy them, so `png` must outlive the
    // returned context.
    check(spng_set_png_buffer(ctx.get(), png.data(), png.size()), name);
    // Not passed to `check`, so that the message can say the file is no readable PNG. The pixel
    // limit below multiplies in 64 bits, as two 32-bit sizes could wrap: 4096 × 4096 is just
    // allowed, 4097 × 4096 is not.
    const int rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc != 0) fail(name, std::string("not a readable PNG (") + spng_strerror(rc) + ")");
    // The header alone can announce gigabytes: refuse what no issue resource could hold before
    // reserving anything (the largest is a picture kept whole in extended memory).
    if (std::uint64_t{ihdr.width} * ihdr.height > kMaxPngPixels)
        fail(name, std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) +
                       " pixels is more than an issue resource can hold");
    return ctx;
}

// Declared ahead because both decoders below use it before its definition.
IndexedImage decodeIndexed(spng_ctx* ctx, const spng_ihdr& ihdr, const std::string& name);

}  // namespace

IndexedImage decodeIndexedPng(std::span<const std::uint8_t> png, const std::string& name) {
    spng_ihdr ihdr{};
    Ctx ctx = openPng(png, name, ihdr);
    if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED)
        fail(name, "not an indexed (palette) PNG; convert it to 256 colours with a palette first");
    return decodeIndexed(ctx.get(), ihdr, name);
}

AnyPng decodeAnyPng(std::span<const std::uint8_t> png, const std::string& name) {
    spng_ihdr ihdr{};
    Ctx ctx = openPng(png, name, ihdr);
    AnyPng out;
    // Indexed files leave here with their indices and palette intact; turning them into RGBA would
    // lose both.
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        out.indexed = decodeIndexed(ctx.get(), ihdr, name);
        return out;
    }
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size), name);
    out.rgba.width = ihdr.width;
    out.rgba.height = ihdr.height;
    out.rgba.rgba.resize(size);
    // SPNG_DECODE_TRNS applies the file's tRNS chunk to the alpha channel; without it, pixels
    // marked transparent that way would come out opaque.
    check(spng_decode_image(ctx.get(), out.rgba.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), name);
    return out;
}

AnyPng readAnyPng(const std::filesystem::path& path) {
    const auto bytes = readFileBytes(path);
    return decodeSourceImage(bytes, path.string());
}

namespace {

IndexedImage decodeIndexed(spng_ctx* ctx, const spng_ihdr& ihdr, const std::string& name) {
    spng_plte plte{};
    check(spng_get_plte(ctx, &plte), name);
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size), name);
    std::vector<std::uint8_t> packed(size);
    // SPNG_FMT_PNG delivers the samples in the file's own bit depth, so below 8 bits several
    // indices share a byte and are separated below.
    check(spng_decode_image(ctx, packed.data(), packed.size(), SPNG_FMT_PNG, 0), name);

    IndexedImage image;
    image.width = ihdr.width;
    image.height = ihdr.height;
    image.pixels.resize(std::size_t{ihdr.width} * ihdr.height);
    const unsigned depth = ihdr.bit_depth;
    // Bytes in a row, rounded up because each row starts on a fresh byte: 5 pixels of 4 bits are
    // 20 bits, so 3 bytes.
    const std::size_t stride = (std::size_t{ihdr.width} * depth + 7) / 8;
    for (std::size_t y = 0; y < ihdr.height; ++y) {
        const std::uint8_t* row = packed.data() + y * stride;
        for (std::size_t x = 0; x < ihdr.width; ++x) {
            std::uint8_t v;
            if (depth == 8) {
                v = row[x];
            } else {
                const std::size_t bit = x * depth;
                // PNG puts the leftmost pixel in the highest bits. At depth 2, pixel 5 starts at
                // bit 10: byte 1, bit 2 from the top, so a shift of 8 − 2 − 2 = 4 and a mask of 3.
                const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
                v = static_cast<std::uint8_t>((row[bit / 8] >> shift) & ((1u << depth) - 1));
            }
            image.pixels[y * ihdr.width + x] = v;
        }
    }
    image.palette.resize(plte.n_entries);
    for (std::size_t i = 0; i < plte.n_entries; ++i)
        image.palette[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
    return image;
}

}  // namespace

IndexedImage readIndexedPng(const std::filesystem::path& path) {
    // The file's size is limited here, its pixel count later in openPng.
    const auto bytes = readSourceFile(path, kMaxPngBytes, "a PNG");
    return decodeIndexedPng(bytes, path.string());
}

std::vector<std::uint8_t> encodeIndexedPng(const IndexedImage& image) {
    if (image.pixels.size() < std::size_t{image.width} * image.height)
        throw std::runtime_error("PNG encoder: fewer pixels than the image's size");
    // Works on a copy, so padding does not alter the caller's image.
    std::vector<Rgb8> palette = image.palette;
    std::uint8_t highest = 0;
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) highest = std::max(highest, image.pixels[i]);
    // Every index in use needs an entry: with 16 colours and a highest index of 40, the palette
    // grows to 41 entries. An image without pixels still gets one.
    if (palette.size() < std::size_t{highest} + 1) palette.resize(std::size_t{highest} + 1, Rgb8{0, 0, 0});
    // Cuts no entry in use, since a byte index ends at 255.
    if (palette.size() > 256) palette.resize(256);
    return encode(image.width, image.height, PngColour::Indexed,
                  std::span(image.pixels).first(std::size_t{image.width} * image.height), palette);
}

void writeIndexedPng(const std::filesystem::path& path, const IndexedImage& image) {
    writeOutputFile(path, encodeIndexedPng(image));
}

std::vector<std::uint8_t> encodeRgbaPng(const RgbaImage& image) {
    // Four bytes a pixel, multiplied as size_t to avoid 32-bit wrapping.
    if (image.rgba.size() < std::size_t{image.width} * image.height * 4)
        throw std::runtime_error("PNG encoder: fewer pixels than the image's size");
    return encode(image.width, image.height, PngColour::Rgba,
                  std::span(image.rgba).first(std::size_t{image.width} * image.height * 4));
}

void writeRgbPng(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                 std::span<const std::uint8_t> rgb) {
    // Checked before anything is encoded or written, so a short buffer leaves the output file
    // untouched.
    if (rgb.size() < std::size_t{width} * height * 3)
        throw std::runtime_error(path.string() + ": fewer pixels than the image's size");
    writeOutputFile(path, encode(width, height, PngColour::Rgb, rgb.first(std::size_t{width} * height * 3)));
}

}  // namespace kalmir::tools
