// Start-up on small fixture issues: the main screen it leaves, and the reports of its failures.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "graphics/buttons.h"
#include "graphics/palette.h"
#include "magazine/article.h"
#include "magazine/menu.h"
#include "magazine/ui.h"
#include "runtime/codepage.h"
#include "tests/app/reader_run.h"
#include "tools/issue/colour_budget.h"
#include "storage/spp_header.h"

namespace kalmir {
namespace {

using namespace testing_support;

// Start-up with its three fades takes about 125 frames; the scripts wait past it.
constexpr const char* kAfterStartup = "wait 200\n";

// The reader runs in this process, so after runIssue returns its globals (startupState, menuState,
// interfaceState) and the framebuffer still hold what start-up left, and the checks read them
// directly. The mouse is moved to (600, 20), well away from the places looked at here.
TEST(Startup, MainScreenLayout) {
    const RunResult r = runIssue(fixture::defaultIssue(), "layout", std::string("move 600 20\n") + kAfterStartup);
    // A failed run stops the test here, because the positions and images below mean nothing unless
    // start-up finished.
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, "Moment...\n\nDone.\n");
    // The seven buttons, raised, at their places.
    const StartupState& s = startupState;
    // Buttons are numbered from 1, so the first pair is a filler that the loop never reads.
    const int places[8][2] = {{0, 0}, {6, 15}, {6, 45}, {110, 455}, {134, 455}, {158, 455}, {182, 455}, {6, 75}};
    for (int i = 1; i <= kButtonCount; ++i) {
        const Button& b = s.buttons[static_cast<std::size_t>(i)];
        EXPECT_EQ(b.x, places[i][0]);
        EXPECT_EQ(b.y, places[i][1]);
        EXPECT_TRUE(screenShows(b.x, b.y, b.images[0])) << "button " << i;
    }
    // The addresses are compared, not the pixels: a button's icon points into startupState's own
    // scrollIcons. The order is crossed, button 5 taking icon 3 and button 6 icon 2.
    EXPECT_EQ(s.buttons[5].icon, &s.scrollIcons[3]);
    EXPECT_EQ(s.buttons[6].icon, &s.scrollIcons[2]);
    // The menu bar: "Teksty" (6 characters, 70 pixels) at 6, "Puste" (5, 60) at 80.
    EXPECT_EQ(menuState.menuEntries[1].x, 6);
    // Each entry is 10 pixels a character plus 10, so "Teksty" ends at 6 + 70 = 76 and the next
    // entry starts after a gap of 4, at 80.
    EXPECT_EQ(menuState.menuEntries[2].x, 80);
    EXPECT_EQ(menuState.menuEntries[2].normalImage.width, 60);
    EXPECT_TRUE(screenShows(80, 113, menuState.menuEntries[2].normalImage));
    // The logo: six pieces of widths 20..25 from x = 120, then 40 pixels on, the digits 0, 0, 7.
    EXPECT_TRUE(screenShows(120, 3, s.logoSprites[0]));
    // The last piece starts after the first five: 120 + 110 = 230.
    EXPECT_TRUE(screenShows(120 + 20 + 21 + 22 + 23 + 24, 3, s.logoSprites[5]));
    // The six widths add up to 135, so the digits start at 295 and follow each other 12 pixels
    // apart, at 295, 307 and 319. Digit d is logo sprite 6 + d: sprite 6 is drawn twice for the
    // zeros and sprite 13 is the 7.
    const int digitsX = 120 + 135 + 40;
    EXPECT_TRUE(screenShows(digitsX, 3, s.logoSprites[6]));
    EXPECT_TRUE(screenShows(digitsX + 12, 3, s.logoSprites[6]));
    EXPECT_TRUE(screenShows(digitsX + 24, 3, s.logoSprites[13]));
    // The introduction from its first line, the counter, the blank title, the clock.
    EXPECT_EQ(decodeText(12, 175, 6, 10, 8), "Witamy");
    EXPECT_EQ(decodeText(12, 175 + 16, 9, 10, 8), "w numerze");
    EXPECT_EQ(decodeText(9, 465, 9, interfaceState.lcdColour), "0001/0001");
    // The date and time come from the fixed start time that runIn sets when the options give none,
    // which keeps this text the same on any day. The 27 characters are 9 blanks and 18 of text,
    // ending on the colon after the minutes, so nothing past it is compared.
    EXPECT_EQ(decodeText(366, 465, 27, interfaceState.lcdColour), std::string(9, ' ') + " 5 MAJ 2026 14:07:");
    EXPECT_EQ(decodeText(229, 465, 4, interfaceState.lcdColour), "brak");
    // The last fade ends on the screen palette: colour 2 white, the title colour shown.
    const auto dac = platform::dac();
    // The DAC holds three values a colour, so colour 2 starts at index 6, and 63 is the most a
    // 6-bit channel can hold. The next check reads the green channel of the title colour and
    // allows a difference of 1.
    EXPECT_EQ(dac[6], 63);
    EXPECT_NEAR(dac[interfaceState.titleColour * 3u + 1], 63, 1);
}

TEST(Startup, TheFirstTextureSpriteInThreeShades) {
    // A second, different sprite in TEXTURE.SPP is not used: all three shades come from the first.
    fixture::Issue issue = fixture::defaultIssue();
    // The pixels repeat 1, 2, 3, 4, so pixel 0 has texture colour 1 and pixel 1 has colour 2. The
    // second sprite is 4 by 4, so the size checks below would fail if a shade were built from it.
    fixture::Sprite texture{8, 8, {}};
    for (int i = 0; i < 64; ++i) texture.pixels.push_back(static_cast<std::uint8_t>(1 + i % 4));
    issue.set("TEXTURE.SPP", fixture::spritesFile({texture, fixture::solidSprite(4, 4, 4)}));
    const RunResult r = runIssue(issue, "texture", kAfterStartup);
    ASSERT_EQ(r.status, 0) << r.console;
    // Texture colour 1 is (50, 50, 50), colour 2 (55, 45, 40): light, face and dark take 10,
    // 20 and 30 off, floored at 0.
    for (std::size_t k = 0; k < 3; ++k) {
        const Bitmap& t = buttonState.buttonTextures[k];
        ASSERT_EQ(t.width, 8) << k;
        ASSERT_EQ(t.height, 8) << k;
        const int off = 10 * static_cast<int>(k + 1);
        // A prepared texture holds screen palette indices, no longer the sprite's own colours, so
        // the shade's RGB is looked up in screenPalette at three bytes an entry.
        const std::uint8_t* grey = &screenPalette[t.pixels[0] * 3u];
        EXPECT_EQ(grey[0], 50 - off) << k;
        EXPECT_EQ(grey[2], 50 - off) << k;
        const std::uint8_t* warm = &screenPalette[t.pixels[1] * 3u];
        EXPECT_EQ(warm[0], 55 - off) << k;
        // Blue starts at 40, which gives 30, 20 and 10 for the three shades.
        EXPECT_EQ(warm[2], std::max(40 - off, 0)) << k;
    }
}

TEST(Startup, SurfacesSampleTheTextureAtTheirScreenPositions) {
    // The checks below use screenAt, which does not leave out the cursor as screenShows does, so
    // the pointer has to be parked away from the sampled points.
    const RunResult r = runIssue(fixture::defaultIssue(), "surfaces", std::string("move 600 20\n") + kAfterStartup);
    ASSERT_EQ(r.status, 0) << r.console;
    // One screen point and the shade expected there. The title bar is light at the top and left
    // and dark at the bottom and right, the frame the other way round; on both, the top right and
    // bottom left corners are dark. The counter and clock have edges two pixels wide that meet on
    // a diagonal, hence the points one row apart at x = 90.
    struct Pixel {
        const char* where;
        int x, y;
        std::size_t shade;
    };
    // interfaceState.lcdFont is 10 rows high: the page counter and the clock span rows 462 to 477.
    const Pixel pixels[] = {
        {"band above the frame", 400, 60, faceTexture},      {"band above the frame", 5, 168, faceTexture},
        {"title bar top", 300, 142, lightTexture},           {"title bar left", 6, 150, lightTexture},
        {"title bar inside", 300, 150, faceTexture},         {"title bar bottom", 300, 163, darkTexture},
        {"title bar right", 633, 150, darkTexture},          {"title bar top right", 633, 142, darkTexture},
        {"title bar bottom left", 6, 163, darkTexture},      {"frame top", 300, 169, darkTexture},
        {"frame left", 6, 300, darkTexture},                 {"frame right", 633, 300, lightTexture},
        {"frame bottom", 300, 452, lightTexture},            {"frame top right", 633, 169, darkTexture},
        {"frame bottom left", 6, 452, darkTexture},          {"left strip", 2, 300, faceTexture},
        {"right strip", 637, 300, faceTexture},              {"bottom bar", 215, 470, faceTexture},
        {"bottom bar", 636, 478, faceTexture},               {"counter top left", 6, 462, darkTexture},
        {"counter right", 90, 464, lightTexture},            {"counter right, row 1", 90, 463, darkTexture},
        {"counter bottom right", 91, 477, lightTexture},     {"clock top left", 363, 462, darkTexture},
        {"clock left", 364, 470, darkTexture},               {"clock bottom", 400, 476, lightTexture},
        {"clock right", 631, 464, lightTexture},             {"clock bottom right", 632, 477, lightTexture},
        {"KONIEC face", 10, 19, faceTexture},                {"INFO face", 10, 79, faceTexture},
        {"first-page button face", 113, 458, faceTexture},   {"section button face", 10, 117, faceTexture},
    };
    for (const Pixel& p : pixels) {
        // The expected colour is taken at the point's own screen coordinates, so a surface that
        // started the texture at its own corner would differ wherever the pattern does.
        EXPECT_EQ(screenAt(p.x, p.y), textureSample(p.shade, static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y)))
            << p.where << " at " << p.x << "," << p.y;
    }
}

