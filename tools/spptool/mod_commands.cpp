// spptool mod info / mod render: what the reader's player makes of a MOD module.
#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "music/mod_loader.h"
#include "music/player.h"
#include "music/sound_output.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/wav.h"
#include "tools/kinds/image_codecs.h"
#include "tools/mod_render.h"
#include "tools/spptool/commands.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

namespace {

constexpr std::uint32_t kMaxRenderSeconds = 3600;

std::vector<std::uint8_t> readModule(const std::string& path) {
    return readSourceFile(path, kMaxModuleBytes, "a module");
}

std::string signatureOf(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < kModHeaderBytes) return "?";
    std::string text;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t b = bytes[kModSignatureOffset + i];
        text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
    }
    return text;
}

void modInfo(const std::string& path) {
    const auto bytes = readModule(path);
    loadIntoFreshPlayer(path, bytes);
    printLine(path + ": MOD module, signature \"" + signatureOf(bytes) + "\"");
    printLine("title: " + titleOf(bytes));
    std::string orders;
    std::size_t count = 0;
    for (; count < kOrderEntries && player.orderTable[count] != kEndOfSong; ++count) {
        orders += " " + std::to_string(player.orderTable[count]);
    }
    std::printf("orders (%zu):%s\n", count, orders.c_str());
    std::printf("patterns: %u\n", unsigned{player.patternCount});
    startPlayback();
    const SongLength length = songLength();
    std::string how = "reaches the 10-minute limit";
    if (length.end == SongEnd::Stopped) how = "the sequencer stops";
    if (length.end == SongEnd::Looped) {
        how = "comes back to order position " + std::to_string(length.loopPosition) + ", row " + std::to_string(length.loopRow);
    }
    std::printf("length: %.2f s (%u samples; %s), rendered with %u s faded out after it\n",
                static_cast<double>(length.samples) / kMixRate, static_cast<unsigned>(length.samples), how.c_str(),
                static_cast<unsigned>(kSongFadeSeconds));
    std::printf("samples:\n");
    for (std::size_t k = 1; k <= kSampleSlots; ++k) {
        const SampleSlot& slot = player.sampleSlots[k];
        if (slot.length == 0) continue;
        std::string loop = "no loop";
        if (slot.loopEnd != 0) loop = "loop " + std::to_string(slot.loopStart) + ".." + std::to_string(slot.loopEnd);
        std::printf("  %2zu: length %u bytes, %s, volume %u\n", k, unsigned(slot.length), loop.c_str(),
                    unsigned{slot.volume});
    }
    resetPlayer();
}

void writeWav(const std::string& path, const std::vector<std::uint8_t>& samples) {
    // The same 8-bit mono 11,025 Hz file that kalmir-headless --wav captures.
    writeOutputFile(path, wavFile(samples));
}

struct RenderOptions {
    std::string file;
    std::string out;
    std::optional<long long> seconds;
    std::string device = "sb";
};

void modRender(const RenderOptions& options) {
    const bool speaker = options.device == "speaker";
    if (!speaker && options.device != "sb") {
        throw std::runtime_error("--device must be sb or speaker, not \"" + options.device + "\"");
    }
    if (options.seconds && (*options.seconds < 1 || *options.seconds > kMaxRenderSeconds)) {
        throw std::runtime_error("--seconds must be 1.." + std::to_string(kMaxRenderSeconds));
    }
    const auto bytes = readModule(options.file);
    std::optional<std::uint32_t> seconds;
    if (options.seconds) seconds = static_cast<std::uint32_t>(*options.seconds);
    writeWav(options.out, renderModule(options.file, bytes, seconds, speaker));
}

}  // namespace

void addModCommands(CLI::App& app) {
    CLI::App* mod = app.add_subcommand("mod", "inspect and render MOD music modules as the reader plays them");
    mod->require_subcommand(1);

    CLI::App* info = mod->add_subcommand("info", "signature, order list, patterns and samples of a module");
    auto infoFile = std::make_shared<std::string>();
    info->add_option("FILE", *infoFile, "the module")->required();
    info->callback([infoFile] { modInfo(*infoFile); });

    CLI::App* render = mod->add_subcommand("render", "render a module to an 8-bit mono 11,025 Hz WAV file");
    auto options = std::make_shared<RenderOptions>();
    render->add_option("FILE", options->file, "the module")->required();
    render->add_option("-o,--output", options->out, "the WAV file to write (- for standard output)")->required();
    render->add_option("--seconds", options->seconds,
                       "length in whole seconds (default: one pass of the song, at most 10 minutes, and 2 seconds faded out)");
    render->add_option("--device", options->device, "sb (the mixed values) or speaker (what the PC speaker makes of them)");
    render->callback([options] { modRender(*options); });
}

}  // namespace kalmir::tools
