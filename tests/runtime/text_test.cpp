#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/codepage.h"
#include "runtime/text.h"

namespace kalmir {
namespace {

TEST(NumberText, Padding) {
    EXPECT_EQ(zeroPadded(7, 3), "007");
    EXPECT_EQ(zeroPadded(1000, 3), "1000");
    // The sign counts towards the width and zeros go before it: "-5" has two characters, so one
    // zero is added.
    EXPECT_EQ(zeroPadded(-5, 3), "0-5");
    EXPECT_EQ(blankPadded(5, 2), " 5");
    EXPECT_EQ(blankPadded(0, 1), "0");
    EXPECT_EQ(blankPadded(0, 0), "0");
}

TEST(NumberText, UpperNameFoldsAsciiOnly) {
    EXPECT_EQ(upperName("menu.spp"), "MENU.SPP");
    const std::string polish = cp852("ąę");
    EXPECT_EQ(upperName(polish), polish);
}

TEST(CodePage, RoundTripOfPolishLetters) {
    const std::string utf8 = "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
    const auto bytes = utf8ToCp852(utf8);
    ASSERT_TRUE(bytes);
    // Eighteen letters of two UTF-8 bytes each become one byte each.
    EXPECT_EQ(bytes->size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>((*bytes)[0]), 0xA5);  // ą
    EXPECT_EQ(cp852ToUtf8(*bytes), utf8);
    std::size_t bad = 0;
    EXPECT_FALSE(utf8ToCp852("ab€", &bad));
    // The position of the first character without a code: "€" follows two bytes.
    EXPECT_EQ(bad, 2u);
}

TEST(CodePage, GlyphFormsAreNeverControlCharacters) {
    for (int b = 0; b < 256; ++b) {
        const char32_t u = cp852GlyphToUnicode(static_cast<std::uint8_t>(b));
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << b;
        if (b >= 0x20 && b != 0x7F) {
            EXPECT_EQ(u, cp852ToUnicode(static_cast<std::uint8_t>(b))) << b;
        }
    }
    EXPECT_EQ(cp852GlyphsToUtf8("\x01\x0F\x10\x11\x1B"), "☺☼►◄←");
}

// One decoder for all UTF-8: well-formed sequences of every length come back as their code
// points; everything ill-formed is refused with the position left where it was.
TEST(CodePage, Utf8IsDecodedStrictly) {
    struct Case {
        const char* bytes;
        std::optional<char32_t> code;
        std::size_t length;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},               // the least two-byte form
        {"\xC4\x85", 0x105, 2},              // ą
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},          // the least three-byte form
        {"\xE2\x82\xAC", 0x20AC, 3},         // €
        {"\xED\x9F\xBF", 0xD7FF, 3},         // just below the surrogates
        {"\xEE\x80\x80", 0xE000, 3},         // just above them
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},    // the least four-byte form
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},   // the last code point
        {"\xC0\xAF", std::nullopt, 0},        // "/" overlong in two bytes
        {"\xC1\xBF", std::nullopt, 0},        // overlong
        {"\xE0\x80\xAF", std::nullopt, 0},    // "/" overlong in three bytes
        {"\xE0\x9F\xBF", std::nullopt, 0},    // U+07FF overlong
        {"\xF0\x80\x80\xAF", std::nullopt, 0},// "/" overlong in four bytes
        {"\xF0\x8F\xBF\xBF", std::nullopt, 0},// U+FFFF overlong
        {"\xED\xA0\x80", std::nullopt, 0},    // U+D800, a surrogate half
        {"\xED\xBF\xBF", std::nullopt, 0},    // U+DFFF
        {"\xF4\x90\x80\x80", std::nullopt, 0},// U+110000, past the last code point
        {"\xF5\x80\x80\x80", std::nullopt, 0},
        {"\xFF", std::nullopt, 0},
        {"\x80", std::nullopt, 0},             // a stray continuation byte
        {"\xC4", std::nullopt, 0},             // cut short
        {"\xE2\x82", std::nullopt, 0},
        {"\xC4\x41", std::nullopt, 0},         // no continuation byte
        {"\xE2\x28\xAC", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.bytes) + "!";
        std::size_t at = 0;
        EXPECT_EQ(decodeUtf8(text, at), c.code) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(at, c.length) << testing::PrintToString(std::string(c.bytes));
    }
    // From the middle of a text, and at its end.
    std::size_t at = 1;
    EXPECT_EQ(decodeUtf8("a\xC5\x82" "b", at), std::optional<char32_t>(0x142));
    EXPECT_EQ(at, 3u);
    at = 1;
    EXPECT_EQ(decodeUtf8("a", at), std::nullopt);
    // The conversion to code page 852 refuses what the decoder refuses, naming where.
    std::size_t bad = 0;
    EXPECT_FALSE(utf8ToCp852("ok\xC0\xAF", &bad));
    EXPECT_EQ(bad, 2u);
    EXPECT_FALSE(utf8ToCp852("\xED\xA0\x80"));
}

}  // namespace
}  // namespace kalmir
