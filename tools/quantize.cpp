#include "tools/quantize.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace kalmir::tools {

namespace {

// These deleters let unique_ptr own libimagequant's C handles, so a throw halfway through
// quantizeImages still releases what was created.
struct AttrDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct ImageDeleter {
    void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct ResultDeleter {
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};

constexpr std::uint8_t kOpaqueFrom = 128;  // alpha from which a pixel counts as drawn
constexpr std::size_t kRgba = 4;

}  // namespace

RgbaImage rgbaOf(const IndexedImage& image) {
    RgbaImage out{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size() * kRgba, 0)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint8_t v = image.pixels[i];
        const Rgb8 c = v < image.palette.size() ? image.palette[v] : Rgb8{0, 0, 0};
        // Pixel i starts at byte i * 4, so pixel 3 fills bytes 12 to 15.
        std::copy(c.begin(), c.end(), out.rgba.begin() + static_cast<std::ptrdiff_t>(i * kRgba));
        out.rgba[i * kRgba + 3] = 255;
    }
    return out;
}

QuantizedSet quantizeImages(const std::vector<RgbaImage>& images, const QuantizeOptions& options, const std::string& name) {
    const auto failed = [&](const char* what) { return std::runtime_error(name + ": colour conversion failed (" + what + ")"); };
    if (images.empty()) return {};
    // All images as one canvas, one above the other, so that libimagequant finds one palette
    // for the set and remaps each image to it. Room beside a narrower image is transparent
    // where entry 0 is, else its row's last pixel again (no colour of its own).
    std::uint32_t width = 1;
    // Summed in 64 bits, because the 32-bit heights of several images can add up past 32 bits.
    std::uint64_t height = 0;
    for (const RgbaImage& image : images) {
        width = std::max(width, image.width);
        height += image.height;
    }
    // With the starting width of 1 this keeps the canvas at 1 x 1 or more; libimagequant refuses
    // an image without pixels.
    height = std::max<std::uint64_t>(height, 1);
    if (std::uint64_t{width} * height > kMaxPngPixels) throw failed("the pictures are too large together");
    std::vector<std::uint8_t> canvas(std::size_t{width} * height * kRgba, 0);
    bool transparent = false;
    std::size_t top = 0;
    for (const RgbaImage& image : images) {
        for (std::size_t y = 0; y < image.height; ++y) {
            // Rows are as wide as the canvas, not the image. After a 2 x 1 image, row 1 of a 3 x 2
            // image starts at (1 + 1) * 3 * 4 = byte 24.
            std::uint8_t* row = canvas.data() + (top + y) * width * kRgba;
            for (std::size_t x = 0; x < image.width; ++x) {
                const std::uint8_t* from = image.rgba.data() + (y * image.width + x) * kRgba;
                std::uint8_t* to = row + x * kRgba;
                if (options.transparentZero && from[3] < kOpaqueFrom) {
                    transparent = true;  // stays 0, 0, 0, 0
                    continue;
                }
                std::copy(from, from + 3, to);
                to[3] = 255;
            }
            if (image.width < width) {
                // The padding itself needs a transparent palette entry, so one narrower image sets
                // the flag even when its own pixels are all drawn.
                if (options.transparentZero) transparent = true;
                else if (image.width > 0)
                    for (std::size_t x = image.width; x < width; ++x)
                        std::copy(row + (image.width - 1) * kRgba, row + image.width * kRgba, row + x * kRgba);
            }
        }
        top += image.height;
    }

    const unsigned colours = std::clamp(options.colours, 2u, kMaxColours);
    // With entry 0 reserved, the drawn colours get the other entries.
    const unsigned drawn = options.transparentZero && !transparent ? colours - 1 : colours;
    // Handles are declared in the order attr, image, result and so destroyed in reverse. The
    // canvas comes before them because libimagequant reads the caller's pixels in place: it must
    // stay alive and unchanged as long as the image.
    std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
    if (!attr) throw failed("out of memory");
    if (liq_set_max_colors(attr.get(), static_cast<int>(std::max(drawn, 2u))) != LIQ_OK) throw failed("colour count");
    std::unique_ptr<liq_image, ImageDeleter> image(
        liq_image_create_rgba(attr.get(), canvas.data(), static_cast<int>(width), static_cast<int>(height), 0));
    if (!image) throw failed("out of memory");
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw) throw failed("quantization");
    std::unique_ptr<liq_result, ResultDeleter> result(raw);
    // The level takes effect during remapping, so it has to be set before the remapped image is
    // written.
    liq_set_dithering_level(result.get(), options.dither ? 1.0f : 0.0f);
    std::vector<std::uint8_t> remapped(std::size_t{width} * height);
    if (liq_write_remapped_image(result.get(), image.get(), remapped.data(), remapped.size()) != LIQ_OK) throw failed("remapping");
    // Fetched after remapping, which may still adjust the colours. The pointer belongs to the
    // result and is valid while that lives.
    const liq_palette* palette = liq_get_palette(result.get());

    // The final palette: with entry 0 reserved, the transparent entry (if any) becomes 0 and
    // every other moves up behind it.
    std::array<std::uint8_t, kMaxColours> to{};
    // Example with entry 0 reserved: a library palette of red, transparent, blue gives the entries
    // black, red, blue, and the index map 1, 0, 2.
    std::vector<Rgb8> entries;
    if (options.transparentZero) entries.push_back({0, 0, 0});
    for (unsigned i = 0; i < palette->count && i < kMaxColours; ++i) {
        const liq_color c = palette->entries[i];
        if (options.transparentZero && c.a < kOpaqueFrom) {
            to[i] = 0;
            continue;
        }
        // Tested before the cast below, where a 257th entry's index of 256 would wrap to 0.
        if (entries.size() == kMaxColours) throw failed("too many colours");
        to[i] = static_cast<std::uint8_t>(entries.size());
        entries.push_back({c.r, c.g, c.b});
    }

    QuantizedSet set;
    std::array<bool, kMaxColours> used{};
    top = 0;
    for (const RgbaImage& source : images) {
        IndexedImage out{source.width, source.height, std::vector<std::uint8_t>(std::size_t{source.width} * source.height), entries};
        for (std::size_t y = 0; y < source.height; ++y) {
            for (std::size_t x = 0; x < source.width; ++x) {
                // Reads with the canvas stride and writes with the image's own, which drops the
                // padding. Colours that occur in padding alone are therefore not marked as used.
                const std::uint8_t v = to[remapped[(top + y) * width + x]];
                out.pixels[y * source.width + x] = v;
                used[v] = true;
            }
        }
        top += source.height;
        set.images.push_back(std::move(out));
    }
    set.coloursUsed = static_cast<unsigned>(std::count(used.begin(), used.end(), true));
    return set;
}

