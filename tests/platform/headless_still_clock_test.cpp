// The headless backend's still clock and kept console: what the export relies on to draw
// every page picture at one fixed time and to keep the reader's console text to itself.
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace kalmir::platform {
namespace {

TEST(HeadlessStillClock, TheClockStaysAtTheStartTimeOnlyWhenAsked) {
    for (const bool still : {false, true}) {
        headless::Options options;
        options.startTime = headless::DateTime{2001, 2, 3, 4, 5, 6};
        options.stillClock = still;
        ASSERT_TRUE(headless::reset(options));
        delayMs(61'000);
        const LocalTime t = localTime();
        EXPECT_EQ(t.minute, still ? 5 : 6) << still;
        EXPECT_EQ(t.second, still ? 6 : 7) << still;
        EXPECT_EQ(t.hour, 4);
    }
    headless::Options options;
    std::string error;
    bool help = false;
    char program[] = "kalmir-headless", flag[] = "--still-clock";
    char* argv[] = {program, flag};
    ASSERT_TRUE(headless::parseOptions(2, argv, options, error, help)) << error;
    EXPECT_TRUE(options.stillClock);
}

TEST(HeadlessStillClock, KeptConsoleTextIsTakenNotPrinted) {
    headless::Options options;
    options.keepConsole = true;
    ASSERT_TRUE(headless::reset(options));
    ::testing::internal::CaptureStdout();
    consoleWrite("Moment...\n");
    consoleWrite("Done.\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(headless::takeConsoleText(), "Moment...\nDone.\n");
    EXPECT_EQ(headless::takeConsoleText(), "");
    ASSERT_TRUE(headless::reset(headless::Options{}));
}

}  // namespace
}  // namespace kalmir::platform
