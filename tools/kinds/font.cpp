#include "tools/kinds/font.h"

#include <zlib.h>

#include <algorithm>
#include <map>

#include "graphics/loaders.h"
#include "runtime/codepage.h"
#include "storage/pack.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "tools/issue_error.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

using namespace spp;

namespace {

// ---- code page 852 to Unicode ---------------------------------------------------------------

// The PC's graphic symbols of the control codes 01h..1Fh (runtime/codepage; the list dialogs
// draw 1Eh and 1Fh as arrows), with the alternatives console fonts also use for 10h and 11h.
std::vector<char32_t> controlSymbols(std::uint8_t code) {
    if (code == 0) return {};
    if (code == 0x10) return {0x25BA, 0x25B6};
    if (code == 0x11) return {0x25C4, 0x25C0};
    return {cp852GlyphToUnicode(code)};
}

std::vector<char32_t> candidatesFor(std::uint8_t code) {
    if (code < 0x20) return controlSymbols(code);
    if (code == 0x7F) return {cp852GlyphToUnicode(code)};
    const char32_t u = cp852ToUnicode(code);
    if (u == 0x00A0) return {0x00A0, 0x0020};   // a no-break space looks like a space
    return {u};
}

// One character of the table's UTF-8; a byte that begins none stands for U+FFFD.
std::size_t utf8Sequence(std::span<const std::uint8_t> b, std::size_t at, char32_t& out) {
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    std::size_t next = at;
    const std::optional<char32_t> code = decodeUtf8(text, next);
    out = code.value_or(0xFFFD);
    return code ? next - at : 1;
}


// The glyph of code page 852 code n is glyph n of the PSF.
Font fontInCodeOrder(const PsfFont& psf, const std::string& name) {
    // With one byte per row and no padding between glyphs, the PSF has the layout of Font and can
    // be copied in one piece. A font of 512 glyphs is accepted and its first 256 are used; the
    // Unicode table is not looked at.
    if (psf.width != 8 || psf.bytesPerGlyph != psf.height || psf.height < 1 || psf.height > kMaxGlyphRows ||
        psf.glyphs.size() < 256 * psf.bytesPerGlyph)
        throw IssueError(name + ": needs 256 glyphs 8 pixels wide and 1 to 16 rows high");
    Font font;
    font.rowCount = static_cast<std::uint8_t>(psf.height);
    std::copy_n(psf.glyphs.begin(), 256 * psf.height, font.glyphs.begin());
    return font;
}

}  // namespace

std::vector<std::uint8_t> encodeFontSpp(const Font& font, MethodChoice method) {
    if (font.rowCount < 1 || font.rowCount > kMaxGlyphRows) fail("a font has 1 to 16 rows per glyph");
    const auto glyphs = std::span(font.glyphs).first(std::size_t{font.rowCount} * 256);
    return smallestOf(method, [&](std::uint8_t m) -> std::optional<std::vector<std::uint8_t>> {
        const auto packed = packBlock(m, glyphs);
        if (packed.size() > kMaxFontPacked) return std::nullopt;
        auto out = headerBytes(kTagFont, m, 0, 0, kParam1Offset);
        out.push_back(font.rowCount);
        appendLe16(out, packed.size());
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }, "the font");
}

Font decodeFontSpp(std::span<const std::uint8_t> file) {
    Cursor c = checkedCursor(file, "the font", kTagFont, kFontHeaderBytes);
    Font font;
    font.rowCount = c.header[kParam1Offset];
    // Checked before unpacking, since the row count sets how much of the glyph array is written. A
    // count of 0 passes, and showFontMember deals with it.
    if (font.rowCount > kMaxGlyphRows) fail("the font has " + std::to_string(font.rowCount) + " rows per glyph (at most 16)");
    const std::uint16_t packedLength = c.word();
    if (packedLength > kMaxFontPacked) fail("the font's packed data is larger than the reader's buffer");
    unpackBytes(c.header[kMethodOffset], c.take(packedLength), std::span(font.glyphs).first(std::size_t{font.rowCount} * 256));
    return font;
}

