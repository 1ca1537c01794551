// The headless backend's outputs: screenshots as PNG and the audio stream as WAV.
#include <cstdio>
#include <memory>
#include <vector>

#include <spng.h>

#include "platform/display_rgb.h"
#include "platform/headless/headless.h"

namespace kalmir::platform::headless {
namespace {

void putLe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    putLe16(out, value & 0xFFFFu);
    putLe16(out, value >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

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

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create the file";
        return false;
    }
    const bool written = std::fwrite(png.get(), 1, length, file) == length;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = "cannot write the file";
        return false;
    }
    return true;
}

std::vector<std::uint8_t> wavHeader(std::uint32_t dataBytes) {
    std::vector<std::uint8_t> header;
    header.reserve(44);
    putTag(header, "RIFF");
    putLe32(header, 36 + dataBytes + (dataBytes & 1u));  // an odd data chunk is followed by a pad byte
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    putLe32(header, 16);
    putLe16(header, 1);           // PCM
    putLe16(header, 1);           // mono
    putLe32(header, kAudioRate);  // samples per second
    putLe32(header, kAudioRate);  // bytes per second
    putLe16(header, 1);           // bytes per sample frame
    putLe16(header, 8);           // bits per sample
    putTag(header, "data");
    putLe32(header, dataBytes);
    return header;
}

}  // namespace kalmir::platform::headless