TEST(Startup, TheAuthoringToolsColourBudgetIsTheReaders) {
    // The tool runs the reader's own allocation on the members; after the reader's start-up
    // the screen palette holds what the tool predicted.
    const auto texture = [](std::size_t colours) {
        // The 256 pixels run through colours 1 to `colours`, so with 111 each one appears at least
        // twice and none can be dropped as unused.
        fixture::Sprite t{16, 16, {}};
        for (int i = 0; i < 256; ++i) t.pixels.push_back(static_cast<std::uint8_t>(1 + i % colours));
        return fixture::spritesFile({t});
    };
    // Every channel stays within 0 to 63. Red is at least 30, so even the dark shade, which takes
    // 30 off, does not cut it at 0. Red repeats after 34 entries and green after 64, so no two of
    // the 112 entries used here are alike.
    const auto palette = [](std::size_t entries, unsigned seed) {
        fixture::Bytes rgb;
        for (std::size_t i = 0; i < entries; ++i)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(30 + (i * 5 + seed) % 34), static_cast<std::uint8_t>((i * 11 + seed) % 64),
                                   static_cast<std::uint8_t>((i * 3) % 64)});
        return fixture::paletteFile(rgb);
    };
    struct Case {
        const char* what;
        std::size_t textureColours;
        bool exact;
    };
    // Three shades of 111 colours ask for up to 333 colours, more than the 256 a palette holds, so
    // some must be approximated; 4 colours need at most 12.
    for (const Case c : {Case{"a few colours", 4, true}, Case{"a texture of 111 colours, three shades", 111, false}}) {
        fixture::Issue issue = fixture::defaultIssue();
        issue.set("TEXTURE.SPP", texture(c.textureColours));
        // One entry more than the colours used, because the pixels start at colour 1 and entry 0
        // still takes a place.
        issue.set("TEXTUREP.SPP", palette(c.textureColours + 1, 7));
        // The tool gets its members through this lookup, from the same issue that is later written
        // out for the reader; nullopt stands for a member the issue lacks.
        const tools::ColourBudget budget = tools::colourBudget([&](std::string_view name) -> std::optional<fixture::Bytes> {
            const auto it = issue.members.find(std::string(name));
            if (it == issue.members.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(budget.approximated.empty(), c.exact) << c.what;
        // The prediction is left in the global screenPalette, which the reader's run overwrites,
        // so it must be copied before runIssue.
        const Palette predicted = screenPalette;
        const RunResult r = runIssue(issue, "budget", kAfterStartup);
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(countFreeColours(), budget.freeColours) << c.what;
        // All but the article colours, which the introduction has set since.
        for (std::size_t i = 0; i < screenPalette.size(); ++i) {
            // i counts palette bytes, three to a colour, so i / 3 is the colour number.
            if (i / 3 >= kArticleFirstColour && i / 3 < kArticleFirstColour + kArticleColourCount) continue;
            ASSERT_EQ(screenPalette[i], predicted[i]) << c.what << ": entry " << i / 3;
        }
        if (!c.exact) {
            EXPECT_EQ(budget.fullAfter, "TEXTURE.SPP");
            EXPECT_EQ(budget.freeColours, 0u);
        }
    }
}

// The number is padded with zeros to three digits, and a longer one keeps its first three: 4567
// gives "456".
TEST(Startup, IssueNumberDigits) {
    EXPECT_EQ(logoDigits(7), "007");
    EXPECT_EQ(logoDigits(123), "123");
    EXPECT_EQ(logoDigits(4567), "456");
}

// `change` is a plain function pointer, so the lambdas in the table must not capture anything.
// `report` is the whole console output, not a part of it.
struct FailureCase {
    const char* name;
    void (*change)(fixture::Issue&);
    std::string report;
};

TEST(Startup, FailuresEndWithTheirReport) {
    const FailureCase cases[] = {
        {"missing member", [](fixture::Issue& i) { i.remove("MENU.SPP"); },
         "Moment...\n\nExit: Brak pliku.\nFile name: KALMIR#1.SPP:MENU.SPP\nDone.\n"},
        {"missing font", [](fixture::Issue& i) { i.remove("LCD.SPP"); },
         "Moment...\n\nExit: Brak pliku.\nFile name: KALMIR#1.SPP:LCD.SPP\nDone.\n"},
        {"intro not an article", [](fixture::Issue& i) { i.set("INTRO.SPP", fixture::paletteFile({1, 2, 3})); },
         "Moment...\n" + cp852ToUtf8(cp852("Błąd przy ładowaniu INTRO.SPP")) + "\n\nDone.\n"},
        {"title picture too large for XMS",
         [](fixture::Issue& i) {
             i.set("KALPIC.SPP", fixture::pictureFile(640, 480, fixture::Bytes(768, 0), [](int, int) { return 1; }));
             fixture::Bytes& p = i.members["KALPIC.SPP"];
             writeLe16(p, kParam2Offset, 0xFFFF);  // height 65,535: far more than the pool holds
         },
         "Moment...\n" + cp852ToUtf8(cp852("Brak pamięci XMS dla KALPIC.SPP")) + "\n\nDone.\n"},
    };
    for (const FailureCase& c : cases) {
        fixture::Issue issue = fixture::defaultIssue();
        c.change(issue);
        const RunResult r = runIssue(issue, "failure", kAfterStartup);
        EXPECT_EQ(r.console, c.report) << c.name;
        EXPECT_NE(r.status, 0) << c.name;
    }
}

TEST(Startup, ResourceWithAWrongTypeTag) {
    fixture::Issue issue = fixture::defaultIssue();
    // The member is still present and keeps its size, so the failure comes from the tag check and
    // not from a missing file.
    issue.members["UTIL.SPP"][4] = 'X';  // no longer "Sprites 8-bit"
    const RunResult r = runIssue(issue, "bad-tag", kAfterStartup);
    EXPECT_NE(r.console.find("Exit: " + cp852ToUtf8(cp852("Zły format pliku.")) + "\nFile name: KALMIR#1.SPP:UTIL.SPP\n"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(r.exitCode, kExitBadFormat);
}

TEST(Startup, ArchiveFailures) {
    // No archive at all, and an archive whose header is wrong.
    const auto dir = freshDirectory("no-archive");
    // runIn is used directly because runIssue would write an archive into the directory. The
    // failure comes before "Moment..." is printed, and the report names the archive without a
    // member.
    const RunResult none = runIn(dir, kAfterStartup);
    EXPECT_EQ(none.console, "\nExit: Brak pliku.\nFile name: KALMIR#1.SPP\nDone.\n");
    fixture::Bytes image = fixture::defaultIssue().archiveBytes();
    image[0] = 'X';
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before the reader opens it.
    std::ofstream(dir / "KALMIR#1.SPP", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const RunResult bad = runIn(dir, kAfterStartup);
    EXPECT_EQ(bad.console, "\nExit: " + cp852ToUtf8(cp852("Zły format pliku.")) + "\nFile name: KALMIR#1.SPP\nDone.\n");
    // runIn leaves its directory in place, so the test removes it after both runs.
    std::filesystem::remove_all(dir);
}

TEST(Startup, TooLittleExtendedMemory) {
    headless::Options options;
    // The size is in bytes. runIn fills in the start time but leaves this value as it is.
    options.xms = 300 * 1024;  // the article and pop-up blocks need 546 KB
    const RunResult r = runIssue(fixture::defaultIssue(), "xms", kAfterStartup, options);
    // Just the start of the report is matched; what follows the dash is left open.
    EXPECT_NE(r.console.find("Exit: " + cp852ToUtf8(cp852("Błąd pamięci XMS - "))), std::string::npos) << r.console;
}

}  // namespace
}  // namespace kalmir