// Accepts both PSF versions and brings them to one form: the glyph bytes as stored, and for each
// glyph the single characters it stands for.
PsfFont parsePsf(std::span<const std::uint8_t> b, const std::string& name) {
    PsfFont psf;
    std::size_t glyphCount = 0;
    std::size_t glyphsAt = 0;
    bool hasTable = false;
    bool psf1 = false;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        psf1 = true;
        const std::uint8_t mode = b[2];
        glyphCount = (mode & 0x01) ? 512 : 256;
        hasTable = (mode & 0x06) != 0;
        psf.width = 8;
        // The first version stores only a height: its glyphs are 8 pixels wide, so bytes per glyph
        // and rows are the same number.
        psf.height = b[3];
        psf.bytesPerGlyph = b[3];
        glyphsAt = 4;
    } else if (b.size() >= 32 && b[0] == 0x72 && b[1] == 0xB5 && b[2] == 0x4A && b[3] == 0x86) {
        const std::uint32_t headerSize = readLe32(b, 8);
        hasTable = (readLe32(b, 12) & 1) != 0;
        glyphCount = readLe32(b, 16);
        psf.bytesPerGlyph = readLe32(b, 20);
        psf.height = readLe32(b, 24);
        psf.width = readLe32(b, 28);
        glyphsAt = headerSize;
        // Rows are padded to whole bytes, so a glyph 9 pixels wide and 16 rows high needs at least
        // 2 * 16 = 32 bytes. More is allowed, which is why later code steps by bytesPerGlyph.
        if (psf.width == 0 || psf.height == 0 || psf.bytesPerGlyph < std::size_t{(psf.width + 7) / 8} * psf.height)
            fail(name + ": damaged PSF2 header");
    } else {
        fail(name + ": not a PSF1 or PSF2 font");
    }
    // The order matters: glyphsAt is compared first so that the subtraction cannot wrap. Dividing
    // the bytes left avoids a product of two header values that could overflow, and the max keeps
    // a height of 0 in a PSF1 from dividing by zero.
    if (glyphCount == 0 || glyphCount > 65536 || glyphsAt > b.size() ||
        (b.size() - glyphsAt) / std::max<std::size_t>(psf.bytesPerGlyph, 1) < glyphCount)
        fail(name + ": the font's glyphs are cut short");
    psf.glyphs.assign(b.begin() + static_cast<std::ptrdiff_t>(glyphsAt),
                      b.begin() + static_cast<std::ptrdiff_t>(glyphsAt + glyphCount * psf.bytesPerGlyph));
    // Without a table every list stays empty, which fontFromPsf takes as "no table".
    psf.unicode.resize(glyphCount);
    if (!hasTable) return psf;
    std::size_t at = glyphsAt + glyphCount * psf.bytesPerGlyph;
    // A table that ends early is not an error; the glyphs it did not reach keep empty lists.
    for (std::size_t g = 0; g < glyphCount && at < b.size(); ++g) {
        bool inSequences = false;   // combining sequences after the separator are not single characters
        if (psf1) {
            // Entries are 16-bit words here, so two bytes must be left; FFFFh ends a glyph's list
            // and FFFEh starts its sequences.
            while (at + 1 < b.size()) {
                const std::uint16_t v = readLe16(b, at);
                at += 2;
                if (v == 0xFFFF) break;
                if (v == 0xFFFE) inSequences = true;
                else if (!inSequences) psf.unicode[g].push_back(v);
            }
        } else {
            while (at < b.size()) {
                const std::uint8_t v = b[at];
                // FFh and FEh never occur in UTF-8, so they can be tested before decoding a
                // character.
                if (v == 0xFF) {
                    ++at;
                    break;
                }
                if (v == 0xFE) {
                    inSequences = true;
                    ++at;
                    continue;
                }
                char32_t cp = 0;
                at += utf8Sequence(b, at, cp);
                if (!inSequences) psf.unicode[g].push_back(cp);
            }
        }
    }
    return psf;
}

