#include "tools/mod_render.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "music/mod_loader.h"
#include "music/player.h"
#include "music/sound_output.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"

namespace kalmir::tools {

namespace {

constexpr std::uint32_t kMaxSongSeconds = 600;       // the default length stops at 10 minutes

std::runtime_error failure(const std::string& file, const std::string& what) {
    return std::runtime_error(file + ": " + what);
}

}  // namespace

// Loads the module into a player as at program start, at the reader's mix rate.
void loadIntoFreshPlayer(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    resetPlayer();
    resetSoundOutput();
    prepareMixRate(kMixRate);
    // The tool has no heap limit of its own: every module that fits in memory is taken.
    LoadedModule module;
    const ModResult result = parseModule(bytes, module);
    if (result == ModResult::OutOfMemory) {
        throw failure(path, "cannot load the module (exit code " + std::to_string(kExitOutOfMemory) + ")");
    }
    if (result != ModResult::Loaded) throw failure(path, std::string(modResultText(result)));
    installModule(std::move(module));
}

std::string titleOf(const std::vector<std::uint8_t>& bytes) {
    std::string title;
    for (std::size_t i = 0; i < kModTitleBytes && i < bytes.size() && bytes[i] != 0; ++i) {
        title += bytes[i] >= 0x20 ? static_cast<char>(bytes[i]) : ' ';
    }
    return cp852ToUtf8(title);
}

SongLength songLength() {
    const PlayerState saved = player;
    const std::uint32_t cap = kMaxSongSeconds * kMixRate;
    SongWatch watch;
    SongLength length;
    while (length.samples < cap && watchSong(watch, player) == SongEnd::Playing) {
        mixerTick();
        ++length.samples;
    }
    length.end = watch.end;
    length.loopPosition = watch.loopPosition;
    length.loopRow = watch.loopRow;
    player = saved;
    return length;
}

std::vector<std::uint8_t> renderModule(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                       std::optional<std::uint32_t> seconds, bool speaker) {
    loadIntoFreshPlayer(path, bytes);
    startPlayback();
    const std::uint32_t song = seconds ? *seconds * kMixRate : songLength().samples;
    const std::uint32_t fade = seconds ? 0 : kSongFadeSeconds * kMixRate;
    std::vector<std::uint8_t> samples(std::size_t{song} + fade);
    for (std::uint8_t& sample : samples) sample = mixerTick();
    // The tail fades to its own mean level, so that the fade adds no step of its own.
    if (fade > 0) {
        std::uint64_t sum = 0;
        for (std::uint32_t i = song; i < song + fade; ++i) sum += samples[i];
        const double mean = static_cast<double>(sum) / fade;
        for (std::uint32_t i = 0; i < fade; ++i) {
            const double gain = static_cast<double>(fade - i) / fade;
            const double v = mean + (samples[song + i] - mean) * gain;
            samples[song + i] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l));
        }
    }
    if (speaker) {
        setupOutputDevice(OutputDevice::PcSpeaker, 0);
        for (std::uint8_t& sample : samples) sample = writeOutputSample(sample);
    }
    resetPlayer();
    resetSoundOutput();
    return samples;
}

}  // namespace kalmir::tools
