// The host audio output's DC blocker: a constant level decays away with the time constant of its
// cutoff, a step passes at once and then decays, the middle level is silence, and a tone on an
// offset comes out as the tone alone.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/dc_blocker.h"
#include "platform/platform.h"

namespace kalmir::platform {
namespace {

std::vector<float> run(DcBlocker& blocker, const std::vector<std::uint8_t>& in) {
    std::vector<float> out(in.size());
    dcBlock(blocker, in, out);
    return out;
}

TEST(DcBlockerTest, TheMiddleLevelIsSilence) {
    DcBlocker blocker = makeDcBlocker(kAudioRate);
    for (float y : run(blocker, std::vector<std::uint8_t>(kAudioRate, 128))) ASSERT_EQ(y, 0.0f);
}

// Music starting at a level of 50 (the mean of a quiet module): the step passes whole, then
// decays as exp(−t / τ), τ = 1 / (2π · 5 Hz) ≈ 31.8 ms; after a second nothing is left. The step
// back to the middle when it stops does the same the other way.
TEST(DcBlockerTest, AConstantLevelDecaysWithTheCutoffsTimeConstant) {
    DcBlocker blocker = makeDcBlocker(kAudioRate);
    const std::vector<float> out = run(blocker, std::vector<std::uint8_t>(kAudioRate, 50));
    const float step = (50.0f - 128.0f) / 128.0f;
    EXPECT_FLOAT_EQ(out[0], step);
    const double tau = kAudioRate / (2.0 * std::numbers::pi * kDcBlockerCutoffHz);
    for (const double t : {0.5, 1.0, 2.0, 4.0}) {
        const std::size_t n = static_cast<std::size_t>(std::lround(t * tau));
        EXPECT_NEAR(out[n] / step, std::exp(-static_cast<double>(n) / tau), 2e-3) << t << " time constants";
    }
    for (std::size_t n = 1; n < out.size(); ++n) {
        ASSERT_LT(std::abs(out[n]), std::abs(out[n - 1]) + 1e-7f) << n;  // never grows
        ASSERT_LE(out[n], 0.0f) << n;                                    // never overshoots
    }
    EXPECT_LT(std::abs(out.back()), 1e-6f);

    const std::vector<float> back = run(blocker, std::vector<std::uint8_t>(kAudioRate, 128));
    EXPECT_NEAR(back[0], -step, 1e-5f);
    EXPECT_LT(std::abs(back.back()), 1e-6f);
}

TEST(DcBlockerTest, AToneOnAnOffsetComesOutCentred) {
    DcBlocker blocker = makeDcBlocker(kAudioRate);
    std::vector<std::uint8_t> in(2 * kAudioRate);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i / 10 % 2 ? 70 : 30);  // 551 Hz
    const std::vector<float> out = run(blocker, in);
    double sum = 0, low = 1, high = -1;
    for (std::size_t i = kAudioRate; i < out.size(); ++i) {  // the second second: settled
        sum += out[i];
        low = std::min<double>(low, out[i]);
        high = std::max<double>(high, out[i]);
    }
    EXPECT_NEAR(sum / kAudioRate, 0.0, 1e-3);
    EXPECT_NEAR(high - low, 40.0 / 128.0, 0.02);  // the tone's swing passes whole
}

TEST(DcBlockerTest, TheFullSwingStaysInRange) {
    DcBlocker blocker = makeDcBlocker(kAudioRate);
    std::vector<std::uint8_t> in;
    for (int i = 0; i < 1000; ++i) in.push_back(i % 2 ? 0 : 255);
    for (float y : run(blocker, in)) {
        ASSERT_GE(y, -1.0f);
        ASSERT_LE(y, 1.0f);
    }
}

}  // namespace
}  // namespace kalmir::platform
