// Start-up on small fixture issues: the main screen it leaves, and the reports of its failures.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "graphics/palette.h"
#include "magazine/article.h"
#include "magazine/menu.h"
#include "magazine/ui.h"
#include "runtime/codepage.h"
#include "tests/app/reader_run.h"

namespace kalmir {
namespace {

using namespace testing_support;

// Start-up with its three fades takes about 125 frames; the scripts wait past it.
constexpr const char* kAfterStartup = "wait 200\n";

TEST(Startup, MainScreenLayout) {
    const RunResult r = runIssue(fixture::defaultIssue(), "layout", std::string("move 600 20\n") + kAfterStartup);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, "Moment...\n\nDone.\n");
    // The seven buttons, raised, at their places.
    const StartupState& s = startupState;
    const int places[8][2] = {{0, 0}, {6, 15}, {6, 45}, {110, 455}, {134, 455}, {158, 455}, {182, 455}, {6, 75}};
    for (int i = 1; i <= kButtonCount; ++i) {
        const Button& b = s.buttons[static_cast<std::size_t>(i)];
        EXPECT_EQ(b.x, places[i][0]);
        EXPECT_EQ(b.y, places[i][1]);
        EXPECT_TRUE(screenShows(b.x, b.y, b.images[0])) << "button " << i;
    }
    EXPECT_EQ(s.buttons[5].icon, &s.scrollIcons[3]);
    EXPECT_EQ(s.buttons[6].icon, &s.scrollIcons[2]);
    // The menu bar: "Teksty" (6 characters, 70 pixels) at 6, "Puste" (5, 60) at 80.
    EXPECT_EQ(menuState.menuEntries[1].x, 6);
    EXPECT_EQ(menuState.menuEntries[2].x, 80);
    EXPECT_EQ(menuState.menuEntries[2].normalImage.width, 60);
    EXPECT_TRUE(screenShows(80, 113, menuState.menuEntries[2].normalImage));
    // The logo: six pieces of widths 20..25 from x = 120, then 40 pixels on, the digits 0, 0, 7.
    EXPECT_TRUE(screenShows(120, 3, s.logoSprites[0]));
    EXPECT_TRUE(screenShows(120 + 20 + 21 + 22 + 23 + 24, 3, s.logoSprites[5]));
    const int digitsX = 120 + 135 + 40;
    EXPECT_TRUE(screenShows(digitsX, 3, s.logoSprites[6]));
    EXPECT_TRUE(screenShows(digitsX + 12, 3, s.logoSprites[6]));
    EXPECT_TRUE(screenShows(digitsX + 24, 3, s.logoSprites[13]));
    // The introduction from its first line, the counter, the blank title, the clock.
    EXPECT_EQ(decodeText(12, 175, 6, 10, 8), "Witamy");
    EXPECT_EQ(decodeText(12, 175 + 16, 9, 10, 8), "w numerze");
    EXPECT_EQ(decodeText(9, 465, 9, lcdColour), "0001/0001");
    EXPECT_EQ(decodeText(366, 465, 27, lcdColour), std::string(9, ' ') + " 5 MAJ 2026 14:07:");
    EXPECT_EQ(decodeText(229, 465, 4, lcdColour), "brak");
    // The last fade ends on the screen palette: colour 2 white, the title colour shown.
    const auto dac = platform::dac();
    EXPECT_EQ(dac[6], 63);
    EXPECT_NEAR(dac[titleColour * 3u + 1], 63, 1);
}

TEST(Startup, IssueNumberDigits) {
    EXPECT_EQ(logoDigits(7), "007");
    EXPECT_EQ(logoDigits(123), "123");
    EXPECT_EQ(logoDigits(4567), "456");
}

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
             p[31] = 0xFF;  // height 65,535: far more than the pool holds
             p[32] = 0xFF;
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
    const RunResult none = runIn(dir, kAfterStartup);
    EXPECT_EQ(none.console, "\nExit: Brak pliku.\nFile name: KALMIR#1.SPP\nDone.\n");
    fixture::Bytes image = fixture::defaultIssue().archiveBytes();
    image[0] = 'X';
    std::ofstream(dir / "KALMIR#1.SPP", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const RunResult bad = runIn(dir, kAfterStartup);
    EXPECT_EQ(bad.console, "\nExit: " + cp852ToUtf8(cp852("Zły format pliku.")) + "\nFile name: KALMIR#1.SPP\nDone.\n");
    std::filesystem::remove_all(dir);
}

TEST(Startup, TooLittleExtendedMemory) {
    headless::Options options;
    options.xms = 300 * 1024;  // the three blocks of step 2 need 546 KB
    const RunResult r = runIssue(fixture::defaultIssue(), "xms", kAfterStartup, options);
    EXPECT_NE(r.console.find("Exit: " + cp852ToUtf8(cp852("Błąd pamięci XMS - "))), std::string::npos) << r.console;
}

}  // namespace
}  // namespace kalmir
