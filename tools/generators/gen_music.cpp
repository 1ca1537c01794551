// gen_music OUT.MOD: composes the demo issue's background module. Everything is made here:
// six synthesised 8-bit samples and four patterns of a short A-minor loop (Am F C G), saved
// as a standard 31-sample "M.K." module. It uses only what the reader's player knows: notes,
// set speed (F), set volume (C), volume slide (A), pattern break (D) and a position jump (B)
// back to the second order, so the song loops for ever.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "music/mod_loader.h"
#include "tools/tool_files.h"

namespace {

using kalmir::kSampleSlots;
constexpr std::size_t kRows = kalmir::kRowsPerPattern;
constexpr std::size_t kChannels = kalmir::kChannelCount;
constexpr double kPi = std::numbers::pi;

struct Sample {
    std::string name;
    std::vector<std::int8_t> data;  // even length
    std::uint8_t volume = 64;
    std::size_t loopStart = 0;      // bytes
    std::size_t loopLength = 0;     // bytes, 0 = no loop
};

// A small fixed noise source, so that every run writes the same file.
std::uint32_t noiseState = 0x1234567u;
double noise() {
    noiseState = noiseState * 1664525u + 1013904223u;
    return static_cast<double>(noiseState >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
}

std::int8_t clip(double v) {
    const double s = std::round(v * 127.0);
    return static_cast<std::int8_t>(s > 127 ? 127 : (s < -127 ? -127 : s));
}

// One looped cycle of `length` samples of a waveform.
template <typename Wave>
Sample cycle(std::string name, std::size_t length, std::uint8_t volume, Wave wave) {
    Sample s{std::move(name), {}, volume, 0, length};
    for (std::size_t i = 0; i < length; ++i) s.data.push_back(clip(wave(static_cast<double>(i) / static_cast<double>(length))));
    return s;
}

Sample kick() {
    // A sine falling from 160 Hz to 45 Hz, played back at 8,372 Hz (period 428).
    Sample s{"kick", {}, 64, 0, 0};
    const double rate = 8372.0;
    double phase = 0;
    for (std::size_t i = 0; i < 2400; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f = 45.0 + 115.0 * std::exp(-t * 18.0);
        phase += 2 * kPi * f / rate;
        s.data.push_back(clip(std::sin(phase) * std::exp(-t * 7.0)));
    }
    return s;
}

Sample snare() {
    Sample s{"snare", {}, 56, 0, 0};
    const double rate = 8372.0;
    double low = 0;
    for (std::size_t i = 0; i < 2600; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double n = noise();
        low += (n - low) * 0.45;
        const double tone = std::sin(2 * kPi * 190.0 * t) * std::exp(-t * 30.0);
        s.data.push_back(clip((0.75 * low + 0.5 * tone) * std::exp(-t * 13.0)));
    }
    return s;
}

Sample hat() {
    Sample s{"hihat", {}, 36, 0, 0};
    double previous = 0;
    for (std::size_t i = 0; i < 700; ++i) {
        const double n = noise();
        const double high = n - previous;  // a first difference: only the hiss is left
        previous = n;
        s.data.push_back(clip(0.6 * high * std::exp(-static_cast<double>(i) / 110.0)));
    }
    return s;
}

// Amiga periods of octaves 1 to 3, C to B (finetune 0).
constexpr std::array<std::uint16_t, 36> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// "C-2", "F#1": the period of a note name; 0 for "---".
std::uint16_t period(std::string_view note) {
    if (note == "---") return 0;
    static constexpr std::string_view kNames = "C-C#D-D#E-F-F#G-G#A-A#B-";
    const std::size_t semitone = kNames.find(note.substr(0, 2)) / 2;
    const std::size_t octave = static_cast<std::size_t>(note[2] - '1');
    return kPeriods[octave * 12 + semitone];
}

struct Cell {
    std::uint8_t sample = 0;
    std::uint16_t period = 0;
    std::uint8_t effect = 0;
    std::uint8_t parameter = 0;
};

using Pattern = std::array<std::array<Cell, kChannels>, kRows>;

void note(Pattern& p, std::size_t row, std::size_t channel, std::uint8_t sample, std::string_view name) {
    p[row][channel].sample = sample;
    p[row][channel].period = period(name);
}

void effect(Pattern& p, std::size_t row, std::size_t channel, std::uint8_t command, std::uint8_t parameter) {
    p[row][channel].effect = command;
    p[row][channel].parameter = parameter;
}

enum : std::uint8_t { kLead = 1, kBass = 2, kKick = 3, kSnare = 4, kHat = 5, kPad = 6 };
enum : std::uint8_t { kVolumeSlide = 0xA, kJump = 0xB, kSetVolume = 0xC, kBreak = 0xD, kSpeed = 0xF };
enum Chord { Am, F, C, G };

void drums(Pattern& p, std::size_t bar, bool full) {
    const std::size_t r = bar * 16;
    note(p, r + 0, 0, kKick, "C-2");
    note(p, r + 8, 0, kKick, "C-2");
    if (!full) {
        note(p, r + 4, 0, kHat, "C-3");
        note(p, r + 12, 0, kHat, "C-3");
        return;
    }
    note(p, r + 10, 0, kKick, "C-2");
    note(p, r + 4, 0, kSnare, "C-2");
    note(p, r + 12, 0, kSnare, "C-2");
    for (std::size_t h : {2, 6, 14}) note(p, r + h, 0, kHat, "C-3");
}

void bass(Pattern& p, std::size_t bar, Chord chord) {
    static constexpr std::array<std::array<std::string_view, 2>, 4> kRoots = {{
        {"A-1", "A-2"}, {"F-1", "F-2"}, {"C-1", "C-2"}, {"G-1", "G-2"}}};
    const std::size_t r = bar * 16;
    const auto& root = kRoots[chord];
    for (std::size_t at : {0, 4, 8, 12}) {
        note(p, r + at, 1, kBass, root[0]);
        effect(p, r + at + 1, 1, kVolumeSlide, 0x08);  // a plucked decay
        effect(p, r + at + 2, 1, kVolumeSlide, 0x08);
    }
    note(p, r + 6, 1, kBass, root[1]);
    note(p, r + 14, 1, kBass, root[1]);
}

void pad(Pattern& p, std::size_t bar, Chord chord) {
    static constexpr std::array<std::array<std::string_view, 4>, 4> kTones = {{
        {"A-1", "C-2", "E-2", "C-2"}, {"F-1", "A-1", "C-2", "A-1"},
        {"C-2", "E-2", "G-2", "E-2"}, {"G-1", "B-1", "D-2", "B-1"}}};
    for (std::size_t i = 0; i < 8; ++i) note(p, bar * 16 + 2 * i, 3, kPad, kTones[chord][i % 4]);
}

void melody(Pattern& p, std::size_t bar, std::string_view line) {
    for (std::size_t i = 0; i < 16; ++i) {
        const std::string_view name = line.substr(i * 4, 3);
        if (name != "---") note(p, bar * 16 + i, 2, kLead, name);
    }
}

std::vector<Pattern> compose() {
    std::vector<Pattern> patterns(4);
    const std::array<Chord, 4> progression = {Am, F, C, G};
    // Pattern 0: the opening, drums sparse, no lead. Speed 6: a row every 6/50 s.
    Pattern& intro = patterns[0];
    effect(intro, 0, 2, kSpeed, 6);
    for (std::size_t b = 0; b < 4; ++b) drums(intro, b, false), bass(intro, b, progression[b]), pad(intro, b, progression[b]);

    Pattern& verse = patterns[1];
    for (std::size_t b = 0; b < 4; ++b) drums(verse, b, true), bass(verse, b, progression[b]), pad(verse, b, progression[b]);
    melody(verse, 0, "E-3 --- --- --- D-3 --- C-3 --- D-3 --- E-3 --- --- --- A-2 --- ");
    melody(verse, 1, "C-3 --- --- --- A-2 --- C-3 --- D-3 --- --- --- C-3 --- A-2 --- ");
    melody(verse, 2, "G-2 --- --- --- C-3 --- E-3 --- G-3 --- --- --- E-3 --- D-3 --- ");
    melody(verse, 3, "D-3 --- --- --- B-2 --- --- --- G-2 --- A-2 --- B-2 --- D-3 --- ");

    // Pattern 2: three bars (Am F G), then a pattern break to the next order.
    Pattern& bridge = patterns[2];
    const std::array<Chord, 3> short_ = {Am, F, G};
    for (std::size_t b = 0; b < 3; ++b) drums(bridge, b, true), bass(bridge, b, short_[b]), pad(bridge, b, short_[b]);
    melody(bridge, 0, "A-3 --- --- --- G-3 --- E-3 --- --- --- D-3 --- E-3 --- G-3 --- ");
    melody(bridge, 1, "A-3 --- --- --- --- --- C-3 --- F-3 --- E-3 --- D-3 --- C-3 --- ");
    melody(bridge, 2, "B-2 --- D-3 --- G-3 --- --- --- F#3 --- D-3 --- B-2 --- D-3 --- ");
    effect(bridge, 47, 3, kBreak, 0x00);

    // Pattern 3: the lead fades over the last bar, then the song jumps back to order 1.
    Pattern& outro = patterns[3];
    for (std::size_t b = 0; b < 4; ++b) drums(outro, b, true), bass(outro, b, progression[b]), pad(outro, b, progression[b]);
    melody(outro, 0, "E-3 --- --- --- --- --- --- --- C-3 --- D-3 --- E-3 --- --- --- ");
    melody(outro, 1, "F-3 --- E-3 --- C-3 --- A-2 --- --- --- --- --- C-3 --- --- --- ");
    melody(outro, 2, "E-3 --- D-3 --- C-3 --- --- --- G-2 --- --- --- C-3 --- E-3 --- ");
    melody(outro, 3, "D-3 --- --- --- --- --- --- --- B-2 --- --- --- D-3 --- --- --- ");
    effect(outro, 48, 2, kSetVolume, 40);
    for (std::size_t r = 50; r < 62; r += 2) effect(outro, r, 2, kVolumeSlide, 0x04);
    effect(outro, 63, 3, kJump, 0x01);
    return patterns;
}

void putBe16(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
}

std::vector<std::uint8_t> writeModule(const std::vector<Sample>& samples, const std::vector<Pattern>& patterns,
                                      const std::vector<std::uint8_t>& order) {
    using namespace kalmir;
    std::vector<std::uint8_t> out(kModHeaderBytes, 0);
    const std::string_view title = "kalmir - numer 1";
    std::copy(title.begin(), title.end(), out.begin());
    for (std::size_t k = 0; k < kSampleSlots; ++k) {
        const std::size_t at = modSampleHeaderAt(k + 1);
        if (k >= samples.size()) continue;
        const Sample& s = samples[k];
        std::copy(s.name.begin(), s.name.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        putBe16(out, at + kModSampleLengthAt, s.data.size() / 2);
        out[at + kModSampleFinetuneAt] = 0;
        out[at + kModSampleVolumeAt] = s.volume;
        putBe16(out, at + kModSampleLoopStartAt, s.loopLength ? s.loopStart / 2 : 0);
        putBe16(out, at + kModSampleLoopLengthAt, s.loopLength ? s.loopLength / 2 : 1);
    }
    out[kModSongLengthOffset] = static_cast<std::uint8_t>(order.size());
    out[kModSongLengthOffset + 1] = 127;  // restart byte as trackers write it; the song loops through its jump
    std::copy(order.begin(), order.end(), out.begin() + kModOrderTableOffset);
    const std::string_view signature = kModSignatures[0];
    std::copy(signature.begin(), signature.end(), out.begin() + kModSignatureOffset);
    for (const Pattern& p : patterns) {
        for (std::size_t r = 0; r < kRows; ++r)
            for (std::size_t c = 0; c < kChannels; ++c) {
                const Cell& cell = p[r][c];
                out.push_back(static_cast<std::uint8_t>((cell.sample & 0xF0) | (cell.period >> 8)));
                out.push_back(static_cast<std::uint8_t>(cell.period));
                out.push_back(static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | cell.effect));
                out.push_back(cell.parameter);
            }
    }
    for (const Sample& s : samples)
        for (std::int8_t v : s.data) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_music OUT.MOD\n");
        return 2;
    }
    std::vector<Sample> samples;
    // Lead: a pulse with a softened edge, one cycle of 32 (C-3 sounds at 523 Hz).
    samples.push_back(cycle("lead", 32, 44, [](double x) {
        return (x < 0.3 ? 0.55 : -0.55) + 0.2 * std::sin(2 * kPi * x * 3);
    }));
    // Bass: a saw of 64 (A-1 sounds at 110 Hz).
    samples.push_back(cycle("bass", 64, 60, [](double x) { return 0.85 * (1.0 - 2.0 * x); }));
    samples.push_back(kick());
    samples.push_back(snare());
    samples.push_back(hat());
    // Pad: a sine with its octave, quiet.
    samples.push_back(cycle("pad", 32, 22, [](double x) {
        return 0.6 * std::sin(2 * kPi * x) + 0.25 * std::sin(4 * kPi * x);
    }));
    const std::vector<std::uint8_t> order = {0, 1, 2, 1, 3};
    const auto bytes = writeModule(samples, compose(), order);
    try {
        kalmir::tools::writeOutputFile(argv[1], bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_music: %s\n", e.what());
        return 1;
    }
    return 0;
}
