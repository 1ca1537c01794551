#pragma once
// Converters between the image resources of an issue (SPP "Palette", "Graphics 8-bit",
// "Sprites 8-bit", "Font 8xXX" files) and the formats artists use (indexed PNG, GIMP palettes,
// PSF console fonts). The SPP writers make files that the reader's loaders open when they
// follow their rules to the letter; the SPP decoders apply the same checks the loaders do.
// Every failure throws std::runtime_error with a one-line reason.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graphics/types.h"
#include "storage/bitmap.h"
#include "tools/png.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

// A packing method asked for on the command line; nothing = the smallest that works.
using MethodChoice = std::optional<std::uint8_t>;

// ---- SPP writers --------------------------------------------------------------------------

// A "Palette" file of entries 0 .. entryCount − 1 (1..256).
std::vector<std::uint8_t> encodePaletteSpp(const Palette& palette, std::uint16_t entryCount = 256,
                                           MethodChoice method = {});

// A "Graphics 8-bit" file; `pixels` holds width × height bytes. Chunks hold at most 65,000
// unpacked bytes (fewer for method 1) and at most 64,996 packed ones.
std::vector<std::uint8_t> encodePictureSpp(std::uint16_t width, std::uint16_t height,
                                           std::span<const std::uint8_t> pixels, const Palette& palette,
                                           MethodChoice method = {});

// A "Sprites 8-bit" file; each sprite's width × height + 4 must stay within 65,535.
std::vector<std::uint8_t> encodeSpritesSpp(std::span<const Bitmap> sprites, MethodChoice method = {});

// A "Font 8xXX" file of rowCount × 256 glyph bytes.
std::vector<std::uint8_t> encodeFontSpp(const Font& font, MethodChoice method = {});

// ---- SPP decoders -------------------------------------------------------------------------

struct DecodedPalette {
    Palette palette{};              // entries beyond entryCount are 0
    std::uint16_t entryCount = 0;
};
struct DecodedPicture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;
    Palette palette{};
};

DecodedPalette decodePaletteSpp(std::span<const std::uint8_t> file);
DecodedPicture decodePictureSpp(std::span<const std::uint8_t> file);
std::vector<Bitmap> decodeSpritesSpp(std::span<const std::uint8_t> file);
Font decodeFontSpp(std::span<const std::uint8_t> file);

// ---- palettes and PNG ---------------------------------------------------------------------

// 8-bit components to the DAC's 6 bits (the top six bits) and back (exact for 6-bit values).
std::uint8_t to6Bit(std::uint8_t component8);
std::uint8_t to8Bit(std::uint8_t component6);

// The PNG palette as a Palette (entries beyond it stay 0) and its entry count.
DecodedPalette paletteFromPng(const IndexedImage& image);
// A GIMP palette file (.gpl): up to 256 "R G B [name]" lines of 8-bit components.
DecodedPalette readGimpPalette(const std::filesystem::path& path);

// A 256 × 256 swatch: 16 × 16 squares of 16 × 16 pixels, entry i at column i % 16, row i / 16,
// its pixels of value i (squares from entryCount on show entry 0), with the palette's first
// entryCount entries as the PNG's palette.
IndexedImage paletteSwatch(const Palette& palette, std::uint16_t entryCount = 256);

// A PNG of the picture's pixels with its palette.
IndexedImage pictureImage(const DecodedPicture& picture);
// A PNG of one sprite with `palette` (or a grey ramp when none is given).
IndexedImage spriteImage(const Bitmap& sprite, const std::optional<Palette>& palette);

// ---- fonts --------------------------------------------------------------------------------

// A PC screen font (PSF1 or PSF2) with its Unicode table.
struct PsfFont {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerGlyph = 0;
    std::vector<std::uint8_t> glyphs;              // glyphCount × bytesPerGlyph
    std::vector<std::vector<char32_t>> unicode;    // per glyph: the code points it draws
};

// Reads a PSF1 or PSF2 file, gzip-compressed or not.
PsfFont readPsf(const std::filesystem::path& path);
PsfFont parsePsf(std::span<const std::uint8_t> bytes, const std::string& nameForErrors);

// For a PSF without a Unicode table whose glyphs are in ISO 8859-2 order (the lat2-* console
// fonts): replaces the table so that glyph n draws that byte's character.
void assumeIso8859_2Order(PsfFont& psf);

struct FontConversion {
    Font font;
    std::vector<std::uint8_t> missing;   // code page 852 codes the PSF has no glyph for (left blank)
};

// A Font of code page 852: each code's character is looked up in the PSF's Unicode table (the
// control codes as the PC's graphic symbols, so 1Eh and 1Fh are the arrows). Needs 8-pixel-wide
// glyphs of 1..16 rows. `slant` shears the rows to the right towards the top (an italic).
FontConversion fontFromPsf(const PsfFont& psf, bool slant);

// Shears a font's rows: row r moves right by (rowCount − 1 − r) ÷ 4 pixels.
void slantFont(Font& font);

// A sheet of all 256 glyphs: 16 × 16 cells of 9 × (rowCount + 1) pixels, glyph k in column
// k % 16, row k / 16; palette 0 black background, 1 white glyph pixel, 2 grey cell border.
IndexedImage fontSheet(const Font& font);

// ---- files --------------------------------------------------------------------------------

// A source file of at most `maxBytes` bytes (tools/tool_files.h), and one output file.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes = kMaxArchiveBytes);
void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// Writes `bytes` to standard output (for "-o -"); a failed write throws with the system's reason.
void writeStandardOutput(std::span<const std::uint8_t> bytes);

}  // namespace kalmir::tools
