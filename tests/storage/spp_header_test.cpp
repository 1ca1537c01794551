/*
 * Checks how an SPP header is matched, written and read back: four magic bytes, a blank-filled
 * type tag, then the method at 24, the required memory at 25 and two 16-bit parameters at 29 and
 * 31. Matching is tried on hand-built bytes, the fields on headers that go through makeSppHeader,
 * encodeSppHeader and parseSppHeader. Parsing is also given cut headers, since callers may read
 * fewer bytes than the full header.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/spp_header.h"

namespace kalmir {
namespace {

// The tag is copied as given, without blank filling, so a short tag yields a header that ends
// early.
std::vector<std::uint8_t> headerBytes(std::string_view tag) {
    std::vector<std::uint8_t> b(4 + tag.size());
    std::copy(kSppMagic.begin(), kSppMagic.end(), b.begin());
    std::copy(tag.begin(), tag.end(), b.begin() + 4);
    return b;
}

TEST(SppHeader, TagMustMatchByteForByte) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool matches;
    };
    // Only the last magic byte changes; the tag stays right, so a refusal can come from the magic
    // alone.
    std::vector<std::uint8_t> badMagic = headerBytes(kTagPalette);
    badMagic[3] = 0x1B;
    const Case cases[] = {
        {"exact", headerBytes(kTagPalette), true},
        {"fewer blanks then other bytes", headerBytes("Palette          XYZ"), false},
        {"lower case", headerBytes("palette             "), false},
        {"another type", headerBytes(kTagFont), false},
        {"damaged magic", badMagic, false},
        {"cut short", headerBytes("Palette"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(headerMatches(c.bytes, kTagPalette), c.matches) << c.what;
}

TEST(SppHeader, FieldsAreLittleEndianAtTheirOffsets) {
    const SppHeader h = makeSppHeader(kTagGraphics, 2, 0x01020304, 640, 480);
    const auto bytes = encodeSppHeader(h);
    EXPECT_TRUE(headerMatches(bytes, kTagGraphics));
    EXPECT_EQ(bytes[24], 2);
    // Four different byte values make a swapped order or a shifted offset show.
    EXPECT_EQ(readLe32(bytes, 25), 0x01020304u);
    EXPECT_EQ(bytes[29], 0x80);  // 640 = 0280h
    EXPECT_EQ(bytes[30], 0x02);
    EXPECT_EQ(readLe16(bytes, 31), 480);

    const SppHeader back = parseSppHeader(bytes);
    EXPECT_EQ(back.method, 2);
    EXPECT_EQ(back.requiredMemory, 0x01020304u);
    EXPECT_EQ(back.param1, 640);
    EXPECT_EQ(back.param2, 480);
}

TEST(SppHeader, ShortReadsKeepOnlyTheBytesRead) {
    // 0910h is stored as 10h, 09h, so a cut after byte 29 leaves 10h. The nonzero 7777h shows that
    // param2 reads as 0 because its bytes are absent.
    auto bytes = encodeSppHeader(makeSppHeader(kTagFont, 1, 0, 0x0910, 0x7777));
    // A font reads 30 bytes: its glyph height is byte 29 alone.
    const SppHeader font = parseSppHeader(std::span<const std::uint8_t>(bytes).first(30));
    EXPECT_EQ(font.param1, 0x10);
    EXPECT_EQ(font.param2, 0);
    // The archive reads 31: param1 whole, param2 not at all.
    const SppHeader files = parseSppHeader(std::span<const std::uint8_t>(bytes).first(31));
    EXPECT_EQ(files.param1, 0x0910);
    EXPECT_EQ(files.param2, 0);
}

TEST(SppHeader, MadeTagsAreBlankFilled) {
    const SppHeader h = makeSppHeader("Palette", 0);
    EXPECT_EQ(std::string(h.typeTag.begin(), h.typeTag.end()), std::string(kTagPalette));
}

}  // namespace
}  // namespace kalmir
