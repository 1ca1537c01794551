// The SDL reader as a desktop program, without a window: its command line, the settings file
// it remembers the window in, the names of its screenshots and the Fit layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sdl/desktop.h"
#include "platform/sdl/translate.h"
#include "tests/platform/sdl/private_folders.h"
#include "tests/platform/sdl/sharp_sampling.h"

namespace kalmir::platform::sdl {
namespace {

using test::blendPixels;
using test::SharpSample;
using test::sharpSampleOf;

InitResult parse(std::vector<std::string> args, CommandLine& line) {
    args.insert(args.begin(), "kalmir");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(args.size()), argv.data(), line);
}

TEST(SdlCommandLineTest, OptionsAndTheIssueAreRead) {
    CommandLine line;
    ASSERT_EQ(parse({}, line), InitResult::Run);
    EXPECT_FALSE(line.fullscreen);
    EXPECT_FALSE(line.scale);
    EXPECT_EQ(line.issue, "");

    line = {};
    ASSERT_EQ(parse({"--fullscreen", "--scale", "fit", "issue.zip"}, line), InitResult::Run);
    EXPECT_EQ(line.fullscreen, true);
    EXPECT_EQ(line.scale, ScaleMode::Fit);
    EXPECT_EQ(line.issue, "issue.zip");

    line = {};
    ASSERT_EQ(parse({"--window", "--scale=integer"}, line), InitResult::Run);
    EXPECT_EQ(line.fullscreen, false);
    EXPECT_EQ(line.scale, ScaleMode::Integer);
}

TEST(SdlCommandLineTest, WrongOptionsAreRefused) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--scale", "huge"}, {"--fullscreen", "--window"}, {"--frobnicate"}, {"a", "b"}, {"--scale"}}) {
        CommandLine line;
        EXPECT_EQ(parse(args, line), InitResult::Wrong) << args[0];
    }
    CommandLine line;
    EXPECT_EQ(parse({"--version"}, line), InitResult::Done);
    EXPECT_EQ(parse({"--help"}, line), InitResult::Done);
}

// The negative x must survive the round trip. Fit differs from the default scale, so it can only
// have come from the text.
TEST(SdlSettingsTest, WrittenSettingsReadBackTheSame) {
    WindowSettings written;
    written.width = 1000;
    written.height = 700;
    written.x = -20;
    written.y = 35;
    written.fullscreen = true;
    written.scale = ScaleMode::Fit;
    WindowSettings read;
    std::string warning;
    readSettings(settingsText(written), "kalmir.toml", read, warning);
    EXPECT_EQ(warning, "");
    EXPECT_EQ(read.width, 1000);
    EXPECT_EQ(read.height, 700);
    EXPECT_EQ(read.x, -20);
    EXPECT_EQ(read.y, 35);
    EXPECT_TRUE(read.fullscreen);
    EXPECT_EQ(read.scale, ScaleMode::Fit);
}

TEST(SdlSettingsTest, DamagedOrWrongValuesAreIgnoredWithAWarning) {
    struct Case {
        const char* text;
        const char* warning;  // the start of the warning
        int width;            // what the width is afterwards (from 800)
    };
    const Case cases[] = {
        {"[window]\nwidth = 1024\n", "", 1024},
        {"[window]\nwidth = 1024\nheight = = 3\n", "kalmir.toml line 3: ", 800},
        {"[window\n", "kalmir.toml line 1: ", 800},
        {"[window]\nwidth = \"wide\"\n", "kalmir.toml: window.width is not usable", 800},
        {"[window]\nwidth = 100\n", "kalmir.toml: window.width is not usable", 800},  // below the screen
        {"[window]\nscale = \"smooth\"\nwidth = 900\n", "kalmir.toml: window.scale is not usable", 900},
        {"[window]\nfullscreen = 1\n", "kalmir.toml: window.fullscreen is not usable", 800},
        {"", "", 800},
    };
    for (const Case& c : cases) {
        WindowSettings settings;
        // Starting from 800 makes an ignored width visible as an unchanged one.
        settings.width = 800;
        std::string warning;
        readSettings(c.text, "kalmir.toml", settings, warning);
        EXPECT_EQ(warning.substr(0, std::string(c.warning).size()), c.warning) << c.text << " gave " << warning;
        // An empty expected start matches any warning, so these cases need their own check that
        // there was none.
        if (*c.warning == 0) {
            EXPECT_EQ(warning, "") << c.text;
        }
        EXPECT_EQ(settings.width, c.width) << c.text;
        EXPECT_EQ(settings.scale, ScaleMode::Integer) << c.text;
    }
}

