// The article markup, the "Mag text file" writer and the MENU.SPP writer, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "magazine/article.h"
#include "magazine/menu.h"
#include "runtime/codepage.h"
#include "storage/pack.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "tools/kinds/article_source.h"
#include "tools/issue_error.h"
#include "tools/kinds/mag_text.h"
#include "tools/kinds/kinds.h"
#include "tools/kinds/menu_file.h"

namespace kalmir::tools {
namespace {

// The list holds ints so that a value above 127, such as 254, can be written without a narrowing
// error where char is signed. A byte of 0 would also be kept, which a plain string literal would
// cut off.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// A change of font or colour is stored as byte 254 followed by one byte with the font in the high
// half and the colour in the low half: {f:1 c:12} gives 0x1C. {{ stands for one brace, a lone }
// for itself, and {x:0A} puts in the raw byte 0x0A.
TEST(ArticleSource, MarkupBecomesControlPairsAndCodePage852) {
    const std::string source =
        "@colour 3 10 20 30\n"
        "@colour 15 63 0 1\n"
        "Zażółć {c:3}gęślą{f:2} jaźń\n"
        "{f:1 c:12}X{c:4}Y{{}\n"
        "{x:0A}\n";
    // The five source lines give three article lines, because the @colour lines are taken into the
    // palette and leave no blank line behind.
    const Article a = parseArticleSource(source, "a.txt");
    EXPECT_EQ(a.colours[3], (Rgb6{10, 20, 30}));
    EXPECT_EQ(a.colours[15], (Rgb6{63, 0, 1}));
    EXPECT_EQ(a.colours[0], kDefaultArticleColours[0]);
    ASSERT_EQ(a.lines.size(), 3u);
    // {c:3} keeps font 0; {f:2} keeps colour 3: 0x23.
    EXPECT_EQ(a.lines[0], cp852("Zażółć ") + bytes({254, 0x03}) + cp852("gęślą") + bytes({254, 0x23}) + cp852(" jaźń"));
    // The state carries over the line end within a page: {c:4} keeps font 1.
    EXPECT_EQ(a.lines[1], bytes({254, 0x1C, 'X', 254, 0x14, 'Y', '{', '}'}));
    EXPECT_EQ(a.lines[2], bytes({0x0A}));
    // Control pairs do not count as glyphs: 7 for the first word and its space, 5 for the second
    // word, 5 for the space and the last word make 17.
    EXPECT_EQ(glyphCount(a.lines[0]), 17u);
}

// A page is 17 lines, so {f:2} on the first line holds for lines[0] to lines[16]. Were the font
// carried on to lines[17], {c:5} would become 0x25 and the text would be drawn in the wrong font.
TEST(ArticleSource, StateStartsOverOnEveryPageAsTheReaderDraws) {
    std::string source = "{f:2}\n";
    for (int i = 1; i < 17; ++i) source += "x\n";
    source += "{c:5}\n";  // line 18: the first of page 2, where the reader is back in font 0
    const Article a = parseArticleSource(source, "a.txt");
    ASSERT_EQ(a.lines.size(), 18u);
    EXPECT_EQ(a.lines[17], bytes({254, 0x05}));
}

TEST(ArticleSource, PageDirectiveFillsToTheNextPage) {
    const Article a = parseArticleSource("one\n{page}\n{page}\ntwo\n", "a.txt");
    ASSERT_EQ(a.lines.size(), 18u);  // the second {page} is at a page top already
    EXPECT_EQ(a.lines[0], "one");
    EXPECT_EQ(a.lines[1], "");
    EXPECT_EQ(a.lines[17], "two");
}

// The round trip is made of lines the formatter has to escape. "@start" looks like a header line,
// "{page}" like a directive, one line ends in a 254 with nothing after it, and 0xF3 names font 15,
// which plain {f:} markup could not ask for if only loaded fonts are accepted.
TEST(ArticleSource, FormatParsesBackToTheSameArticle) {
    Article a;
    a.colours[9] = {1, 2, 3};
    a.method = 2;
    a.requiredMemory = 777;
    a.lines = {"@start", cp852("ąę ŁÓ {brace}"), bytes({254, 0x21, 'a', 254, 0x27, 'b', 254, 0x07, 254}),
               bytes({1, 13 + 1, 0x7F, 0xFF, 254, 0xF3, 'z'}), "", "{page}"};
    for (int i = 0; i < 20; ++i) a.lines.push_back(i % 3 ? bytes({254, static_cast<int>(0x10 | i % 16)}) : "t");
    const std::string text = formatArticleSource(a);
    const Article b = parseArticleSource(text, "back.txt");
    EXPECT_EQ(b.colours, a.colours);
    EXPECT_EQ(b.lines, a.lines);
    EXPECT_EQ(b.method, a.method);
    EXPECT_EQ(b.requiredMemory, a.requiredMemory);
}

struct BadArticle {
    const char* source;
    const char* message;  // part of the error
    // googletest finds this by argument-dependent lookup and shows the expected message as the
    // parameter's value, where it would otherwise print the raw bytes of the two pointers.
    friend void PrintTo(const BadArticle& c, std::ostream* os) { *os << c.message; }
};

class ArticleErrors : public testing::TestWithParam<BadArticle> {};

// Only a part of the message is compared, so a row can pin the file, line and column or just the
// wording. FAIL() records a failure and returns from the test, it does not throw, so the handler
// below sees nothing but the parser's own error.
TEST_P(ArticleErrors, NameTheLineAndWhatIsWrong) {
    try {
        parseArticleSource(GetParam().source, "bad.txt");
        FAIL() << "accepted: " << GetParam().source;
    } catch (const IssueError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Columns count characters from 1: "Japanese " is nine, so the next one is column 10. Font 0 with
// colour 13 is refused because its attribute byte would be 0x0D, the byte that ends a stored line.
// U+25A0 is byte 254 in code page 852, which would read as the start of a control pair.
INSTANTIATE_TEST_SUITE_P(
    Table, ArticleErrors,
    testing::Values(BadArticle{"ok\nJapanese 日本\n", "bad.txt:2: column 10: \"日\" has no code page 852 form"},
                    BadArticle{"a €\n", "bad.txt:1: column 3"},
                    BadArticle{"{c:16}\n", "from 0 to 15"},
                    BadArticle{"{f:3}\n", "font 3 is not loaded"},
                    BadArticle{"x\n{c:13}\n", "bad.txt:2: column 1: font 0 with colour 13"},
                    BadArticle{"{q:1}\n", "unknown markup"},
                    BadArticle{"open {c:1\n", "without \"}\""},
                    BadArticle{"tab\there\n", "tab"},
                    BadArticle{"\u25A0\n", "control byte"},
                    BadArticle{"@colour 3 64 0 0\n", "bad.txt:1: colour component must be a number from 0 to 63"},
                    BadArticle{"@colour 16 0 0 0\n", "colour number"},
                    BadArticle{"@font 1\n", "unknown header line"},
                    BadArticle{"@method 4\n", "method"},
                    BadArticle{"\xC3(\n", "not UTF-8"}));

TEST(ArticleSource, TooManyLinesOrBytesAreErrorsLongLinesWarnings) {
    // 493 lines are 29 whole pages of 17. One line more is an error, while exactly 493 must still
    // parse.
    std::string longText(494, '\n');
    EXPECT_THROW(parseArticleSource(longText, "x.txt"), IssueError);
    EXPECT_NO_THROW(parseArticleSource(std::string(493, '\n'), "x.txt"));
    EXPECT_THROW(parseArticleSource(std::string(256, 'a') + "\n", "x.txt"), IssueError);
    std::vector<std::string> warnings;
    parseArticleSource("short\n" + std::string(78, 'a') + "\n" + std::string(77, 'b') + "\n", "x.txt", &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("x.txt:2:"), std::string::npos);
}

// Splits a "Mag text file" the way the reader does: the blocks as stored.
struct Blocks {
    SppHeader header;
    // The packed length comes first and the unpacked length second, in the order they stand before
    // each block.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> lengths;
    std::vector<std::vector<std::uint8_t>> texts;
};

// Walks the file by its own lengths: each block is two little-endian 16-bit numbers and then as
// many packed bytes as the first one says. Fewer than 4 bytes left cannot hold another pair, which
// ends the loop.
Blocks blocksOf(const std::vector<std::uint8_t>& file) {
    Blocks b;
    b.header = parseSppHeader(std::span(file).first(33));
    std::size_t at = kMagTextHeaderBytes;
    while (file.size() - at >= 4) {
        const auto p = readLe16(file, at), u = readLe16(file, at + 2);
        // The buffer gets its full unpacked size first, because unpackBlock fills it through out
        // and the block's text is read from it afterwards.
        std::vector<std::uint8_t> text(u);
        UnpackedBlock out{0, text};
        unpackBlock(b.header.method, PackedBlock{p, u, std::span(file).subspan(at + 4, p)}, out);
        b.lengths.emplace_back(p, u);
        b.texts.push_back(std::move(text));
        at += 4 + p;
    }
    return b;
}

TEST(MagTextWriter, HeaderColoursAndLinesReadBack) {
    Article a = parseArticleSource("@colour 0 1 2 3\n@colour 15 60 61 62\nPierwsza\n{c:2}druga\n\n", "a.txt");
    for (std::uint8_t method = 0; method <= 3; ++method) {
        const auto file = writeMagText(a, method);
        ASSERT_TRUE(headerMatches(file, kTagMagText));
        EXPECT_EQ(file[kMethodOffset], method);
        EXPECT_EQ(file[33], 1);
        EXPECT_EQ(file[80], 62);
        const Blocks b = blocksOf(file);
        ASSERT_EQ(b.texts.size(), 1u);
        const std::string text(b.texts[0].begin(), b.texts[0].end());
        EXPECT_EQ(text, "Pierwsza\r" + bytes({254, 0x02}) + "druga\r\r");
        const Article back = readMagText(file);
        EXPECT_EQ(back.lines, a.lines);
        EXPECT_EQ(back.colours, a.colours);
    }
}

// The 480 lines come to 38,290 bytes with their line ends, enough to force a split. The varying
// letter and the number at the end keep the lines different from each other.
TEST(MagTextWriter, BlocksEndAtLineEndsAndFitTheReadersBuffers) {
    Article a;
    for (int i = 0; i < 480; ++i) a.lines.push_back(std::string(76, static_cast<char>('A' + i % 26)) + std::to_string(i));
    for (std::uint8_t method = 0; method <= 3; ++method) {
        const Blocks b = blocksOf(writeMagText(a, method));
        ASSERT_GE(b.texts.size(), 2u);
        std::size_t lines = 0;
        for (std::size_t i = 0; i < b.texts.size(); ++i) {
            // The 4 bytes of the two lengths have to fit in the buffer together with the packed
            // data. The unpacked text must leave 2 bytes of it free.
            EXPECT_LE(b.lengths[i].first + 4u, kTextBlockBuffer);
            EXPECT_LE(b.lengths[i].second + 2u, kTextBlockBuffer);
            EXPECT_EQ(b.texts[i].back(), 13) << "block " << i << " does not end at a line end";
            lines += static_cast<std::size_t>(std::count(b.texts[i].begin(), b.texts[i].end(), 13));
        }
        // The sum over the blocks shows that no line was lost or cut in two at a block border.
        EXPECT_EQ(lines, a.lines.size());
    }
}

TEST(MagTextWriter, RequiredMemoryCoversTheLinesAndFitsTheReadersHeap) {
    Article a;
    a.lines = {"abc", "", std::string(255, 'x')};
    // 8 + 8 + 256, and 14 filling lines of " " (2 bytes, one 8-byte unit each).
    EXPECT_EQ(articleRequiredMemory(a.lines), 8u + 8u + 256u + 14u * 8u);
    const auto file = writeMagText(a, 0);
    EXPECT_EQ(readLe32(file, kRequiredMemoryOffset), articleRequiredMemory(a.lines));
    Article longest;
    longest.lines.assign(kMaxArticleLines, std::string(255, 'x'));
    EXPECT_LT(articleRequiredMemory(longest.lines), 200u * 1024u);
    a.requiredMemory = 5;
    EXPECT_EQ(readLe32(writeMagText(a, 0), kRequiredMemoryOffset), 5u);
}

TEST(MagTextWriter, SmallestPicksTheShortestFile) {
    Article a;
    a.lines.assign(100, "powtarzany wiersz powtarzany wiersz");
    // 9 is not a method, so the last check can hold only if the writer reported the one it chose:
    // writing with that method must give the same bytes.
    std::uint8_t method = 9;
    const auto smallest = writeMagTextSmallest(a, &method);
    EXPECT_NE(method, 0);
    EXPECT_LT(smallest.size(), writeMagText(a, 0).size());
    EXPECT_EQ(smallest, writeMagText(a, method));
}

// The middle section has no items on purpose, as an entry without lists is a case of its own for
// writer and reader. The accented letters check that text stays in code page 852.
MenuDefinition sampleMenu() {
    MenuDefinition m;
    m.issueNumber = 7;
    m.sections.push_back({cp852("CZYTNIK"), cp852("Wszystko o czytniku"),
                          {{cp852("Klawisze"), "str. 1", "KLAW.SPP"}, {cp852("Przyciski"), "", "PRZYC.SPP"}}});
    m.sections.push_back({cp852("PUSTY"), "", {}});
    m.sections.push_back({cp852("OPOWIADANIA"), cp852("Krótkie formy"), {{cp852("Żółw"), "1996", "ZOLW.SPP"}}});
    return m;
}

TEST(MenuWriter, RecordsIssueNumberAndCountAsTheReaderTakesThem) {
    const MenuDefinition m = sampleMenu();
    const auto file = writeMenuFile(m, 0);
    EXPECT_EQ(readLe16(file, kParam1Offset), 7);
    EXPECT_EQ(file[kParam2Offset], 3 + 3);  // three entries, three items
    EXPECT_EQ(readLe16(file, 32), readLe16(file, 34));
    // The stream starts with the first entry record: tag 1, two items, "CZYTNIK".
    EXPECT_EQ(file[36], 1);
    EXPECT_EQ(file[37], 2);
    EXPECT_EQ(file[38], 7);
    EXPECT_EQ(std::string(file.begin() + 39, file.begin() + 46), "CZYTNIK");
    for (std::uint8_t method = 0; method <= 2; ++method) {
        std::uint8_t back = 9;
        const MenuDefinition read = readMenuFile(writeMenuFile(m, method), &back);
        EXPECT_EQ(back, method);
        EXPECT_EQ(read.issueNumber, 7);
        ASSERT_EQ(read.sections.size(), 3u);
        EXPECT_EQ(read.sections[0].items[1].caption, cp852("Przyciski"));
        EXPECT_EQ(read.sections[0].items[1].fileName, "PRZYC.SPP");
        EXPECT_TRUE(read.sections[1].items.empty());
        EXPECT_EQ(read.sections[2].heading, cp852("Krótkie formy"));
    }
}

TEST(MenuWriter, BarLayoutFollowsTheTitles) {
    MenuDefinition m;
    m.sections = {{"ABC", "", {}}, {"ABCD", "", {}}};
    // Both widths fit 10 for each character and 12 around them: 3 × 10 + 12 = 42. The bar begins
    // at 6 and leaves 4 between buttons, so it ends at 104 here.
    EXPECT_EQ(menuButtonWidth(3), 42u);
    EXPECT_EQ(menuButtonWidth(4), 52u);
    EXPECT_EQ(menuBarEnd(m), 6u + 42u + 4u + 52u);
}

// The kinds' encoders take the sources' bytes and read no file: a source named in the input
// that does not exist on disk changes nothing.
TEST(KindEncoders, TakeBytesAndOneSmallestPackingWithItsMethodCheck) {
    const std::string text = "Pr\xC3\xB3" "ba\nPierwszy wiersz.\nDrugi wiersz.\n";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    KindInput article;
    article.member = "PROBA.SPP";
    article.sources = {{"nowhere/proba.txt", "/nonexistent/proba.txt", bytes}};
    const Encoded built = kindCodec(ResourceKind::Article).encode(article);
    const Article back = readMagText(built.bytes);
    ASSERT_GE(back.lines.size(), 2u);
    EXPECT_EQ(built.bytes[kMethodOffset], back.method);
    EXPECT_EQ(built.bytes, writeMagTextSmallest(parseArticleSource(text, "proba.txt")));

    const MenuDefinition menu = sampleMenu();
    KindInput menuInput;
    menuInput.member = "MENU.SPP";
    menuInput.menu = &menu;
    const Encoded smallest = kindCodec(ResourceKind::Menu).encode(menuInput);
    std::size_t least = SIZE_MAX;
    for (std::uint8_t method = 0; method <= 2; ++method) least = std::min(least, writeMenuFile(menu, method).size());
    EXPECT_EQ(smallest.bytes.size(), least);
    EXPECT_EQ(smallest.contentBytes, readLe16(smallest.bytes, kMenuHeaderBytes + 2));
    for (std::uint8_t method = 0; method <= 2; ++method) {
        menuInput.method = method;
        EXPECT_EQ(kindCodec(ResourceKind::Menu).encode(menuInput).bytes, writeMenuFile(menu, method));
    }
    // A method the packings do not have is refused by the one choice of packing (the menu's
    // own loop once took it and chose nothing).
    menuInput.method = 3;
    EXPECT_THROW(kindCodec(ResourceKind::Menu).encode(menuInput), std::runtime_error);
}

// Each case starts from a fresh sample so that one limit at a time is broken: a title of 21
// characters, 11 sections, 17 items. The added sections are copies of the empty one and bring no
// items with them.
TEST(MenuWriter, LimitsOfTheFormatAreErrors) {
    MenuDefinition m = sampleMenu();
    m.sections[0].title = std::string(21, 'A');
    EXPECT_THROW(writeMenuFile(m, 0), IssueError);
    m = sampleMenu();
    m.sections.resize(11, m.sections[1]);
    EXPECT_THROW(writeMenuFile(m, 0), IssueError);
    m = sampleMenu();
    m.sections[0].items.resize(17, m.sections[0].items[0]);
    EXPECT_THROW(writeMenuFile(m, 0), IssueError);
}

// The reader's own record parser and line splitter on what the writers wrote.
TEST(ReaderReadsTheWriters, MenuEntriesAndItems) {
    for (std::uint8_t method = 0; method <= 2; ++method) {
        const auto file = writeMenuFile(sampleMenu(), method);
        std::vector<std::uint8_t> stream(readLe16(file, 34));
        UnpackedBlock out{0, stream};
        unpackBlock(file[kMethodOffset], PackedBlock{readLe16(file, 32), readLe16(file, 34), std::span(file).subspan(36)}, out);
        MenuState state;
        parseMenuRecords(stream, file[kParam2Offset], state);
        const auto& e = state.menuEntries;
        EXPECT_EQ(e[1].title, "CZYTNIK");
        EXPECT_EQ(e[1].heading, cp852("Wszystko o czytniku"));
        ASSERT_TRUE(e[1].captions && e[1].details && e[1].fileNames);
        EXPECT_EQ(e[1].captions->count(), 2);
        EXPECT_EQ(e[1].details->item(1), "str. 1");
        EXPECT_EQ(e[1].fileNames->item(2), "PRZYC.SPP");
        EXPECT_EQ(e[2].title, "PUSTY");
        EXPECT_FALSE(e[2].captions);
        ASSERT_TRUE(e[3].captions);
        EXPECT_EQ(e[3].captions->item(1), cp852("Żółw"));
        EXPECT_TRUE(e[4].title.empty());
    }
}

TEST(ReaderReadsTheWriters, ArticleLinesControlCodesAndPadding) {
    Article a;
    // The control pair stands in the middle of each line to show that splitting at line ends
    // leaves 254 and its attribute byte alone.
    for (int i = 0; i < 300; ++i)
        a.lines.push_back(std::string(70, static_cast<char>('a' + i % 26)) + "\xFE\x12" + std::to_string(i));
    for (std::uint8_t method = 0; method <= 3; ++method) {
        const Blocks b = blocksOf(writeMagText(a, method));
        ASSERT_GE(b.texts.size(), 2u);
        std::vector<std::string> lines;
        for (const auto& text : b.texts) appendBlockLines(text, lines);
        padToWholePages(lines);
        ASSERT_EQ(lines.size(), 306u);  // 300 lines and 6 of one blank
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 300), a.lines);
        EXPECT_EQ(lines[305], " ");
    }
}

TEST(MagTextWriter, DemoArticlesPackSmallerThanTheClassicEncoder) {
    // Every text block of the demo articles as the builder splits them: method 2 never larger
    // than the classic encoder on any, and 2 % smaller over all of them.
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KALMIR_SOURCE_DIR) / "sample/issue/articles")) {
        if (entry.path().extension() == ".txt") paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    // Without this an empty folder would pass, since the final comparison would be 0 against 0.
    ASSERT_FALSE(paths.empty());
    std::size_t ours = 0;
    std::size_t classic = 0;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The limit leaves the 2 spare bytes that the unpacked text of a block needs in the
        // reader's buffer, so the sizes are measured on blocks of the real length.
        for (const auto& block : splitTextBlocks(parseArticleSource(source, path.string()).lines, kTextBlockBuffer - 2)) {
            const std::size_t packed = packBlock(kMethodLzhuf, block).size();
            const std::size_t yardstick = packClassicLzhuf(block).size();
            EXPECT_LE(packed, yardstick) << path;
            ours += packed;
            classic += yardstick;
        }
    }
    // Two per cent in whole numbers: against 10,000 bytes from the classic encoder, 9,800 pass and
    // 9,801 fail.
    EXPECT_LE(ours * 100, classic * 98) << ours << " against " << classic;
}

}  // namespace
}  // namespace kalmir::tools
