// Touches and pens: a tap's press is shown a frame after it came (its move is seen first), its
// release a frame after the press was shown, however short the tap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/touch_buttons.h"

namespace kalmir::platform {
namespace {

// One frame of a backend: what arrived in it (buttons as the browser gives them), then what
// the reader sees when it polls.
struct Frame {
    std::vector<std::uint16_t> arrivals;
    std::uint16_t seen;
};

std::vector<std::uint16_t> play(const std::vector<Frame>& frames) {
    EventDelivery delivery;
    TouchButtons touch;
    std::vector<std::uint16_t> seen;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto frame = static_cast<std::int64_t>(f);
        deliverTouchButtons(delivery, touch, frame);
        for (const std::uint16_t buttons : frames[f].arrivals) setTouchButtons(delivery, touch, buttons, frame);
        seen.push_back(delivery.pointer.buttons);
    }
    return seen;
}

TEST(TouchButtonsTest, PressesAndReleasesAreShownAFrameLaterEachInTheirOrder) {
    struct Case {
        const char* what;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"a tap of 100 ms", {{{1}, 0}, {{}, 1}, {{1}, 1}, {{1}, 1}, {{}, 1}, {{}, 1}, {{0}, 0}, {{}, 0}}},
        {"press and release in one frame", {{{1, 0}, 0}, {{}, 1}, {{}, 0}, {{}, 0}}},
        {"released in the frame its press is shown", {{{1}, 0}, {{0}, 1}, {{}, 0}}},
        {"two taps in a row", {{{1}, 0}, {{0}, 1}, {{1}, 0}, {{0}, 1}, {{}, 0}}},
        {"a pen's own button beside the tip", {{{1}, 0}, {{3}, 1}, {{3}, 3}, {{0}, 0}, {{}, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> expected;
        for (const Frame& f : c.frames) expected.push_back(f.seen);
        EXPECT_EQ(play(c.frames), expected) << c.what;
    }
}

TEST(TouchButtonsTest, PendingUntilShownAndForgottenWithTheFocus) {
    EventDelivery delivery;
    TouchButtons touch;
    EXPECT_FALSE(touchPending(touch));
    pressTouch(touch, 1, 5);
    EXPECT_TRUE(touchPending(touch));
    releaseTouch(delivery, touch, 1, 5);
    deliverTouchButtons(delivery, touch, 5);
    EXPECT_EQ(delivery.pointer.buttons, 0);
    deliverTouchButtons(delivery, touch, 6);
    EXPECT_EQ(delivery.pointer.buttons, 1);
    EXPECT_TRUE(touchPending(touch));  // the release is still to come
    deliverTouchButtons(delivery, touch, 7);
    EXPECT_EQ(delivery.pointer.buttons, 0);
    EXPECT_FALSE(touchPending(touch));
    pressTouch(touch, 1, 8);
    forgetTouches(touch);
    deliverTouchButtons(delivery, touch, 9);
    EXPECT_EQ(delivery.pointer.buttons, 0);
}

}  // namespace
}  // namespace kalmir::platform
