#pragma once
// The host audio output's DC blocker. The reader's stream is the DAC's raw 8-bit values: four
// channels summed and divided by 5, a silent channel adding 0, so music sits well below the
// middle (128) and the level jumps when it starts and stops. The sound cards of the time were
// AC-coupled (a capacitor between the DAC and the line out), so nobody heard that offset; this
// one-pole high-pass of a few hertz does what the capacitor did. It runs only on the way to
// the host: the mixer's values, WAV captures and rendered modules stay exact.
//
//   y[n] = x[n] − x[n−1] + p · y[n−1],   p = exp(−2π · cutoff / rate)
//
// A constant level decays to 0 with the time constant 1 / (2π · cutoff); what changes faster
// passes unchanged.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

namespace kalmir::platform {

inline constexpr double kDcBlockerCutoffHz = 5.0;

struct DcBlocker {
    float pole = 0;
    float lastInput = 0;   // x[n−1], the centred sample: 0 is the middle
    float lastOutput = 0;  // y[n−1]
};

// A blocker at rest (as after a long silence at the middle level).
inline DcBlocker makeDcBlocker(double sampleRate, double cutoffHz = kDcBlockerCutoffHz) {
    DcBlocker blocker;
    blocker.pole = static_cast<float>(std::exp(-2.0 * std::numbers::pi * cutoffHz / sampleRate));
    return blocker;
}

// One centred sample (0 is the middle, ±1 full scale) through the filter, unclamped.
inline float dcBlockCentred(DcBlocker& blocker, float x) {
    const float y = x - blocker.lastInput + blocker.pole * blocker.lastOutput;
    blocker.lastInput = x;
    blocker.lastOutput = y;
    return y;
}

// One unsigned 8-bit sample through the filter, as −1..1 (full scale: 128 steps either side).
inline float dcBlock(DcBlocker& blocker, std::uint8_t sample) {
    const float x = (static_cast<float>(sample) - 128.0f) / 128.0f;
    return std::clamp(dcBlockCentred(blocker, x), -1.0f, 1.0f);
}

// in.size() samples into out (which holds at least as many).
inline void dcBlock(DcBlocker& blocker, std::span<const std::uint8_t> in, std::span<float> out) {
    for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) out[i] = dcBlock(blocker, in[i]);
}

}  // namespace kalmir::platform
