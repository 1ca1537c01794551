#pragma once
// The music screens on the headless machine: fonts whose glyph k is the bit pattern k in
// every row (so a character on the screen reads back as its code), plain-coloured textures,
// a shown cursor fed by a script, and snapshots of the screen taken while a modal loop runs:
// a move of the pointer to the snapshot corner copies the framebuffer.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/mouse.h"
#include "magazine/chooser.h"
#include "magazine/device_menu.h"
#include "magazine/ui.h"
#include "music/player.h"
#include "music/sound_output.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "storage/xms.h"
#include "tests/platform/screen_reading.h"

namespace kalmir::test {

inline constexpr std::uint8_t kDialogColour = 5;
inline constexpr std::uint8_t kListColour = 6;
inline constexpr std::uint8_t kLcdColour = 7;
inline constexpr std::uint8_t kLightShade = 10;
inline constexpr std::uint8_t kFaceShade = 11;
inline constexpr std::uint8_t kDarkShade = 12;
inline constexpr std::uint8_t kBackground = 99;
inline constexpr int kSnapshotX = 620;
inline constexpr int kSnapshotY = 8;

// A point of a script: "x y".
inline std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
// The move that takes a snapshot, and a wait after it.
inline const std::string kSnapshotMove = "move " + at(kSnapshotX, kSnapshotY) + "\nwait 3\n";

inline std::vector<std::vector<std::uint8_t>> snapshots;
inline std::vector<ListDialogState> dialogSnapshots;

inline void snapshotHandler(int x, int y, std::uint16_t buttons) {
    onMouseMoved(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), buttons);
    if (x == kSnapshotX && y == kSnapshotY) {
        const auto fb = platform::framebuffer();
        snapshots.emplace_back(fb.begin(), fb.end());
        ListDialogState d;
        d.top = listDialogState.top;
        d.selectedRow = listDialogState.selectedRow;
        d.width = listDialogState.width;
        d.height = listDialogState.height;
        d.visibleRows = listDialogState.visibleRows;
        d.maxChars = listDialogState.maxChars;
        dialogSnapshots.push_back(d);
    }
}

using testing_support::codeFont;

inline Bitmap plain(std::uint8_t colour) { return Bitmap{8, 8, std::vector<std::uint8_t>(64, colour)}; }

// The character codes of `count` cells from (x, y) on screen `screen`, read as pixels of `colour`.
inline std::string readText(const std::vector<std::uint8_t>& screen, int x, int y, std::size_t count,
                            std::uint8_t colour) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned bits = 0;
        for (int m = 0; m < 8; ++m) {
            const std::size_t at = static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x + 9 * static_cast<int>(i) + m);
            if (screen[at] == colour) bits |= 0x80u >> m;
        }
        out.push_back(static_cast<char>(bits));
    }
    return out;
}

inline std::vector<std::uint8_t> screenNow() {
    const auto fb = platform::framebuffer();
    return {fb.begin(), fb.end()};
}

class MusicScreen : public ::testing::Test {
protected:
    std::filesystem::path previous;
    std::filesystem::path dir;

    void SetUp() override {
        ASSERT_TRUE(platform::headless::reset(platform::headless::Options{}));
        resetExit();
        resetXms();
        resetDisplay();
        resetCursor();
        resetInterface();
        resetButtons();
        interfaceState.mainFont = codeFont(16);
        interfaceState.listFont = codeFont(16);
        interfaceState.lcdFont = codeFont(16);
        interfaceState.dialogColour = kDialogColour;
        interfaceState.listColour = kListColour;
        interfaceState.lcdColour = kLcdColour;
        buttonState.buttonTextures = {plain(kLightShade), plain(kFaceShade), plain(kDarkShade)};
        buttonState.captionFont = codeFont(16);
        resetPlayer();
        resetSoundOutput();
        resetSoundSettings();
        snapshots.clear();
        dialogSnapshots.clear();
        auto fb = platform::framebuffer();
        std::fill(fb.begin(), fb.end(), kBackground);
        mouseInit(628, 475);
        setCursorShape(&builtInCursor());
        platform::setPointerHandler(snapshotHandler);
        showCursor();

        previous = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() /
              ("kalmir-music-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }

    void TearDown() override {
        stopSound();
        mouseDone();
        resetCursor();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }

    static void script(const std::string& text) {
        std::string error;
        ASSERT_TRUE(platform::headless::loadScriptText(text + "\nwait 100000\n", &error)) << error;
    }

    static void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<std::uint8_t> readFileBytes(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

}  // namespace kalmir::test
