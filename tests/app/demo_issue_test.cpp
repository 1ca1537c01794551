// The demo issue (scripts/build-issue into BUILD/issue), walked through as a reader would:
// the title fades, the main screen, every section's pop-up, an article paged by keys and
// buttons, KONIEC. Skipped when the demo issue has not been built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/startup.h"
#include "graphics/buttons.h"
#include "graphics/palette.h"
#include "magazine/article.h"
#include "magazine/menu.h"
#include "magazine/ui.h"
#include "tests/app/reader_run.h"
#include "tests/runtime/demo_issue.h"

namespace kalmir {
namespace {

using namespace testing_support;

// The build folder comes in as a compile-time macro, so the tests find the demo issue whatever
// folder they are started from.
const std::filesystem::path kDemo = std::filesystem::path(KALMIR_BINARY_DIR) / "issue";

class DemoIssue : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        KALMIR_NEED_DEMO_ISSUE(std::filesystem::exists(kDemo / "KALMIR#1.SPP"), kDemo);
        // A copy: the reader writes its settings file where it runs.
        dir = freshDirectory("demo");
        for (const char* name : {"KALMIR#1.SPP", "KALMIR#1.MUS"}) {
            if (std::filesystem::exists(kDemo / name)) std::filesystem::copy_file(kDemo / name, dir / name);
        }
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    RunResult run(const std::string& script) { return runIn(dir, script); }
};

// Over the window's frame, away from every control.
const std::string kAway = at(600, 60);
// On the bar's first entry.
const std::string kOnSection1 = at(kBarStartX + 10, kBarY + 12);
const std::string kStart = "wait 200\nmove " + kAway + "\nwait 2\n";

// The pop-up's top row depends on how many items it holds, so tests compute it from the section's
// own caption count.
int popupTop(int items) { return popupGeometry(static_cast<std::uint16_t>(items)).y; }

TEST_F(DemoIssue, TheTitlePictureFadesInFromWhite) {
    // Closed in the middle of the first fade: the title picture is drawn and its colours are
    // on their way from white.
    const RunResult r = run("wait 20\n");
    ASSERT_EQ(r.status, 0) << r.console;
    const auto dac = platform::dac();
    const Palette& title = startupState.titlePicture.palette;
    int between = 0;
    for (std::size_t i = 0; i < kPaletteBytes; ++i) {
        // Counts channels strictly between their final value and full white, 63. A fade not yet
        // begun leaves them at 63 and a finished one at title[i]; neither counts. Channels of 60
        // or more have too little room to show a step.
        if (title[i] < 60 && dac[i] > title[i] && dac[i] < 63) ++between;
    }
    EXPECT_GT(between, 100);
    EXPECT_NE(screenAt(320, 240), 0);
}

TEST_F(DemoIssue, MainScreenAfterStartUp) {
    const RunResult r = run(kStart);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.console, "Moment...\n\nDone.\n");
    EXPECT_EQ(menuState.issueNumber, 1);
    int sections = 0;
    // Entries are numbered from 1, and one with an empty title is an unused place in the menu.
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        const MenuEntry& e = menuState.menuEntries[static_cast<std::size_t>(i)];
        if (e.title.empty()) continue;
        ++sections;
        EXPECT_TRUE(screenShows(e.x, e.y, e.normalImage)) << e.title;
    }
    EXPECT_GE(sections, 2);
    for (int i = 1; i <= kButtonCount; ++i) {
        const Button& b = startupState.buttons[static_cast<std::size_t>(i)];
        EXPECT_TRUE(screenShows(b.x, b.y, b.images[0])) << "button " << i;
    }
    EXPECT_EQ(articleState.topLine, 1);
    EXPECT_GT(articleState.lineCount, 0);
    // A page is 17 lines, and the article's line count is a whole number of pages.
    EXPECT_EQ(articleState.lineCount % 17, 0);
    // The last fade ends on the screen palette.
    const auto dac = platform::dac();
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(dac[interfaceState.titleColour * 3 + c], screenPalette[interfaceState.titleColour * 3 + c], 1);
}

