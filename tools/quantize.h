#pragma once
// True-colour pictures to the palettes of the resources, with libimagequant.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/png.h"

namespace kalmir::tools {

inline constexpr unsigned kMaxColours = 256;

struct QuantizeOptions {
    unsigned colours = kMaxColours;  // entries of the palette at most, 2..256 (with entry 0 when reserved)
    bool dither = true;              // error diffusion, else the nearest colour
    // Entry 0 is black and taken only by transparent pixels (alpha below 128), as sprites drawn
    // with colour 0 transparent need; otherwise alpha is ignored.
    bool transparentZero = false;
};

struct QuantizedSet {
    std::vector<IndexedImage> images;  // in input order, all with the same palette
    unsigned coloursUsed = 0;          // distinct palette entries the pixels use (entry 0 included)
};

// One palette for all `images` together, each image remapped to it. Throws std::runtime_error
// naming `name` when libimagequant fails.
QuantizedSet quantizeImages(const std::vector<RgbaImage>& images, const QuantizeOptions& options, const std::string& name);

// The pixels of an indexed image as RGBA (an index past the palette is black).
RgbaImage rgbaOf(const IndexedImage& image);

struct LoadedImages {
    std::vector<IndexedImage> images;   // in the order of the paths
    std::optional<unsigned> converted;  // the colours used, when they were converted
    std::optional<std::string> note;    // decodeImagesIndexed: the note on the conversion
};

// PNGs as indexed images: paletted ones as they are; when any is of another colour type, all
// converted together to one palette (`name` for messages).
LoadedImages indexedImagesOf(std::vector<AnyPng> pngs, const QuantizeOptions& options, const std::string& name);

// A PNG file's bytes and its name for messages.
struct PngSource {
    std::span<const std::uint8_t> bytes;
    std::string name;
};

// The same for PNG files' bytes, with the note on a conversion (conversionNote) naming `what`.
LoadedImages decodeImagesIndexed(std::span<const PngSource> sources, const QuantizeOptions& options, const std::string& what);

// The same for the PNG files at `paths`.
LoadedImages readImagesIndexed(const std::vector<std::filesystem::path>& paths, const QuantizeOptions& options);

// The note on a conversion: "WHAT converted from true colour (at most 32 colours, colour 0
// transparent); it now uses 27 colours".
std::string conversionNote(const std::string& what, const QuantizeOptions& options, unsigned coloursUsed);

}  // namespace kalmir::tools
