// The entry point's service order and the clean-up chain it sets up.
#include <gtest/gtest.h>

#include <vector>

#include "app/entry.h"
#include "graphics/mouse.h"
#include "music/sound_output.h"
#include "runtime/exit.h"
#include "runtime/keyboard.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"
#include "tests/app/reader_run.h"

namespace kalmir {
namespace {

using namespace testing_support;

TEST(Entry, ServicesRegisterTheirStepsInOrder) {
    ASSERT_TRUE(headless::reset({}));
    archive.archiveName = "LEFT.SPP";
    initServices();
    const std::vector<CleanupStep> expected = {exitReport, xmsFreeAll, mouseDone, removeKeyboard, soundExitHook};
    EXPECT_EQ(exitState.chain, expected);
    EXPECT_TRUE(archive.archiveName.empty());
    EXPECT_TRUE(exitState.currentFileName.empty());
    EXPECT_FALSE(keyboardState.installed);
    EXPECT_FALSE(cursorState.installed);
    ::testing::internal::CaptureStdout();
    runCleanupChain();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nDone.\n");
    EXPECT_TRUE(exitState.chain.empty());
}

TEST(Entry, AnEndBeforeAnyHandlerIsHookedRunsTheWholeChain) {
    // No archive: start-up ends when it opens the archive, before keyboard and mouse are hooked.
    const auto dir = freshDirectory("entry");
    const RunResult r = runIn(dir, "wait 10\n");
    EXPECT_EQ(r.console, "\nExit: Brak pliku.\nFile name: KALMIR#1.SPP\nDone.\n");
    EXPECT_TRUE(exitState.chainRun);
    EXPECT_TRUE(exitState.chain.empty());
    EXPECT_EQ(xmsState.usedBytes, 0u);  // the three blocks reserved first are freed
    std::filesystem::remove_all(dir);
}

TEST(Entry, AnEndFromTheMainScreenUnhooksEverything) {
    const RunResult r = runIssue(fixture::defaultIssue(), "entry-full", "wait 200\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(exitState.chain.empty());
    EXPECT_FALSE(keyboardState.installed);
    EXPECT_FALSE(cursorState.installed);
    EXPECT_FALSE(soundOutput.timerInstalled);
    EXPECT_EQ(xmsState.usedBytes, 0u);
}

}  // namespace
}  // namespace kalmir