PsfFont decodePsfFile(std::span<const std::uint8_t> file, const std::filesystem::path& path) {
    // One path serves .psf and .psf.gz: a gzip stream is inflated in memory.
    std::vector<std::uint8_t> bytes(file.begin(), file.end());
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
        constexpr std::size_t kMaxInflated = 64u << 20;
        z_stream z{};
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fail(path.string() + ": cannot inflate");
        std::vector<std::uint8_t> plain;
        std::array<std::uint8_t, 65536> buffer{};
        z.next_in = bytes.data();
        z.avail_in = static_cast<uInt>(bytes.size());
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                inflateEnd(&z);
                fail(path.string() + ": damaged compressed data");
            }
            plain.insert(plain.end(), buffer.begin(), buffer.end() - z.avail_out);
            if (plain.size() > kMaxInflated) {
                inflateEnd(&z);
                fail(path.string() + ": too large for a console font");
            }
            if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
                inflateEnd(&z);
                fail(path.string() + ": damaged compressed data");
            }
        }
        inflateEnd(&z);
        bytes = std::move(plain);
    }
    return parsePsf(bytes, path.string());
}

namespace {

// ISO 8859-2 bytes A0h..FFh as Unicode (below A0h the code points are the bytes, 80h..9Fh unused).
constexpr char32_t kIso8859_2High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

}  // namespace

// Replaces whatever table the font had with one derived from glyph positions: glyph A1h gets entry
// 1 of the table above, U+0104. Control codes, 7Fh to 9Fh and glyphs from 256 up get no character,
// so fontFromPsf cannot find the control symbols in such a font.
void assumeIso8859_2Order(PsfFont& psf) {
    psf.unicode.resize(psf.glyphs.size() / std::max<std::size_t>(psf.bytesPerGlyph, 1));
    for (std::size_t g = 0; g < psf.unicode.size(); ++g) {
        psf.unicode[g].clear();
        if (g >= 0x20 && g < 0x7F) psf.unicode[g].push_back(static_cast<char32_t>(g));
        else if (g >= 0xA0 && g < 0x100) psf.unicode[g].push_back(kIso8859_2High[g - 0xA0]);
    }
}

FontConversion fontFromPsf(const PsfFont& psf, bool slant) {
    if (psf.width < 1 || psf.width > kGlyphWidth)
        fail("the font's glyphs are " + std::to_string(psf.width) + " pixels wide; the reader draws 8-pixel-wide glyphs");
    if (psf.height < 1 || psf.height > kMaxGlyphRows)
        fail("the font's glyphs are " + std::to_string(psf.height) + " rows high; the reader takes 1 to 16");
    bool anyTable = false;
    std::map<char32_t, std::size_t> glyphOf;
    for (std::size_t g = 0; g < psf.unicode.size(); ++g)
        for (char32_t u : psf.unicode[g]) {
            anyTable = true;
            // emplace keeps the first entry, so when several glyphs claim a character the lowest
            // glyph number wins.
            glyphOf.emplace(u, g);
        }
    if (!anyTable) fail("the font has no Unicode table, so its glyphs cannot be matched to code page 852");

    FontConversion out;
    out.font.rowCount = static_cast<std::uint8_t>(psf.height);
    // Always 1 after the width check. Narrower glyphs are copied as they are, not centred in the 8
    // pixels.
    const std::size_t rowBytes = (psf.width + 7) / 8;
    for (std::size_t code = 0; code < 256; ++code) {
        const auto candidates = candidatesFor(static_cast<std::uint8_t>(code));
        if (candidates.empty()) continue;   // code 0: a blank glyph
        std::optional<std::size_t> glyph;
        for (char32_t u : candidates)
            if (auto it = glyphOf.find(u); it != glyphOf.end()) {
                glyph = it->second;
                break;
            }
        if (!glyph) {
            // Not an error: the code is reported to the caller and its glyph is left untouched.
            out.missing.push_back(static_cast<std::uint8_t>(code));
            continue;
        }
        // The two sides step differently, by bytesPerGlyph in the PSF and by the height in the
        // Font. With 16 rows, code 41h is written from byte 65 * 16 = 1040.
        for (std::size_t r = 0; r < psf.height; ++r)
            out.font.glyphs[code * psf.height + r] = psf.glyphs[*glyph * psf.bytesPerGlyph + r * rowBytes];
    }
    if (slant) slantFont(out.font);
    return out;
}

// Shifts rows right by one pixel more for every four rows above the bottom. With 16 rows the
// shifts are 3, 2, 1 and 0 for each group of four from the top, so the foot stays in place. Pixels
// pushed past the right edge are lost.
void slantFont(Font& font) {
    const std::size_t rows = font.rowCount;
    for (std::size_t code = 0; code < 256; ++code)
        for (std::size_t r = 0; r < rows; ++r) {
            auto& bits = font.glyphs[code * rows + r];
            bits = static_cast<std::uint8_t>(bits >> ((rows - 1 - r) / 4));
        }
}

