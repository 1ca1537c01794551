// The drawing parts of the magazine screens, on the headless screen: article pages with their
// control codes, article loading with its results, the message box within its panel, the menu
// file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/graphics.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/menu.h"
#include "magazine/message_box.h"
#include "magazine/ui.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "storage/spp_header.h"
#include "storage/pack.h"
#include "storage/unpack.h"
#include "storage/xms.h"
#include "tests/platform/screen_reading.h"
#include "tests/runtime/halt_code.h"

namespace kalmir {
namespace {

namespace headless = platform::headless;
using Bytes = std::vector<std::uint8_t>;
using namespace testing_support;

// Gives each test a fresh headless screen, reset module state and a temporary working directory of
// its own, so the loaders can be called with bare file names. The fonts come from codeFont, whose
// glyphs decodeText can turn back into characters, so tests can compare text instead of pixels.
class MagazineScreen : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::filesystem::path previous;

    void SetUp() override {
        ASSERT_TRUE(headless::reset({}));
        exitInit();
        xmsInit();
        graphicsInit();
        resetInterface();
        resetButtons();
        resetArticle();
        interfaceState.mainFont = codeFont(16);
        interfaceState.italicsFont = codeFont(14);
        interfaceState.hugeFont = codeFont(16);
        interfaceState.lcdFont = codeFont(10);
        // The table holds pointers into interfaceState itself, so the fonts must stay where they
        // are while text is drawn. Only slots 0 to 2 are set here; a later test relies on slot 5
        // being empty.
        interfaceState.fontTable[0] = &interfaceState.mainFont;
        interfaceState.fontTable[1] = &interfaceState.italicsFont;
        interfaceState.fontTable[2] = &interfaceState.hugeFont;
        interfaceState.dialogColour = 40;
        interfaceState.lcdColour = 41;
        // Has to follow xmsInit, and loadArticle needs this buffer; xmsFreeAll in TearDown gives
        // it back.
        xmsAllocate(articleBuffer, kArticleBufferBytes);
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() / ("kalmir-magazine-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override {
        // Leave the directory before deleting it, as some systems refuse to remove the current
        // one.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
        xmsFreeAll();
        resetExit();
    }
    static void write(const std::string& name, const Bytes& bytes) {
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Article lines are numbered from 1, so lines[0] lands in articleLines[1]. Lines past the
    // given ones keep their old contents, and lineCount is what marks the end.
    static void setLines(const std::vector<std::string>& lines) {
        for (std::size_t k = 0; k < lines.size(); ++k) articleState.articleLines[k + 1] = lines[k];
        articleState.lineCount = static_cast<std::int16_t>(lines.size());
    }
};

TEST_F(MagazineScreen, ControlCodesSetFontAndColourUntilThePageEnds) {
    std::vector<std::string> lines(34, "x");
    // The high half of the byte after 0xFE picks the font slot and the low half the colour, which
    // sits 3 entries higher in the palette: 0x12 is slot 1 and 2 + 3 = 5. The literal is split
    // because B and C are hex digits and would otherwise be read as part of the \x12 escape.
    lines[0] = "A\xFE\x12" "BC";  // B and C in font slot 1 (14 rows), article colour 2 (index 5)
    lines[1] = "D";
    lines[17] = "E";  // first line of the next page: back to slot 0 and colour 10
    setLines(lines);
    renderArticlePage(1);
    EXPECT_EQ(decodeText(12, 175, 1, 10, 8), "A");
    EXPECT_EQ(decodeText(20, 175, 2, 5, 8), "BC");
    EXPECT_EQ(decodeText(20, 175 + 13, 2, 5, 8), "BC");   // row 13 is the last of the 14-row font
    EXPECT_EQ(decodeText(20, 175 + 14, 2, 5, 8), std::string(2, '\0'));
    EXPECT_EQ(decodeText(12, 191, 1, 5, 8), "D");          // the next line goes on in them
    renderArticlePage(18);
    EXPECT_EQ(decodeText(12, 175, 1, 10, 8), "E");
}

TEST_F(MagazineScreen, LongLinesEmptySlotsAndCutPairs) {
    std::vector<std::string> lines(17, "");
    // Glyphs are 8 pixels wide from column 12, so 77 of them fill the row up to column 627. The
    // "b" is the 77th; "c" would start at 628, on the frame.
    lines[0] = std::string(76, 'a') + "bcd";           // glyphs 78 and 79 fall outside
    lines[1] = "p\xFE\x50qr\xFE\x07s";                 // slot 5 is empty: q and r draw nothing
    lines[2] = "t\xFE";                                // a pair cut by the line's end
    setLines(lines);
    // Taken before the page is drawn, to show afterwards that the frame pixel was not touched.
    const std::uint8_t frameRight = screenAt(628, 175);
    renderArticlePage(1);
    EXPECT_EQ(decodeText(12 + 76 * 8, 175, 1, 10, 8), "b");
    EXPECT_EQ(screenAt(628, 175), frameRight);
    EXPECT_EQ(decodeText(12, 191, 1, 10, 8), "p");
    EXPECT_EQ(decodeText(20, 191, 2, 3, 8), std::string(2, '\0'));
    // Characters in an empty slot still take their width: p is at 12, q and r use 20 and 28, so s
    // stands at 36.
    EXPECT_EQ(decodeText(36, 191, 1, 10, 8), "s");
    EXPECT_EQ(decodeText(12, 207, 2, 10, 8), std::string("t") + '\0');
}

TEST_F(MagazineScreen, EmptyArticleShowsBlankLinesAndItsCounter) {
    renderArticlePage(1);
    // Steps of 37 rows sample different rows within the 16-row lines over the whole 272-row text
    // area.
    for (int y = 175; y < 175 + 272; y += 37) EXPECT_EQ(screenAt(100, y), 0);
    drawPageIndicator(1, 0);
    EXPECT_EQ(decodeText(9, 465, 9, interfaceState.lcdColour, 9), "0001/0000");
}

// Builds an article file: the header, 16 colours of three bytes, then each block with its packed
// and unpacked lengths, low byte first, ahead of its data. Method 0 stores the text as it is,
// which makes both lengths equal. Red in colour i is i, so a test can tell which colour reached
// which palette entry.
Bytes articleBytes(const std::vector<std::vector<std::uint8_t>>& blocks, std::string_view tag = kTagMagText,
                   std::uint32_t requiredMemory = 0, std::uint8_t method = 0) {
    const auto h = encodeSppHeader(makeSppHeader(tag, method, requiredMemory));
    Bytes out(h.begin(), h.end());
    for (int i = 0; i < 16; ++i) out.insert(out.end(), {static_cast<std::uint8_t>(i), 20, 30});
    for (const auto& text : blocks) {
        const Bytes packed = method == 0 ? text : packBlock(method, text);
        out.push_back(static_cast<std::uint8_t>(packed.size()));
        out.push_back(static_cast<std::uint8_t>(packed.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(text.size()));
        out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// Each numbered line ends in a carriage return and the tail does not, so a tail is an unfinished
// last line.
Bytes textOf(int lines, const std::string& tail = "") {
    std::string s;
    for (int i = 1; i <= lines; ++i) s += "line" + std::to_string(i) + "\r";
    s += tail;
    return Bytes(s.begin(), s.end());
}

TEST_F(MagazineScreen, ArticleLoadingResults) {
    write("A18.SPP", articleBytes({textOf(18)}));
    write("TWO.SPP", articleBytes({textOf(2, "lost"), textOf(1)}, kTagMagText, 0, 2));
    write("PAL.SPP", articleBytes({textOf(3)}, kTagPalette));
    write("BIG.SPP", articleBytes({textOf(3)}, kTagMagText, 10'000'000));
    write("LONG.SPP", articleBytes({textOf(300), textOf(300)}));
    Bytes oversize = articleBytes({textOf(3)});
    oversize[81] = 0x40;  // a packed length of 19,008: past the 19,000-byte buffer
    oversize[82] = 0x4A;
    write("HUGE.SPP", oversize);

    EXPECT_EQ(loadArticle("A18.SPP"), LoadResult::Loaded);
    EXPECT_EQ(articleState.lineCount, 34);
    EXPECT_EQ(articleState.articleLines[18], "line18");
    EXPECT_EQ(articleState.articleLines[19], " ");
    EXPECT_EQ(articleState.writtenLines, 18);   // the text's own lines, before the padding
    EXPECT_EQ(screenPalette[3 * 3 + 3 * 5], 5);  // article colour 5 into palette entry 8
    for (const char* refused : {"PAL.SPP", "BIG.SPP", "HUGE.SPP"}) {
        EXPECT_NE(loadArticle(refused), LoadResult::Loaded) << refused;
        EXPECT_EQ(articleState.lineCount, 34) << refused;
        EXPECT_EQ(articleState.articleLines[1], "line1") << refused;
    }
    EXPECT_EQ(loadArticle("PAL.SPP"), LoadResult::NotRecognised);
    EXPECT_EQ(loadArticle("BIG.SPP"), LoadResult::NotEnoughMemory);
    EXPECT_EQ(loadArticle("TWO.SPP"), LoadResult::Loaded);
    EXPECT_EQ(articleState.lineCount, 17);
    EXPECT_EQ(articleState.articleLines[3], "line1");  // the second block starts a new line
    EXPECT_EQ(articleState.articleLines[4], " ");
    EXPECT_EQ(articleState.writtenLines, 3);
    EXPECT_EQ(loadArticle("LONG.SPP"), LoadResult::Loaded);
    EXPECT_EQ(articleState.writtenLines, kMaxArticleLines);
    EXPECT_EQ(articleState.lineCount, kMaxArticleLines);
    EXPECT_TRUE(articleState.textCut);
    EXPECT_EQ(articleState.articleLines[493], "line193");
}

// Loading draws a notice over the middle of the screen and has to put back what was there. The
// pattern changes from pixel to pixel, because a plain fill would hide a background restored a
// little to one side.
TEST_F(MagazineScreen, TheNoticeLeavesTheScreenAsItWas) {
    write("A.SPP", articleBytes({textOf(3)}));
    for (int y = 225; y < 255; ++y) {
        for (int x = 250; x < 390; ++x) platform::framebuffer()[static_cast<std::size_t>(y) * 640 + x] = static_cast<std::uint8_t>(x + y);
    }
    ASSERT_EQ(loadArticle("A.SPP"), LoadResult::Loaded);
    for (int y = 225; y < 255; ++y) {
        for (int x = 250; x < 390; ++x) ASSERT_EQ(screenAt(x, y), static_cast<std::uint8_t>(x + y));
    }
}

TEST_F(MagazineScreen, MessageBoxTextStaysInsideItsCutPanel) {
    std::fill(platform::framebuffer().begin(), platform::framebuffer().end(), std::uint8_t{7});
    std::string text;
    for (int i = 0; i < 10; ++i) text += std::string(40, 'W') + (i < 9 ? "\r" : "");
    const MessageBoxLayout box = layoutMessageBox(text, "OK#");
    ASSERT_EQ(box.width, 312);
    // The script's end closes the window, which (with no handler) ends inside the box.
    headless::loadScript(headless::parseScript("wait 5\n").commands);
    ASSERT_NE(haltCode([&] { showMessageBox(text, "OK#"); }), -1) << "the box returned without a click";
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const bool inside = x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
            if (inside || x < 12 || y < 30) continue;  // inside, or where the cursor may be
            ASSERT_EQ(screenAt(x, y), 7) << x << "," << y;
        }
    }
    EXPECT_EQ(decodeText(box.x + box.textX, box.y + 10, 33, interfaceState.dialogColour, 9), std::string(33, 'W'));
}

TEST_F(MagazineScreen, MessageBoxClosesOnALeftClickOnly) {
    buttonState.captionFont = codeFont(8);
    buttonState.captionColour = 50;
    buttonState.captionPressedColour = 51;
    const MessageBoxLayout box = layoutMessageBox("abc", "OK#");
    ASSERT_EQ(box.firstButtonX, 299);
    ASSERT_EQ(box.buttonY, 242);
    Bitmap pressed = makeBitmap(36, 23);
    buildButtonImage(299, 242, 36, 23, 2, pressed, "OK", nullptr, true);
    // The presses come after the box has looked at the buttons once, with none down.
    const std::string onOk = "move " + std::to_string(box.firstButtonX + 11) + " " + std::to_string(box.buttonY + 8) + "\nwait 3\n";
    struct Case {
        const char* name;
        std::string script;
        bool closes;
        bool showsPressed;  // when the script ends inside the box
    };
    const Case cases[] = {
        {"right button", onOk + "press right\nwait 3\nrelease right\nwait 3\n", false, false},
        {"left and right", onOk + "press right\npress left\nwait 5\n", false, false},
        {"left held on OK", onOk + "press left\nwait 10\n", false, true},
        {"left on OK let go", onOk + "press left\nwait 3\nrelease left\nwait 3\n", true, false},
        {"left outside the buttons", "move 600 400\nwait 3\npress left\nwait 1\nrelease left\nwait 3\n", true, false},
        // Opened with the left button down (a click opened it): that press, held or let go,
        // does not close it; the next one does.
        {"opened with the left down, held", "move 600 400\npress left\nwait 10\n", false, false},
        {"opened with the left down, let go", "move 600 400\npress left\nwait 3\nrelease left\nwait 5\n", false, false},
        {"opened with the left down, let go, clicked",
         "move 600 400\npress left\nwait 3\nrelease left\nwait 3\npress left\nwait 1\nrelease left\nwait 3\n", true, false},
        {"opened with the left down, held on OK", onOk.substr(0, onOk.size() - 7) + "press left\nwait 10\n", false, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(headless::reset({}));
        std::fill(platform::framebuffer().begin(), platform::framebuffer().end(), std::uint8_t{7});
        graphicsInit();
        ASSERT_EQ(mouseInit(628, 475), MouseResult::Ready);
        showCursor();
        headless::loadScript(headless::parseScript(c.script).commands);
        const bool closed = haltCode([] { showMessageBox("abc", "OK#"); }) == -1;
        EXPECT_EQ(closed, c.closes) << c.name;
        if (!closed) {
            Bitmap shown;
            getBitmap(299, 242, 36, 23, shown);
            EXPECT_EQ(shown.pixels == pressed.pixels, c.showsPressed) << c.name;
        } else {
            EXPECT_EQ(screenAt(box.x + 1, box.y + 1), 7) << c.name;
        }
    }
}

// Takes a menu file through the whole loader: unpacking, parsing and laying out the bar. The
// stream is written by hand with tag 1 for an entry and tag 0 for an item, and holds three
// records: "Abc" with one item, that item, and "Defg" without any.
TEST_F(MagazineScreen, MenuFileWithPackedRecords) {
    std::string stream;
    const auto text = [&](const std::string& s) { stream += static_cast<char>(s.size()) + s; };
    stream += '\x01';
    stream += '\x01';
    text("Abc");
    text("Naglowek");
    stream += '\x00';
    text("Tekst");
    text("opis");
    text("T.SPP");
    stream += '\x01';
    stream += '\x00';
    text("Defg");
    text("h");
    const Bytes records(stream.begin(), stream.end());
    const Bytes packed = packBlock(kMethodBitFlagLz, records);
    auto h = encodeSppHeader(makeSppHeader("Whatever", kMethodBitFlagLz, 0, 12));
    h[0] = 'Q';  // the menu reader checks neither magic nor tag
    // Only the first 31 header bytes are kept; the record count follows them, then the two lengths
    // of the packed block.
    Bytes file(h.begin(), h.begin() + 31);
    file.push_back(3);
    file.push_back(static_cast<std::uint8_t>(packed.size()));
    file.push_back(static_cast<std::uint8_t>(packed.size() >> 8));
    file.push_back(static_cast<std::uint8_t>(records.size()));
    file.push_back(static_cast<std::uint8_t>(records.size() >> 8));
    file.insert(file.end(), packed.begin(), packed.end());
    write("MENU.SPP", file);
    ASSERT_EQ(loadMenuDefinitions("MENU.SPP"), LoadResult::Loaded);
    EXPECT_EQ(menuState.issueNumber, 12);
    EXPECT_EQ(menuState.menuEntries[1].captions->item(1), "Tekst");
    EXPECT_EQ(menuState.menuEntries[1].x, 6);
    EXPECT_EQ(menuState.menuEntries[1].normalImage.width, 42);
    // Buttons stand 4 pixels apart: 6 + 42 + 4 = 52.
    EXPECT_EQ(menuState.menuEntries[2].x, 52);
    EXPECT_EQ(menuState.menuEntries[2].normalImage.width, 52);
    EXPECT_EQ(menuState.menuEntries[2].y, 113);
    EXPECT_FALSE(menuState.menuEntries[2].captions);
    EXPECT_EQ(menuEntryAt(menuState, 7, 114), 1);
    EXPECT_EQ(menuEntryAt(menuState, 6, 114), 0);   // edges do not count
    EXPECT_EQ(menuEntryAt(menuState, 53, 138), 2);
    EXPECT_EQ(menuEntryAt(menuState, 53, 139), 0);
}

TEST_F(MagazineScreen, MenuFileTooLargeForItsBufferEndsNamingTheFile) {
    // A packed length of 31,997: with its two length words past the 32,000-byte work buffer.
    auto h = encodeSppHeader(makeSppHeader("Whatever", 0, 0, 1));
    Bytes file(h.begin(), h.end());
    file.push_back(0xFD);
    file.push_back(0x7C);
    file.resize(file.size() + 2 + 0x7CFD, 0);
    write("MENU.SPP", file);
    ASSERT_EQ(haltCode([] { loadMenuDefinitions("MENU.SPP"); }), kExitBadFormat) << "the menu was read";
    EXPECT_EQ(exitState.currentFileName, "MENU.SPP");
}

TEST_F(MagazineScreen, MenuBarButtonsPastTheScreenEdgeStayOff) {
    MenuState state;
    for (int i = 1; i <= 10; ++i) state.menuEntries[static_cast<std::size_t>(i)].title = std::string(8, 'x');  // 88 pixels each
    layoutMenuBar(state);
    // Eight characters give 9 * 8 + 16 = 88 pixels, and with the gap of 4 each button starts 92
    // after the one before.
    EXPECT_EQ(state.menuEntries[6].x, 6 + 5 * 92);
    EXPECT_EQ(state.menuEntries[6].normalImage.width, 88);  // ends at 554
    EXPECT_EQ(state.menuEntries[7].normalImage.width, 0);   // would end at 646
    // Entry 7 still has a position, but no image was built for it; with a width of 0 the pointer
    // cannot hit it.
    EXPECT_EQ(menuEntryAt(state, state.menuEntries[7].x + 5, 120), 0);
}

}  // namespace
}  // namespace kalmir
