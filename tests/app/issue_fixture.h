#pragma once
// A tiny issue built in the test: every resource of KALMIR#1.SPP written with method 0 by the
// writers below, so that each test can change one member and see the reader's answer.
//
// The fonts draw code k as the bit pattern k in every row, so a text on the screen can be read
// back byte by byte at the position where it should start (see decodeText).
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "graphics/loaders.h"
#include "storage/archive_writer.h"
#include "storage/spp_header.h"

namespace kalmir::fixture {

using Bytes = std::vector<std::uint8_t>;

// Appends at the end, so the order of the calls in a writer is the order of the fields in the
// file.
inline void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
// Low byte first: 300 (0x012C) goes out as 2C 01. Callers narrow their sizes to 16 bits, so a
// block must stay below 65536 bytes.
inline void appendLe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Encodes the full header with method 0 and keeps only its first `length` bytes, because the kinds
// of file have headers of different sizes. The writers here use 29, 31 or 33. A length beyond the
// encoded header would read past its end.
inline Bytes header(std::string_view tag, std::size_t length, std::uint16_t param1 = 0, std::uint16_t param2 = 0,
                    std::uint32_t requiredMemory = 0) {
    const auto h = encodeSppHeader(makeSppHeader(tag, 0, requiredMemory, param1, param2));
    return Bytes(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(length));
}

// "Palette": entries 0.. of `rgb` (three 6-bit bytes each).
inline Bytes paletteFile(const Bytes& rgb) {
    Bytes out = header(kTagPalette, kPaletteHeaderBytes, static_cast<std::uint16_t>(rgb.size() / 3));
    appendLe16(out, static_cast<std::uint16_t>(rgb.size()));
    append(out, rgb);
    return out;
}

// "Graphics 8-bit": width × height pixels of `pixel(x, y)` and a palette.
template <typename PixelFn>
Bytes pictureFile(std::uint16_t width, std::uint16_t height, const Bytes& palette768, PixelFn pixel) {
    Bytes out = header(kTagGraphics, kPictureHeaderBytes, width, height);
    append(out, palette768);
    Bytes pixels;
    pixels.reserve(std::size_t{width} * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint8_t>(pixel(x, y)));
    }
    for (std::size_t at = 0; at < pixels.size(); at += 64000) {
        const std::size_t n = std::min<std::size_t>(64000, pixels.size() - at);
        appendLe16(out, static_cast<std::uint16_t>(n));
        appendLe16(out, static_cast<std::uint16_t>(n));
        out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at),
                   pixels.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return out;
}

// One image, row after row, one byte a pixel. spritesFile writes the sizes as given and does not
// check that pixels holds width × height bytes.
struct Sprite {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    Bytes pixels;
};

inline Sprite solidSprite(std::uint16_t w, std::uint16_t h, std::uint8_t colour) {
    // Widening w first keeps the product out of int arithmetic. The round brackets matter too:
    // they pick the constructor for a count and a value, not a list of two bytes.
    return Sprite{w, h, Bytes(std::size_t{w} * h, colour)};
}

inline Bytes spritesFile(const std::vector<Sprite>& sprites) {
    Bytes out = header(kTagSprites, kSpritesHeaderBytes, static_cast<std::uint16_t>(sprites.size()));
    for (const Sprite& s : sprites) {
        appendLe16(out, s.width);
        appendLe16(out, s.height);
        appendLe16(out, static_cast<std::uint16_t>(s.pixels.size()));
        append(out, s.pixels);
    }
    return out;
}

// "Font 8xXX" of `rows` rows: every row of glyph k is the byte k.
inline Bytes codeFontFile(std::uint8_t rows) {
    Bytes out = header(kTagFont, kParam1Offset);
    out.push_back(rows);  // the glyph height, param1's first byte
    Bytes glyphs(std::size_t{rows} * 256, 0);
    for (std::size_t k = 0; k < 256; ++k) {
        for (std::size_t r = 0; r < rows; ++r) glyphs[k * rows + r] = static_cast<std::uint8_t>(k);
    }
    appendLe16(out, static_cast<std::uint16_t>(glyphs.size()));
    append(out, glyphs);
    return out;
}

