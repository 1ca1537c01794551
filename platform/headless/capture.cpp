// The headless backend's screenshots as PNG (the WAV capture is runtime/wav).
#include <cerrno>
#include <memory>
#include <vector>

#include <spng.h>

#include "platform/display_rgb.h"
#include "platform/headless/headless.h"
#include "runtime/host_files.h"

namespace kalmir::platform::headless {
namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

bool writeScreenshot(const std::filesystem::path& path,
                     std::span<const std::uint8_t, kFramebufferBytes> framebuffer,
                     std::span<const std::uint8_t, kDacBytes> dac, std::string& error) {
    const std::array<std::uint32_t, 256> rgb = dacToRgb(dac);
    std::vector<std::uint8_t> pixels(std::size_t{kScreenWidth} * kScreenHeight * 3);
    for (std::size_t i = 0; i < std::size_t{kScreenWidth} * kScreenHeight; ++i) {
        const std::uint32_t colour = rgb[framebuffer[i]];
        pixels[i * 3] = static_cast<std::uint8_t>(colour >> 16);
        pixels[i * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
        pixels[i * 3 + 2] = static_cast<std::uint8_t>(colour);
    }

    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        error = "out of memory";
        return false;
    }
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = kScreenWidth;
    ihdr.height = kScreenHeight;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0) rc = spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (rc != 0) {
        error = spng_strerror(rc);
        return false;
    }
    std::size_t length = 0;
    std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(ctx.get(), &length, &rc), &std::free);
    if (!png || rc != 0) {
        error = spng_strerror(rc);
        return false;
    }

    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(png.get()), length);
    if (const int failure = host::writeFileAtomically(path, bytes); failure != 0) {
        error = failure == EISDIR ? "a folder is in the way" : host::errorText(failure);
        return false;
    }
    return true;
}

}  // namespace kalmir::platform::headless
