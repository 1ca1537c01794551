#include "tools/mod_render.h"

#include <algorithm>
#include <bitset>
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

// The song's length in samples, found by running the sequencer alone on the loaded player:
// until it stops (the last row then sounds for its full length) or comes back to a row it has
// played (the song loops), at most 10 minutes. The player is put back as it was afterwards.
std::uint32_t songSamples() {
    const PlayerState saved = player;
    const std::uint32_t cap = kMaxSongSeconds * kMixRate;
    std::bitset<256 * kRowsPerPattern> played;
    std::uint32_t samples = 0;
    while (samples < cap && player.currentPattern != kStopped) {
        ++samples;
        if (++player.rowCounter < player.rowLength) continue;
        const std::size_t key = std::size_t{player.orderPosition} * kRowsPerPattern + player.row;
        if (played.test(key)) {
            --samples;   // this sample would start the song again
            break;
        }
        played.set(key);
        processRow();
        player.rowCounter = 0;
        // The last row sounds from this sample on, one row length in all (a row of length 0
        // lasts one sample, like every row at speed 0).
        if (player.currentPattern == kStopped) samples += std::max<std::uint32_t>(player.rowLength, 1) - 1;
    }
    player = saved;
    return std::min(samples, cap);
}

std::vector<std::uint8_t> renderModule(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                       std::optional<std::uint32_t> seconds, bool speaker) {
    loadIntoFreshPlayer(path, bytes);
    startPlayback();
    const std::uint32_t length =
        seconds ? *seconds : std::clamp<std::uint32_t>((songSamples() + kMixRate - 1) / kMixRate, 1, kMaxSongSeconds);
    if (speaker) setupOutputDevice(OutputDevice::PcSpeaker, 0);
    std::vector<std::uint8_t> samples(std::size_t{length} * kMixRate);
    for (std::uint8_t& sample : samples) {
        const std::uint8_t value = mixerTick();
        sample = speaker ? writeOutputSample(value) : value;
    }
    resetPlayer();
    resetSoundOutput();
    return samples;
}

}  // namespace kalmir::tools
