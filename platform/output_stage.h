#pragma once
// The host audio output stage, shared by the SDL and web backends: the DC blocker (what the
// sound cards' output capacitor did), with a soft start and a soft stop.
//
// The reader's stream jumps from the middle (128) to the music's level when the music starts
// (a silent mixer gives 0, far below the middle), and a high-pass lets such a step through
// whole: a full-scale thump. So at every start the stream's distance from the middle is
// brought in over kSoftStartSeconds, slowly enough for the blocker to follow, and the step
// never reaches the speakers. When the stream stops (the music ends, the device changes) the
// last output fades to silence over kSoftStopSeconds instead of being cut mid-cycle; a start
// during that fade plays the two over each other. Only the host's samples change: the
// mixer's values, WAV captures and rendered modules stay exact.
#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/dc_blocker.h"

namespace kalmir::platform {

inline constexpr double kSoftStartSeconds = 1.0;
inline constexpr double kSoftStopSeconds = 0.005;

struct OutputStage {
    DcBlocker blocker;
    bool playing = false;           // a stream is running (between startOutput and stopOutput)
    std::uint32_t startLength = 1;  // samples of the soft start
    std::uint32_t started = 0;      // samples since the start
    std::uint32_t stopLength = 1;   // samples of the soft stop
    std::uint32_t stopLeft = 0;     // samples of the fade still to play
    float fading = 0;               // the output the fade started from
    float lastOutput = 0;
};

inline OutputStage makeOutputStage(double sampleRate) {
    OutputStage stage;
    stage.blocker = makeDcBlocker(sampleRate);
    stage.startLength = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(sampleRate * kSoftStartSeconds));
    stage.stopLength = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(sampleRate * kSoftStopSeconds));
    return stage;
}

// A stream starts (again): from the middle, brought to its own level softly.
inline void startOutput(OutputStage& stage) {
    if (stage.playing) return;
    stage.playing = true;
    stage.started = 0;
}

// The stream stopped: what was playing fades out; the blocker is at rest for the next start.
inline void stopOutput(OutputStage& stage) {
    if (!stage.playing) return;
    stage.playing = false;
    stage.fading = stage.lastOutput;
    stage.stopLeft = stage.stopLength;
    const float pole = stage.blocker.pole;
    stage.blocker = DcBlocker{};
    stage.blocker.pole = pole;
}

// True when nothing is left to play: no stream and no fade.
inline bool outputSilent(const OutputStage& stage) { return !stage.playing && stage.stopLeft == 0; }

// One host sample; `sample` is read only while the stream plays.
inline float renderOutputSample(OutputStage& stage, std::uint8_t sample) {
    float y = 0;
    if (stage.playing) {
        const float centred = (static_cast<float>(sample) - 128.0f) / 128.0f;
        float gain = 1.0f;
        if (stage.started < stage.startLength) {
            gain = static_cast<float>(stage.started) / static_cast<float>(stage.startLength);
            ++stage.started;
        }
        y = dcBlockCentred(stage.blocker, gain * centred);
    }
    if (stage.stopLeft > 0) {
        y += stage.fading * static_cast<float>(stage.stopLeft) / static_cast<float>(stage.stopLength + 1);
        --stage.stopLeft;
    }
    y = std::clamp(y, -1.0f, 1.0f);
    stage.lastOutput = y;
    return y;
}

// out.size() host samples; `in` (the stream's samples, as many) is read only while it plays.
inline void renderOutput(OutputStage& stage, std::span<const std::uint8_t> in, std::span<float> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = renderOutputSample(stage, i < in.size() ? in[i] : std::uint8_t{128});
    }
}

}  // namespace kalmir::platform
