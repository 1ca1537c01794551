// The host output stage: the music starts at the speakers without a thump (the stream's jump
// from the middle to the silent mixer's 0 never passes the DC blocker), reaches its full swing
// once the soft start is over, and a stop fades what plays to silence in a few milliseconds,
// also when a new start follows at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/output_stage.h"
#include "platform/platform.h"

namespace kalmir::platform {
namespace {

constexpr std::size_t kThirtyMs = kAudioRate * 30 / 1000;

// What the reader's stream looks like when the music starts: the speaker gate still closed
// (the middle, 128) while the device is set up, then the silent mixer (0) for the first row,
// then a quiet tone low below the middle.
std::vector<std::uint8_t> musicStart(std::size_t seconds) {
    std::vector<std::uint8_t> in(seconds * kAudioRate);
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (i < 200) in[i] = 128;
        else if (i < 200 + 1378) in[i] = 0;
        else in[i] = static_cast<std::uint8_t>(i / 10 % 2 ? 70 : 30);  // 551 Hz around 50
    }
    return in;
}

std::vector<float> render(OutputStage& stage, const std::vector<std::uint8_t>& in, std::size_t count) {
    std::vector<float> out(count);
    renderOutput(stage, in, out);
    return out;
}

float peak(const std::vector<float>& out, std::size_t from, std::size_t to) {
    float p = 0;
    for (std::size_t i = from; i < to && i < out.size(); ++i) p = std::max(p, std::abs(out[i]));
    return p;
}

TEST(OutputStageTest, TheMusicStartsWithoutAThumpAndThenPlaysWhole) {
    // The plain blocker lets the step to 0 through whole: the thump the stage is there for.
    DcBlocker plain = makeDcBlocker(kAudioRate);
    const std::vector<std::uint8_t> in = musicStart(3);
    std::vector<float> direct(in.size());
    dcBlock(plain, in, direct);
    EXPECT_LT(direct[200], -0.99f);

    OutputStage stage = makeOutputStage(kAudioRate);
    startOutput(stage);
    const std::vector<float> out = render(stage, in, in.size());
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_LT(peak(out, 0, kThirtyMs), 0.1f);       // the first 30 ms
    EXPECT_LT(peak(out, 200, 200 + kThirtyMs), 0.1f);  // the 30 ms after the step to 0
    EXPECT_LT(peak(out, 0, kAudioRate / 2), 0.1f);  // nothing like a thump in the whole ramp's first half
    // Once the start is over the tone's swing passes whole, centred.
    double sum = 0;
    float low = 1, high = -1;
    for (std::size_t i = 2 * kAudioRate; i < out.size(); ++i) {
        sum += out[i];
        low = std::min(low, out[i]);
        high = std::max(high, out[i]);
    }
    EXPECT_NEAR(sum / kAudioRate, 0.0, 2e-3);
    EXPECT_NEAR(high - low, 40.0 / 128.0, 0.02);
}

TEST(OutputStageTest, AStopFadesToSilenceInAFewMillisecondsWithoutAStep) {
    OutputStage stage = makeOutputStage(kAudioRate);
    startOutput(stage);
    const std::vector<std::uint8_t> in = musicStart(2);
    const std::vector<float> before = render(stage, in, in.size());
    // Stopped on the tone's high half: that level is where the fade starts.
    const float last = before.back();
    ASSERT_GT(std::abs(last), 0.1f);
    stopOutput(stage);
    EXPECT_FALSE(outputSilent(stage));
    const std::vector<float> after = render(stage, {}, kAudioRate / 10);
    float previous = last;
    const float mostStep = std::abs(last) / static_cast<float>(stage.stopLength) + 1e-6f;
    for (std::size_t i = 0; i < after.size(); ++i) {
        ASSERT_LE(std::abs(after[i] - previous), mostStep) << i;
        ASSERT_LE(std::abs(after[i]), std::abs(previous) + 1e-6f) << i;
        previous = after[i];
    }
    const auto fadeEnd = static_cast<std::size_t>(kAudioRate * kSoftStopSeconds);
    EXPECT_LE(stage.stopLength, fadeEnd + 1);
    EXPECT_EQ(after[fadeEnd], 0.0f);
    EXPECT_EQ(after.back(), 0.0f);
    EXPECT_TRUE(outputSilent(stage));
}

TEST(OutputStageTest, AStartDuringTheFadePlaysBothWithoutAStep) {
    // A device change: the stream stops and a new one starts before the fade has played.
    OutputStage stage = makeOutputStage(kAudioRate);
    startOutput(stage);
    const std::vector<std::uint8_t> in = musicStart(2);
    const std::vector<float> before = render(stage, in, in.size());
    stopOutput(stage);
    startOutput(stage);
    const std::vector<float> after = render(stage, musicStart(1), kAudioRate);
    float previous = before.back();
    for (std::size_t i = 0; i < 2 * stage.stopLength; ++i) {
        ASSERT_LE(std::abs(after[i] - previous), 0.02f) << i;
        previous = after[i];
    }
    EXPECT_LT(peak(after, stage.stopLength + 1, stage.stopLength + 1 + kThirtyMs), 0.1f);
}

TEST(OutputStageTest, WithoutAStreamItIsSilentAndASecondStartOrStopChangesNothing) {
    OutputStage stage = makeOutputStage(kAudioRate);
    EXPECT_TRUE(outputSilent(stage));
    for (float y : render(stage, std::vector<std::uint8_t>(100, 0), 100)) ASSERT_EQ(y, 0.0f);
    stopOutput(stage);
    EXPECT_TRUE(outputSilent(stage));
    startOutput(stage);
    render(stage, musicStart(1), kAudioRate);
    const std::uint32_t started = stage.started;
    startOutput(stage);  // the callback replaced: the stream goes on
    EXPECT_EQ(stage.started, started);
}

}  // namespace
}  // namespace kalmir::platform
