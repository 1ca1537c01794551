#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "runtime/keyboard.h"
#include "tests/runtime/halt_code.h"

namespace kalmir {
namespace {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::reset(platform::headless::Options{});
        platform::setCloseHandler([] {});
        exitInit();
        keyboardInit();
    }
    void TearDown() override {
        removeKeyboard();
        platform::setCloseHandler(nullptr);
    }
    // Feeds the bytes; the exit code if one of them ended the program, else −1.
    static int feed(const std::vector<std::uint8_t>& bytes) {
        return testing_support::haltCode([&] {
            for (std::uint8_t b : bytes) keyboardHandler(b);
        });
    }
};

TEST_F(KeyboardTest, PressSetsReleaseClearsPrefixesAreReleasesOfTheirOwn) {
    installKeyboard(true);
    EXPECT_EQ(feed({kScanPageDown}), -1);
    EXPECT_EQ(keyboardState.KeyState[kScanPageDown], 1);
    EXPECT_EQ(feed({kScanPageDown | kReleaseBit}), -1);
    EXPECT_EQ(keyboardState.KeyState[kScanPageDown], 0);
    // The grey Page Down key: E0h (a release of 60h), then the same make code.
    keyboardState.KeyState[0x60] = 1;
    // E0h is 60h with the release bit 80h, so it clears entry 60h, which was set above to make
    // that visible.
    EXPECT_EQ(feed({0xE0, kScanPageDown}), -1);
    EXPECT_EQ(keyboardState.KeyState[kScanPageDown], 1);
    EXPECT_EQ(keyboardState.KeyState[0x60], 0);
    // The release bit is taken off before the table is used, so entries 128 to 255 stay 0.
    EXPECT_TRUE(std::all_of(keyboardState.KeyState.begin() + 128, keyboardState.KeyState.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST_F(KeyboardTest, CtrlAltDelEndsTheProgramWhicheverKeyComesLast) {
    installKeyboard(true);
    const std::vector<std::vector<std::uint8_t>> orders = {
        {kScanCtrl, kScanAlt, kScanDel},
        {kScanDel, kScanCtrl, kScanAlt},
        {kScanAlt, kScanDel, kScanCtrl},
    };
    for (const auto& order : orders) {
        // The halt leaves all three keys held; without clearing, the next order would end the
        // program at its first key.
        keyboardState.KeyState.fill(0);
        EXPECT_EQ(feed({order[0], order[1]}), -1);
        EXPECT_EQ(feed({order[2]}), kExitCtrlAltDel) << int(order[2]);
    }
    // Released in between: no end.
    keyboardState.KeyState.fill(0);
    EXPECT_EQ(feed({kScanCtrl, kScanAlt, kScanAlt | kReleaseBit, kScanDel}), -1);
}

TEST_F(KeyboardTest, WithoutHaltOnlyTheThreeEntriesChange) {
    installKeyboard(false);
    EXPECT_EQ(feed({kScanCtrl, kScanAlt, kScanDel}), -1);
    std::array<std::uint8_t, 256> want{};
    want[kScanCtrl] = want[kScanAlt] = want[kScanDel] = 1;
    EXPECT_EQ(keyboardState.KeyState, want);
}

TEST_F(KeyboardTest, InstallClearsHeldKeysAndHooksThePlatform) {
    keyboardState.KeyState.fill(1);
    installKeyboard(true);
    EXPECT_TRUE(std::all_of(keyboardState.KeyState.begin(), keyboardState.KeyState.end(), [](std::uint8_t v) { return v == 0; }));
    installKeyboard(false);   // ignored: the first call's flag stays
    EXPECT_TRUE(keyboardState.haltOnCtrlAltDel);

    platform::headless::ScriptCommand down;
    down.kind = platform::headless::CommandKind::KeyDown;
    down.scan = kScanA;
    platform::headless::loadScript({down});
    platform::pollEvents();
    EXPECT_EQ(keyboardState.KeyState[kScanA], 1);

    removeKeyboard();
    EXPECT_FALSE(keyboardState.installed);
    // Another key than before, because the entry for kScanA is still 1 after the removal.
    down.scan = kScanI;
    platform::headless::loadScript({down});
    platform::pollEvents();
    EXPECT_EQ(keyboardState.KeyState[kScanI], 0);
    removeKeyboard();   // a second time does nothing
}

TEST_F(KeyboardTest, InitRegistersTheRemovalAsACleanUpStep) {
    installKeyboard(true);
    runCleanupChain();
    EXPECT_FALSE(keyboardState.installed);
}

}  // namespace
}  // namespace kalmir
