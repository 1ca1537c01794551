/*
 * Turns a PngImage into the bytes of a PNG file held in memory, with libspng doing the
 * compression. encodePng sets up a context in a fixed order: output to a buffer, the header, a
 * palette for indexed images, then the pixels in one call. Status codes from libspng go through
 * check, which throws, and the context is freed on each way out.
 */
#include "platform/png.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace kalmir {
namespace {

struct CtxDeleter {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("PNG encoder: " + what); }

// libspng reports success as 0; another code becomes the exception, with the library's own text
// for it.
void check(int rc) {
    if (rc != 0) fail(spng_strerror(rc));
}

}  // namespace

std::vector<std::uint8_t> encodePng(const PngImage& image) {
    std::unique_ptr<spng_ctx, CtxDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) fail("out of memory");
    check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = image.colour == PngColour::Indexed ? SPNG_COLOR_TYPE_INDEXED
                      : image.colour == PngColour::Rgba  ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                                         : SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(ctx.get(), &ihdr));
    if (image.colour == PngColour::Indexed) {
        // Checked before the copy because plte.entries has room for 256 colours; a longer palette
        // would run past its end.
        if (image.palette.empty() || image.palette.size() > 256) fail("a palette of 1 to 256 colours is needed");
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(image.palette.size());
        for (std::size_t i = 0; i < image.palette.size(); ++i) {
            plte.entries[i].red = image.palette[i][0];
            plte.entries[i].green = image.palette[i][1];
            plte.entries[i].blue = image.palette[i][2];
            plte.entries[i].alpha = 255;
        }
        check(spng_set_plte(ctx.get(), &plte));
    }
    check(spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));
    std::size_t length = 0;
    int error = 0;
    // The buffer now belongs to the caller, so it is copied into the vector and released with
    // free, not by the context's deleter.
    void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
    check(error);
    if (!buffer) fail("no output");
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    std::free(buffer);
    return out;
}

}  // namespace kalmir
