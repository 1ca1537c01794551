#pragma once
// Fonts: a "Font 8xXX" file in code page 852 from a PSF console font, and back as a PSF of
// 256 glyphs in code page 852 order with a sheet of them to look at.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graphics/types.h"
#include "tools/kinds/kinds.h"
#include "tools/kinds/spp_codec.h"
#include "tools/png.h"

namespace kalmir::tools {

// A "Font 8xXX" file of rowCount × 256 glyph bytes.
std::vector<std::uint8_t> encodeFontSpp(const Font& font, MethodChoice method = {});
Font decodeFontSpp(std::span<const std::uint8_t> file);

// A PC screen font (PSF1 or PSF2) with its Unicode table.
struct PsfFont {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytesPerGlyph = 0;
    std::vector<std::uint8_t> glyphs;              // glyphCount × bytesPerGlyph
    std::vector<std::vector<char32_t>> unicode;    // per glyph: the code points it draws
};

// A PSF1 or PSF2 file's bytes, gzip-compressed or not (`path` names it in messages).
PsfFont decodePsfFile(std::span<const std::uint8_t> file, const std::filesystem::path& path);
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

// The kind's entries of the table.
Encoded encodeFontMember(const KindInput& input);
DecodedSources decodeFontMember(const DecodeInput& input);
std::optional<std::vector<ShownImage>> showFontMember(std::span<const std::uint8_t> bytes, const std::optional<Palette>& palette);

}  // namespace kalmir::tools