TEST(SdlSettingsTest, TheFileLivesInTheUsersConfigFolder) {
    // The two XDG variables can be read without a null check because private_folders.h sets them
    // before main. HOME has no such guarantee.
    const std::string config = std::getenv("XDG_CONFIG_HOME"), pictures = std::getenv("XDG_PICTURES_DIR");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Puts the variables back when the test leaves its scope, since later tests in this process
    // read them too.
    struct Restore {
        std::string config, pictures, home;
        ~Restore() {
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
            ::setenv("HOME", home.c_str(), 1);
        }
    } restore{config, pictures, home};
    ::setenv("XDG_CONFIG_HOME", "/tmp/config-here", 1);
    EXPECT_EQ(settingsPath(), "/tmp/config-here/kalmir/kalmir.toml");
    ::setenv("XDG_CONFIG_HOME", "relative/is/invalid", 1);
    ::setenv("HOME", "/home/reader", 1);
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
    EXPECT_EQ(settingsPath(), "/home/reader/.config/kalmir/kalmir.toml");
    ::setenv("XDG_PICTURES_DIR", "/tmp/pictures", 1);
    EXPECT_EQ(screenshotFolder(), "/tmp/pictures/kalmir");
}

TEST(SdlScreenshotTest, NamesCarryTheTimeAndACounter) {
    // Single digits are padded to two places, and the last field, 6, does not appear in the name.
    // Counter 1 adds no suffix; higher ones are written unpadded.
    const LocalTime t{2026, 3, 7, 9, 5, 1, 6};
    EXPECT_EQ(screenshotName(t, 1), "kalmir-20260307-090501.png");
    EXPECT_EQ(screenshotName(t, 2), "kalmir-20260307-090501-2.png");
    EXPECT_EQ(screenshotName(t, 13), "kalmir-20260307-090501-13.png");
}

TEST(SdlLayoutTest, FitFillsTheWindowAt4To3AndPrescalesByTheNextWholeNumber) {
    struct Case {
        int w, h;
        Viewport v;
        int prescale;
    };
    const Case cases[] = {
        {900, 700, {0, 12, 900, 675}, 2},   {640, 480, {0, 0, 640, 480}, 1},      {1920, 1080, {240, 0, 1440, 1080}, 3},
        {1280, 960, {0, 0, 1280, 960}, 2},  {700, 1000, {0, 237, 700, 525}, 2},   {1400, 1000, {33, 0, 1333, 1000}, 3},
        // Smaller than the screen: scale 1, cropped, as in whole-number mode.
        {300, 200, {-170, -140, 640, 480}, 1}, {800, 400, {80, -40, 640, 480}, 1},
    };
    for (const Case& c : cases) {
        const Viewport v = layoutViewport(c.w, c.h, ScaleMode::Fit);
        EXPECT_EQ(v.x, c.v.x) << c.w << "x" << c.h;
        EXPECT_EQ(v.y, c.v.y) << c.w << "x" << c.h;
        EXPECT_EQ(v.width, c.v.width) << c.w << "x" << c.h;
        EXPECT_EQ(v.height, c.v.height) << c.w << "x" << c.h;
        EXPECT_EQ(fitPrescale(v), c.prescale) << c.w << "x" << c.h;
        const Viewport whole = layoutViewport(c.w, c.h, ScaleMode::Integer);
        const Viewport fitted = fitViewport(c.w, c.h);
        EXPECT_EQ(whole.width, fitted.width);
        EXPECT_EQ(whole.x, fitted.x);
    }
}

// Sampling the screen enlarged twice, linearly, onto 900 columns: an output column shows one
// screen pixel, or blends two that meet, never more than half a pixel from where it lies.
TEST(SdlLayoutTest, SmoothStepBlendsOnlyAtTheEdgesOfScreenPixels) {
    // Enlarged twice, each screen pixel covers two columns, so about half the gaps between
    // neighbouring columns join equal colours. Some 450 of the 900 samples should therefore blend.
    int blended = 0;
    for (int x = 0; x < 900; ++x) {
        const SharpSample sample = sharpSampleOf(x, 900, 640, 2);
        ASSERT_GE(sample.first, 0);
        // The pixel after first is needed only when weight is not 0, so first may be 639 as long
        // as nothing is blended in.
        ASSERT_LT(sample.first + (sample.weight ? 1 : 0), 640) << x;
        ASSERT_LE(sample.weight, 256);
        // Never more than half a screen pixel away from the nearest one.
        const double centre = (x + 0.5) * 640 / 900 - 0.5;
        // The weight is the second pixel's share in 256ths, which makes first + weight / 256 the
        // sampled position. For x = 0 the centre is about -0.14, within half a pixel of pixel 0.
        ASSERT_LE(std::abs(sample.first + sample.weight / 256.0 - centre), 0.5) << x;
        if (sample.weight) ++blended;
    }
    // Linear sampling of pixels of their own size would blend nearly every column; the whole-number
    // enlargement first keeps about half of them a single screen pixel.
    EXPECT_GT(blended, 900 * 3 / 10);
    EXPECT_LT(blended, 900 * 6 / 10);
    EXPECT_EQ(sharpSampleOf(0, 900, 640, 2).first, 0);
    EXPECT_EQ(sharpSampleOf(899, 900, 640, 2).first, 639);
    // A whole multiple needs no blend at all.
    for (int x = 0; x < 1280; ++x) ASSERT_EQ(sharpSampleOf(x, 1280, 640, 2).weight, 0) << x;

    // Weights 0 and 256 return one input exactly. All four bytes are blended alike and rounded
    // down: half of 0xFF is 127.5 and gives 0x7F, and a quarter of the way from 0x10 to 0x50 is
    // 0x20.
    EXPECT_EQ(blendPixels(0x00FF8000u, 0x000080FFu, 0), 0x00FF8000u);
    EXPECT_EQ(blendPixels(0x00FF8000u, 0x000080FFu, 256), 0x000080FFu);
    EXPECT_EQ(blendPixels(0xFFFFFFFFu, 0x00000000u, 128), 0x7F7F7F7Fu);
    EXPECT_EQ(blendPixels(0x10203040u, 0x50607080u, 64), 0x20304050u);
}

