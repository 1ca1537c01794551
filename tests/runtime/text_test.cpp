#include <gtest/gtest.h>

#include "runtime/codepage.h"
#include "runtime/text.h"

namespace kalmir {
namespace {

TEST(NumberText, Padding) {
    EXPECT_EQ(zeroPadded(7, 3), "007");
    EXPECT_EQ(zeroPadded(1000, 3), "1000");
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
    EXPECT_EQ(bytes->size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>((*bytes)[0]), 0xA5);  // ą
    EXPECT_EQ(cp852ToUtf8(*bytes), utf8);
    std::size_t bad = 0;
    EXPECT_FALSE(utf8ToCp852("ab€", &bad));
    EXPECT_EQ(bad, 2u);
}

TEST(CodePage, GlyphFormsAreNeverControlCharacters) {
    for (int b = 0; b < 256; ++b) {
        const char32_t u = cp852GlyphToUnicode(static_cast<std::uint8_t>(b));
        EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << b;
        if (b >= 0x20 && b != 0x7F) EXPECT_EQ(u, cp852ToUnicode(static_cast<std::uint8_t>(b))) << b;
    }
    EXPECT_EQ(cp852GlyphsToUtf8("\x01\x0F\x10\x11\x1B"), "☺☼►◄←");
}

}  // namespace
}  // namespace kalmir
