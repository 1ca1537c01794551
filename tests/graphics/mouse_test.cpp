/*
 * Drives the mouse cursor through scripted pointer moves and direct calls of onMouseMoved, then
 * checks the reported position, cursorState and the pixels on the screen. A report takes effect
 * only after mouseInit and showCursor, and only while neither a screen transfer nor another report
 * is being handled. An accepted report restores the screen under the old cursor, saves the new
 * place and draws the arrow there.
 */
#include <gtest/gtest.h>

#include "graphics_fixture.h"

namespace kalmir::testing {
namespace {

using MouseTest = GraphicsTest;

TEST_F(MouseTest, BuiltInArrowRows) {
    const Bitmap& a = builtInCursor();
    ASSERT_EQ(a.width, 12);
    ASSERT_EQ(a.height, 20);
    auto row = [&](int r) {
        std::string s;
        // The pixel value is the index into the string: 0 is transparent, 1 gives B and 2 gives W.
        for (int c = 0; c < 12; ++c) s += ".BW"[a.pixels[static_cast<std::size_t>(r) * 12 + static_cast<std::size_t>(c)]];
        return s;
    };
    EXPECT_EQ(row(0), "BB..........");
    EXPECT_EQ(row(10), "BWWWWWWBBBBB");
    EXPECT_EQ(row(13), "BWB..BWWB...");
    EXPECT_EQ(row(19), "........BBB.");
    EXPECT_EQ(cursorState.saveUnder.pixels.size(), 240u);   // graphicsInit set the shape
}

TEST_F(MouseTest, InitialiseOnceHookAndUnhook) {
    EXPECT_EQ(mouseInit(628, 475), MouseResult::Ready);
    EXPECT_EQ(mouseInit(628, 475), MouseResult::AlreadyInitialised);
    showCursor();
    movePointer(200, 150);
    EXPECT_EQ(mouseX(), 200);
    EXPECT_EQ(mouseY(), 150);
    mouseDone();
    EXPECT_FALSE(cursorState.installed);
    movePointer(300, 160);   // no longer hooked
    EXPECT_EQ(mouseX(), 200);
    // After mouseDone the mouse can be initialised again and answers Ready, not
    // AlreadyInitialised.
    EXPECT_EQ(mouseInit(628, 475), MouseResult::Ready);
}

TEST_F(MouseTest, ReportsAreKeptWithinTheRanges) {
    ASSERT_EQ(mouseInit(628, 475), MouseResult::Ready);
    showCursor();
    struct Case {
        int x, y;
        std::uint16_t wantX, wantY;
    };
    // With these arguments x is kept in 1..628 and y in 1..470. At x = 628 the arrow's 12 columns
    // end exactly at column 639.
    const Case cases[] = {{639, 479, 628, 470}, {0, 0, 1, 1}, {628, 470, 628, 470}, {320, 471, 320, 470}};
    for (const auto& c : cases) {
        movePointer(c.x, c.y);
        EXPECT_EQ(mouseX(), c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(mouseY(), c.wantY) << c.x << "," << c.y;
    }
}

TEST_F(MouseTest, CursorAtTheFarCornerShowsItsWidthAndReachesIntoTheSpareRows) {
    fillScreen(0);
    ASSERT_EQ(mouseInit(628, 475), MouseResult::Ready);
    showCursor();
    movePointer(639, 479);
    ASSERT_EQ(mouseX(), 628);
    EXPECT_EQ(pixel(628, 470), 1);
    EXPECT_EQ(pixel(628 + 10, 470 + 9), 1);      // row 9 ends in B at column 10
    EXPECT_EQ(pixel(628 + 11, 470 + 10), 1);     // row 10 reaches column 639
    EXPECT_EQ(pixel(628 + 9, 470 + 19), 1);      // the last row lies in spare row 489
}

TEST_F(MouseTest, MovementRestoresTheOldPlaceAndDrawsTheNew) {
    fillScreen(3);
    ASSERT_EQ(mouseInit(628, 475), MouseResult::Ready);
    movePointer(50, 60);
    showCursor();
    EXPECT_EQ(pixel(50, 60), 1);
    onMouseMoved(300, 200, 0);
    for (int y = 60; y < 80; ++y)
        for (int x = 50; x < 62; ++x) ASSERT_EQ(pixel(x, y), 3);
    EXPECT_EQ(pixel(300, 200), 1);
    EXPECT_EQ(cursorState.savedX, 300);
    // Right and bottom are the position plus the arrow's size, 300 + 12 and 200 + 20, so they lie
    // one past its last column and row.
    EXPECT_EQ(cursorState.right, 312);
    EXPECT_EQ(cursorState.bottom, 220);
}

TEST_F(MouseTest, ReportsAtABadTimeAreDroppedWhole) {
    ASSERT_EQ(mouseInit(628, 475), MouseResult::Ready);
    onMouseMoved(10, 10, 1);   // not shown yet
    EXPECT_EQ(mouseX(), 0);
    EXPECT_EQ(cursorState.buttons, 0);
    movePointer(40, 40);
    showCursor();
    displayState.drawGuard = kGuardBusy;   // a screen transfer is running
    // Called directly, so the guard alone decides. Position and buttons are both dropped, and
    // nothing is queued for later.
    onMouseMoved(80, 80, 1);
    EXPECT_EQ(mouseX(), 40);
    EXPECT_EQ(cursorState.buttons, 0);
    displayState.drawGuard = kGuardIdle;
    cursorState.handlerBusy = 1;
    onMouseMoved(80, 80, 1);
    EXPECT_EQ(mouseX(), 40);
    cursorState.handlerBusy = 0;
    onMouseMoved(80, 80, 1);   // the next report brings everything up to date
    EXPECT_EQ(mouseX(), 80);
    EXPECT_EQ(pixel(80, 80), 1);
}

TEST_F(MouseTest, ButtonsAreAskedNowPositionIsTheLastReport) {
    ASSERT_EQ(mouseInit(628, 475), MouseResult::Ready);
    movePointer(30, 30);
    showCursor();
    platform::headless::ScriptCommand press;
    press.kind = platform::headless::CommandKind::Press;
    press.button = 1;
    platform::headless::loadScript({press});
    // The press is loaded but not polled here, so mouseButtons has to fetch it itself, while
    // mouseX still gives the last reported position.
    EXPECT_EQ(mouseButtons(), 1);
    EXPECT_EQ(mouseX(), 30);
}

}  // namespace
}  // namespace kalmir::testing