struct MenuItemSource {
    std::string caption, detail, fileName;
};
struct MenuSectionSource {
    std::string title, heading;
    std::vector<MenuItemSource> items;
};

// A text is a count byte and then its characters, so it can be 255 bytes long at most. An empty
// text is the single byte 0.
inline void putText(Bytes& out, const std::string& s) {
    out.push_back(static_cast<std::uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

inline Bytes menuFile(std::uint16_t issueNumber, const std::vector<MenuSectionSource>& sections) {
    Bytes stream;
    int records = 0;
    for (const MenuSectionSource& s : sections) {
        stream.push_back(1);
        stream.push_back(static_cast<std::uint8_t>(s.items.size()));
        putText(stream, s.title);
        putText(stream, s.heading);
        ++records;
        for (const MenuItemSource& i : s.items) {
            stream.push_back(0);
            putText(stream, i.caption);
            putText(stream, i.detail);
            putText(stream, i.fileName);
            ++records;
        }
    }
    Bytes out = header("Menu definitions", kParam2Offset, issueNumber);
    out.push_back(static_cast<std::uint8_t>(records));  // param2's first byte
    appendLe16(out, static_cast<std::uint16_t>(stream.size()));
    appendLe16(out, static_cast<std::uint16_t>(stream.size()));
    append(out, stream);
    return out;
}

// "Mag text file": `lines` each ended by CR, in one block; colours 0..15 all (r, g, b).
inline Bytes articleFile(const std::vector<std::string>& lines, std::array<std::uint8_t, 3> colour = {50, 40, 30},
                         std::uint32_t requiredMemory = 0) {
    Bytes out = header(kTagMagText, kSppHeaderBytes, 0, 0, requiredMemory);
    for (int i = 0; i < 16; ++i) append(out, colour);
    Bytes text;
    for (const std::string& l : lines) {
        text.insert(text.end(), l.begin(), l.end());
        text.push_back(13);
    }
    appendLe16(out, static_cast<std::uint16_t>(text.size()));
    appendLe16(out, static_cast<std::uint16_t>(text.size()));
    append(out, text);
    return out;
}

inline std::vector<std::string> numberedLines(int count) {
    std::vector<std::string> lines;
    // Numbering starts at 1, so the text of a line tells its place and a test can read the top
    // line off the screen.
    for (int i = 1; i <= count; ++i) lines.push_back("L" + std::to_string(i));
    return lines;
}

// The fixture issue: resource name -> file bytes.
struct Issue {
    std::map<std::string, Bytes> members;
    // Holds the same names as members, each once. The map alone would sort them by name.
    std::vector<std::string> order;  // archive order

    void set(const std::string& name, Bytes data) {
        // The check must come before the assignment, which creates the entry. A name set again
        // keeps its old place and changes only its data.
        if (!members.count(name)) order.push_back(name);
        members[name] = std::move(data);
    }
    void remove(const std::string& name) {
        members.erase(name);
        std::erase(order, name);
    }
    Bytes archiveBytes() const {
        std::vector<ArchiveMember> list;
        for (const std::string& name : order) list.push_back(ArchiveMember{name, members.at(name)});
        return buildFilesArchive(list);
    }
    void writeTo(const std::filesystem::path& dir) const {
        std::filesystem::create_directories(dir);
        const Bytes image = archiveBytes();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when the method returns. An existing file is replaced.
        std::ofstream(dir / "KALMIR#1.SPP", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
};

// The smallest palette that keeps every sprite colour distinct from black.
inline Bytes greyPalette(std::size_t entries) {
    Bytes rgb;
    for (std::size_t i = 0; i < entries; ++i) {
        // Entry 1 is (17, 13, 46). Values run from 10 to 59, within 6 bits, and repeat after 50
        // steps, so entry 51 equals entry 1.
        const auto v = static_cast<std::uint8_t>(i == 0 ? 0 : 10 + (i * 7) % 50);
        rgb.insert(rgb.end(), {v, static_cast<std::uint8_t>(v / 2 + 5), static_cast<std::uint8_t>(63 - v)});
    }
    return rgb;
}

// Menu used by most tests: section 1 with items of 17, 40 and 51 lines and a broken one,
// section 2 without items.
inline std::vector<MenuSectionSource> defaultMenu() {
    return {
        {"Teksty", "Wszystkie teksty",
         {{"Krotki", "17 wierszy", "A17.SPP"},
          {"Sredni", "40 wierszy", "A40.SPP"},
          {"Dlugi", "51 wierszy", "A51.SPP"},
          {"Zepsuty", "zly format", "BAD.SPP"},
          {"Pusty", "bez pliku", ""}}},
        {"Puste", "Nic tu nie ma", {}},
    };
}

inline Issue defaultIssue() {
    Issue issue;
    Bytes titlePalette(768, 0);
    for (int i = 1; i < 256; ++i) {
        titlePalette[i * 3] = static_cast<std::uint8_t>(i % 64);
        titlePalette[i * 3 + 1] = 20;
        titlePalette[i * 3 + 2] = 30;
    }
    // The squares of 40 pixels take values 1 to 27, since x / 40 + y / 40 is at most 15 + 11.
    // Colour 0 does not occur in the picture.
    issue.set("KALPIC.SPP", pictureFile(640, 480, titlePalette, [](int x, int y) {
                  return static_cast<std::uint8_t>(1 + (x / 40 + y / 40) % 200);
              }));
    issue.set("MODERNFO.SPP", codeFontFile(16));
    Sprite texture{8, 8, {}};
    for (int i = 0; i < 64; ++i) texture.pixels.push_back(static_cast<std::uint8_t>(1 + i % 3));  // varies along both axes
    issue.set("TEXTURE.SPP", spritesFile({texture}));
    Bytes texturePalette = {0, 0, 0, 50, 50, 50, 55, 45, 40, 60, 55, 50, 45, 50, 55};
    issue.set("TEXTUREP.SPP", paletteFile(texturePalette));
    issue.set("UTIL.SPP", spritesFile({solidSprite(10, 10, 1), solidSprite(10, 10, 2), solidSprite(10, 10, 3),
                                       solidSprite(10, 10, 4)}));
    issue.set("UTILP.SPP", paletteFile(greyPalette(8)));
    std::vector<Sprite> logo;
    // Six sprites 20 to 25 wide come first, then ten 12 to 21 wide. Within a group no two widths
    // are equal, so a sprite taken in place of another shows by its size.
    for (int i = 0; i < 6; ++i) logo.push_back(solidSprite(static_cast<std::uint16_t>(20 + i), 30, 1));
    for (int d = 0; d < 10; ++d) logo.push_back(solidSprite(static_cast<std::uint16_t>(12 + d), 30, 2));
    issue.set("KALMIR.SPP", spritesFile(logo));
    issue.set("KALMIRP.SPP", paletteFile(greyPalette(4)));
    issue.set("LCD.SPP", codeFontFile(10));
    issue.set("ANTIQUE.SPP", codeFontFile(12));
    issue.set("HUGE.SPP", codeFontFile(16));
    issue.set("ITALICS.SPP", codeFontFile(14));
    issue.set("MENU.SPP", menuFile(7, defaultMenu()));
    issue.set("INTRO.SPP", articleFile({"Witamy", "w numerze"}, {63, 63, 0}));
    issue.set("A17.SPP", articleFile(numberedLines(17), {10, 63, 10}));
    issue.set("A40.SPP", articleFile(numberedLines(40)));
    issue.set("A51.SPP", articleFile(numberedLines(51)));
    Bytes bad = header(kTagPalette, 33);
    // 81 bytes are a 33-byte header and 48 bytes of colours, as in articleFile. The file is long
    // enough for both, and its palette tag is what makes it the wrong format.
    bad.resize(81, 0);
    issue.set("BAD.SPP", bad);
    return issue;
}

}  // namespace kalmir::fixture
