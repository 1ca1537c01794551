#include "runtime/codepage.h"

#include <array>
#include <stdexcept>

namespace kalmir {
namespace {

// Unicode code points of the bytes 80h to FFh of code page 852.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

}  // namespace

std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return std::nullopt;
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    // C0 and C1 only begin overlong forms of ASCII; F5 to FF would pass U+10FFFF.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() - at < length) return std::nullopt;
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<std::uint8_t>(text[at + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The shortest form only, no surrogate halves, nothing past U+10FFFF.
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    at += length;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t cp852ToUnicode(std::uint8_t byte) {
    return byte < 0x80 ? char32_t{byte} : char32_t{kUpperHalf[byte - 0x80]};
}

namespace {

// The PC's graphic symbols of the control codes 00h..1Fh (00h draws nothing).
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr std::uint8_t kDelete = 0x7F;
constexpr char32_t kDeleteGlyph = 0x2302;

}  // namespace

char32_t cp852GlyphToUnicode(std::uint8_t byte) {
    if (byte < kControlGlyphs.size()) return kControlGlyphs[byte];
    if (byte == kDelete) return kDeleteGlyph;
    return cp852ToUnicode(byte);
}

std::string cp852GlyphsToUtf8(std::string_view cp852) {
    std::string out;
    out.reserve(cp852.size() * 2);
    for (char c : cp852) appendUtf8(out, cp852GlyphToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

// A linear search of the table, the reverse of cp852ToUnicode: 0x142 stands at index 8 and so
// gives byte 0x88.
std::optional<std::uint8_t> unicodeToCp852(char32_t codePoint) {
    if (codePoint < 0x80) return static_cast<std::uint8_t>(codePoint);
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
        if (kUpperHalf[i] == codePoint) return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

std::string cp852ToUtf8(std::string_view cp852) {
    std::string out;
    // Two bytes per character is an estimate; box-drawing characters take three, and the string
    // then grows.
    out.reserve(cp852.size() * 2);
    for (char c : cp852) appendUtf8(out, cp852ToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::optional<std::string> utf8ToCp852(std::string_view utf8, std::size_t* badOffset) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        // decodeUtf8 moves `at` past a valid character even when the code page lacks it, so the
        // start is kept for `badOffset`.
        const std::size_t start = at;
        const auto cp = decodeUtf8(utf8, at);
        // Malformed bytes and characters missing from the table both end up as an empty `byte`.
        const auto byte = cp ? unicodeToCp852(*cp) : std::nullopt;
        if (!byte) {
            if (badOffset) *badOffset = start;
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*byte));
    }
    return out;
}

// Text that does not convert as a whole raises std::logic_error; no partial result comes back.
std::string cp852(std::string_view utf8) {
    auto converted = utf8ToCp852(utf8);
    if (!converted) throw std::logic_error("built-in text without a code page 852 form");
    return *converted;
}

}  // namespace kalmir