TEST_F(DemoIssue, EverySectionOpensItsPopup) {
    run(kStart);
    std::vector<MenuEntry> sections;
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        // The entries are copied out because the runs below work on the same menuState.
        if (!menuState.menuEntries[static_cast<std::size_t>(i)].title.empty()) sections.push_back(menuState.menuEntries[static_cast<std::size_t>(i)]);
    }
    for (const MenuEntry& e : sections) {
        const int x = e.x + 10, y = e.y + 10;
        // Each section gets a full run from start-up that ends with its pop-up still open, so no
        // earlier pop-up can affect the pixels checked.
        const RunResult r = run(kStart + "move " + std::to_string(x) + " " + std::to_string(y) + "\nwait 2\nclick " +
                                std::to_string(x) + " " + std::to_string(y) + "\nwait 10\n");
        ASSERT_EQ(r.status, 0);
        const int items = e.captions ? e.captions->count() : 0;
        ASSERT_GT(items, 0) << e.title;
        const int top = popupTop(items);
        // The frame is light along its top edge and dark along its right edge, so one sample of
        // each shows that the pop-up stands at the computed height.
        EXPECT_EQ(screenAt(300, top), textureSample(lightTexture, 300, static_cast<std::uint32_t>(top))) << e.title;
        EXPECT_EQ(screenAt(519, top + 20), textureSample(darkTexture, 519, static_cast<std::uint32_t>(top + 20))) << e.title;
        EXPECT_TRUE(screenShows(e.x, e.y, e.pressedImage)) << e.title;
    }
}

TEST_F(DemoIssue, AnArticlePagesByKeysAndButtons) {
    // The second item of the first section, then End, Home, next page button, first page button.
    run(kStart);
    ASSERT_TRUE(menuState.menuEntries[1].captions);
    // One item pitch below the first row gives the second item; the extra 4 puts the pointer
    // inside its row.
    const std::string item = at(kPopupX + 180, popupTop(menuState.menuEntries[1].captions->count()) +
                                                   kPopupFirstItemRow + kPopupItemPitch + 4);
    const std::string open = kStart + "move " + kOnSection1 + "\nwait 2\nclick " + kOnSection1 + "\nwait 10\nmove " + item +
                             "\nwait 5\nclick " + item + "\nwait 10\nmove " + kAway + "\nwait 5\n";
    const RunResult opened = run(open);
    ASSERT_EQ(opened.status, 0);
    const std::int16_t lines = articleState.lineCount;
    ASSERT_GE(lines, 34) << "the article should have at least two pages";
    EXPECT_EQ(articleState.topLine, 1);
    const auto key = [](const char* scan) { return std::string("key down ") + scan + "\nwait 1\nkey up " + scan + "\nwait 5\n"; };
    const auto press = [](int button) {
        return "move " + onButton(button) + "\npress left\nwait 1\nrelease left\nwait 5\nmove " + kAway + "\nwait 3\n";
    };
    struct Case {
        std::string actions;
        std::int16_t topLine;
    };
    for (const Case& c : {Case{key("4F"), static_cast<std::int16_t>(lines - 16)}, Case{key("51"), 18},
                          Case{key("4F") + key("47"), 1}, Case{press(5), 18}, Case{press(6) + press(3), 1}}) {
        const RunResult r = run(open + c.actions);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(articleState.topLine, c.topLine) << c.actions;
        EXPECT_EQ(articleState.shownTopLine, c.topLine) << c.actions;
    }
}

TEST_F(DemoIssue, KoniecEndsWithStatusZero) {
    const RunResult r = run(kStart + "move " + onButton(1) + "\nwait 2\nclick " + onButton(1) + "\nwait 3000\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "Moment...\n\nDone.\n");
    // The script would wait far longer than this, so a low frame count shows that the button ended
    // the program, not the end of the script.
    EXPECT_LT(headless::frameCount(), 600u);
    // SetUp doesn't copy this file, so finding it proves that the run wrote it.
    EXPECT_TRUE(std::filesystem::exists(dir / "KALMIR#1.CFG"));
}

// The same walk as scripts/make-screenshots, by the program itself.
TEST_F(DemoIssue, HeadlessProgramRun) {
    const char* bin = std::getenv("KALMIR_BIN");
    if (bin == nullptr) GTEST_SKIP() << "KALMIR_BIN is not set";
    const std::filesystem::path reader = std::filesystem::path(bin) / "kalmir-headless";
    // The stream is a temporary, closed at the end of this statement, so the script is completely
    // on disk before the program starts.
    std::ofstream(dir / "walk.script") << kStart << "shot main.png\nmove " << kOnSection1 << "\nwait 2\nclick " << kOnSection1
                                       << "\nwait 10\nshot popup.png\nclick " << kAway << "\nwait 10\nmove " << onButton(1)
                                       << "\nwait 2\nclick " << onButton(1) << "\nwait 100\n";
    // Changing folder first makes the script, the pictures and out.txt all land in `dir`. Error
    // output is merged in, so any unexpected message breaks the text comparison below.
    const std::string command = "cd '" + dir.string() + "' && '" + reader.string() +
                                "' --script walk.script --shots . --time '2026-05-05 14:07:09' > out.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream out(dir / "out.txt");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Moment...\n\nDone.\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "main.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "popup.png"));
}

}  // namespace
}  // namespace kalmir