// A remembered place is kept when it lies on a display, else moved (and shrunk) onto the one it
// overlaps most, or the nearest.
TEST(SdlPlacementTest, APlaceOffTheDisplaysIsMovedOntoTheNearest) {
    const DesktopRect displays[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        DesktopRect wanted, placed;
    };
    const Case cases[] = {
        {{100, 80, 640, 480}, {100, 80, 640, 480}},            // on the first
        {{2000, 100, 800, 600}, {2000, 100, 800, 600}},        // on the second
        {{1800, 100, 640, 480}, {1920, 100, 640, 480}},        // across both: onto the one it overlaps most
        {{5000, 5000, 640, 480}, {2560, 544, 640, 480}},       // off every one: the nearest, its corner
        {{-3000, -20, 900, 700}, {0, 0, 900, 700}},
        {{0, 0, 4000, 3000}, {0, 0, 1920, 1080}},              // too large: no larger than the display
    };
    for (const Case& c : cases) {
        const DesktopRect p = placeOnDisplays(c.wanted, displays);
        EXPECT_EQ(p.x, c.placed.x) << c.wanted.x << "," << c.wanted.y;
        EXPECT_EQ(p.y, c.placed.y) << c.wanted.x << "," << c.wanted.y;
        EXPECT_EQ(p.width, c.placed.width) << c.wanted.x << "," << c.wanted.y;
        EXPECT_EQ(p.height, c.placed.height) << c.wanted.x << "," << c.wanted.y;
    }
    // A display smaller than the screen: the window stays 640 x 480.
    const DesktopRect small[] = {{0, 0, 600, 400}};
    const DesktopRect p = placeOnDisplays({50, 50, 800, 600}, small);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
}

// One-run options are not written back; Alt+Enter during the run is.
TEST(SdlPlacementTest, OneRunOptionsKeepTheFilesValues) {
    WindowSettings file;
    file.scale = ScaleMode::Fit;
    file.fullscreen = false;
    WindowSettings now = file;
    now.scale = ScaleMode::Integer;
    now.fullscreen = true;
    now.width = 800;
    CommandLine line;
    line.scale = ScaleMode::Integer;
    line.fullscreen = true;
    const WindowSettings saved = settingsToSave(file, now, line, false);
    EXPECT_EQ(saved.scale, ScaleMode::Fit);
    EXPECT_FALSE(saved.fullscreen);
    EXPECT_EQ(saved.width, 800);
    EXPECT_TRUE(settingsToSave(file, now, line, true).fullscreen);
    EXPECT_EQ(settingsToSave(file, now, CommandLine{}, false).scale, ScaleMode::Integer);
}

// The failure box holds what the run wrote before its report too: the reason of a refusal.
TEST(SdlFailureBoxTest, HoldsEveryLineOfTheRunNotOnlyTheReport) {
    const std::string report = "\nDone.\n";
    EXPECT_EQ(failureBoxText("two.zip: 2 issues inside; open one of them: two.zip/a two.zip/b\n" + report, report),
              "two.zip: 2 issues inside; open one of them: two.zip/a two.zip/b\n\nDone.\n");
    EXPECT_EQ(failureBoxText("Moment...\n\nExit: Brak pliku.\nFile name: X\nDone.\n", "\nExit: Brak pliku.\nFile name: X\nDone.\n"),
              "Moment...\n\nExit: Brak pliku.\nFile name: X\nDone.\n");
    EXPECT_EQ(failureBoxText("", report), "Done.\n");
}

}  // namespace
}  // namespace kalmir::platform::sdl