// Lays the codes out 16 to a row, each cell one pixel wider and higher than the glyph for the grid
// lines; 16 rows give 144 by 272 pixels. The pixel values index the palette: 0 background, 1 ink,
// 2 grid.
IndexedImage fontSheet(const Font& font) {
    const std::uint32_t cellW = kGlyphWidth + 1, cellH = font.rowCount + 1u;
    IndexedImage img;
    img.width = 16 * cellW;
    img.height = 16 * cellH;
    img.pixels.assign(std::size_t{img.width} * img.height, 0);
    img.palette = {Rgb8{0, 0, 0}, Rgb8{255, 255, 255}, Rgb8{96, 96, 96}};
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::uint32_t cx = x % cellW, cy = y % cellH;
            std::uint8_t v = 0;
            if (cx == kGlyphWidth || cy == font.rowCount) {
                v = 2;
            } else {
                // With 16 rows, the pixel at x = 10, y = 70 is in cell row 70 / 17 = 4 and column
                // 10 / 9 = 1, so code 65, at column 1 and row 2 of its glyph.
                const std::size_t code = (y / cellH) * 16 + x / cellW;
                v = (font.glyphs[code * font.rowCount + cy] & (0x80 >> cx)) ? 1 : 0;
            }
            img.pixels[std::size_t{y} * img.width + x] = v;
        }
    return img;
}

Encoded encodeFontMember(const KindInput& r) {
    Encoded out;
    PsfFont psf = decodePsfFile(r.sources[0].bytes, r.sources[0].path);
    Font font;
    if (r.encoding == "cp852") {
        font = fontInCodeOrder(psf, r.sources[0].name);
        if (r.slant) slantFont(font);
    } else {
        if (r.encoding == "iso-8859-2") assumeIso8859_2Order(psf);
        FontConversion converted = fontFromPsf(psf, r.slant);
        font = converted.font;
        // Box-drawing and block pieces are often missing and rarely used; letters matter.
        std::string letters;
        for (auto code : converted.missing)
            if (const char32_t u = cp852ToUnicode(code); u >= 0xC0 && u < 0x300 && u != 0xD7 && u != 0xF7) letters += cp852ToUtf8(std::string(1, static_cast<char>(code)));
        if (!letters.empty())
            out.warnings.push_back(cp852ToUtf8(r.member) + ": no glyph in " + r.sources[0].name + " for " + letters);
    }
    if (r.bold)
        for (std::size_t i = 0; i < std::size_t{font.rowCount} * 256; ++i)
            font.glyphs[i] = static_cast<std::uint8_t>(font.glyphs[i] | (font.glyphs[i] >> 1));
    out.contentBytes = std::size_t{font.rowCount} * 256;
    out.bytes = encodeFontSpp(font, r.method);
    return out;
}

// A PSF of 256 glyphs in code page 852 order, and a sheet to look at.
DecodedSources decodeFontMember(const DecodeInput& in) {
    const Font font = decodeFontSpp(in.bytes);
    // A PSF1 header: the two magic bytes, a mode of 0 for 256 glyphs without a table, and the
    // height. The glyphs can follow unchanged because Font has the same layout.
    std::vector<std::uint8_t> psf = {0x36, 0x04, 0x00, font.rowCount};
    psf.insert(psf.end(), font.glyphs.begin(), font.glyphs.begin() + 256 * font.rowCount);
    DecodedSources out;
    out.files.push_back({in.base + ".psf", std::move(psf)});
    out.files.push_back({in.base + "-sheet.png", encodeIndexedPng(fontSheet(font)), false});
    // The PSF carries no Unicode table, so encodeFontMember needs this encoding to accept it
    // again.
    out.encoding = "cp852";
    return out;
}

std::optional<std::vector<ShownImage>> showFontMember(std::span<const std::uint8_t> bytes, const std::optional<Palette>&) {
    const Font font = decodeFontSpp(bytes);
    // A font without rows has nothing to draw, so there is no image rather than a sheet of grid
    // lines.
    if (font.rowCount == 0) return std::nullopt;
    return std::vector<ShownImage>{{".png", fontSheet(font)}};
}

}  // namespace kalmir::tools