LoadedImages readImagesIndexed(const std::vector<std::filesystem::path>& paths, const QuantizeOptions& options) {
    std::vector<AnyPng> pngs;
    for (const auto& path : paths) pngs.push_back(readAnyPng(path));
    return indexedImagesOf(std::move(pngs), options, paths.front().string());
}

LoadedImages decodeImagesIndexed(std::span<const PngSource> sources, const QuantizeOptions& options, const std::string& what) {
    std::vector<AnyPng> pngs;
    for (const PngSource& source : sources) pngs.push_back(decodeAnyPng(source.bytes, source.name));
    LoadedImages loaded = indexedImagesOf(std::move(pngs), options, sources.empty() ? std::string() : sources.front().name);
    if (loaded.converted) loaded.note = conversionNote(what, options, *loaded.converted);
    return loaded;
}

LoadedImages indexedImagesOf(std::vector<AnyPng> pngs, const QuantizeOptions& options, const std::string& name) {
    bool trueColour = false;
    for (const auto& png : pngs) trueColour = trueColour || !png.indexed;
    LoadedImages loaded;
    if (!trueColour) {
        for (auto& png : pngs) loaded.images.push_back(std::move(*png.indexed));
        return loaded;
    }
    std::vector<RgbaImage> rgba;
    for (auto& png : pngs) rgba.push_back(png.indexed ? rgbaOf(*png.indexed) : std::move(png.rgba));
    QuantizedSet set = quantizeImages(rgba, options, name);
    loaded.images = std::move(set.images);
    loaded.converted = set.coloursUsed;
    return loaded;
}

std::string conversionNote(const std::string& what, const QuantizeOptions& options, unsigned coloursUsed) {
    return what + " converted from true colour (at most " + std::to_string(options.colours) + " colours" +
           (options.dither ? ", dithered" : "") + (options.transparentZero ? ", colour 0 transparent" : "") + "); it now uses " +
           std::to_string(coloursUsed) + " colours";
}

}  // namespace kalmir::tools
