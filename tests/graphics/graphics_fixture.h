/*
 * Gives each graphics test a newly initialised headless machine and the helpers to set up and read
 * its screen. SetUp resets the backend before the services that run on it, and TearDown resets
 * cursor and display and removes the handlers. Derived fixtures have to call this SetUp before
 * their own steps.
 */
#pragma once
// A fresh machine for every graphics test: headless backend, exit service, XMS, graphics.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/graphics.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"

namespace kalmir::testing {

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::reset(platform::headless::Options{});
        platform::setCloseHandler([] {});
        exitInit();
        xmsInit();
        graphicsInit();
        resetButtons();
        resetArchive();
    }
    void TearDown() override {
        resetCursor();
        resetDisplay();
        // Cleared so that no handler of a finished test is called during the next one.
        platform::setKeyHandler(nullptr);
        platform::setCloseHandler(nullptr);
    }

    // Returns a reference into the framebuffer, so tests can also plant pixels. Rows from 480 on
    // address the spare rows; coordinates are not checked.
    static std::uint8_t& pixel(int x, int y) {
        return platform::framebuffer()[static_cast<std::size_t>(y) * platform::kScreenWidth + static_cast<std::size_t>(x)];
    }
    static void fillScreen(std::uint8_t v) {
        auto fb = platform::framebuffer();
        std::fill(fb.begin(), fb.end(), v);
    }
    // A bitmap whose pixel (x, y) is f(x, y).
    template <typename F>
    static Bitmap patterned(std::uint16_t w, std::uint16_t h, F f) {
        Bitmap b = makeBitmap(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.pixels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = f(x, y);
        return b;
    }
    // Moves the platform's pointer (the script delivers it at the next poll).
    static void movePointer(int x, int y) {
        platform::headless::ScriptCommand move;
        move.kind = platform::headless::CommandKind::Move;
        move.x = x;
        move.y = y;
        platform::headless::loadScript({move});
        // The poll runs the script at once, so the report has been delivered, or dropped, when
        // this returns.
        platform::pollEvents();
    }
};

}  // namespace kalmir::testing
