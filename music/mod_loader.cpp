#include "music/mod_loader.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "music/player.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/host_files.h"
#include "storage/virtual_file.h"

namespace kalmir {

namespace {

// The sequencer stops and the channels fall silent before any memory they point into is
// released; the player is left empty.
void stopAndRelease() {
    platform::lockAudio();
    player.currentPattern = kStopped;
    for (MixerChannel& ch : player.channels) {
        ch.length = 0;
        ch.data = nullptr;
    }
    for (SampleSlot& slot : player.sampleSlots) slot = SampleSlot{};
    player.patternData = std::vector<std::uint8_t>{};
    player.patternCount = 0;
    player.orderTable = filledOrderTable();
    platform::unlockAudio();
}

}  // namespace

bool hasModSignature(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kModHeaderBytes) return false;
    const auto signature = bytes.subspan(kModSignatureOffset, 4);
    return std::any_of(kModSignatures.begin(), kModSignatures.end(), [&](std::string_view s) {
        return std::equal(signature.begin(), signature.end(), s.begin(), s.end(),
                          [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
    });
}

std::string_view modResultText(ModResult result) {
    switch (result) {
        case ModResult::Loaded: return {};
        case ModResult::NotRecognised:
            return "not a 31-sample module the reader plays (signature not \"M.K.\" or \"FLT4\", or a pattern number above 127)";
        case ModResult::TooLarge: return "larger than the reader's free memory";
        case ModResult::CutShort: return "truncated: the file ends inside its header, patterns or samples";
        case ModResult::OutOfMemory: return "cannot be held in memory";
    }
    return {};
}

namespace {

// The parse without the allocation guard.
ModResult parseInto(std::span<const std::uint8_t> bytes, LoadedModule& module) {
    if (bytes.size() < kModHeaderBytes) return ModResult::CutShort;
    if (!hasModSignature(bytes)) return ModResult::NotRecognised;

    struct Header {
        std::uint32_t length, loopStart, loopLength;
        std::uint8_t volume;
    };
    std::array<Header, kSampleSlots + 1> headers{};
    for (std::size_t k = 1; k <= kSampleSlots; ++k) {
        const std::size_t at = modSampleHeaderAt(k);
        // Words to bytes in 32 bits: 32,768 words and more keep their real size.
        headers[k].length = std::uint32_t{readBe16(bytes, at + kModSampleLengthAt)} * 2;
        headers[k].loopStart = std::uint32_t{readBe16(bytes, at + kModSampleLoopStartAt)} * 2;
        headers[k].loopLength = std::uint32_t{readBe16(bytes, at + kModSampleLoopLengthAt)} * 2;
        headers[k].volume = std::min(bytes[at + kModSampleVolumeAt], kMaxVolume);
    }

    std::copy_n(bytes.begin() + kModOrderTableOffset, kOrderEntries, module.orderTable.begin());
    auto& order = module.orderTable;
    // The highest pattern over all 128 entries, also those after the end of the song.
    std::uint8_t highest = 0;
    for (std::uint8_t entry : order) {
        if (entry != kEndOfSong) highest = std::max(highest, entry);
    }
    if (highest >= kMaxPatterns) return ModResult::NotRecognised;
    // Trailing zeros become end markers, so a song whose last real entry is pattern 0 loses
    // it (intended: the table has no other end).
    for (std::size_t i = kOrderEntries; i-- > 0;) {
        if (order[i] != 0) break;
        order[i] = kEndOfSong;
    }

    std::size_t at = kModHeaderBytes;
    const std::size_t patternBytes = (std::size_t{highest} + 1) * kPatternBytes;
    if (bytes.size() - at < patternBytes) return ModResult::CutShort;
    module.patternData.assign(bytes.begin() + at, bytes.begin() + at + patternBytes);
    module.patternCount = static_cast<std::uint8_t>(highest + 1);
    at += patternBytes;

    for (std::size_t k = 1; k <= kSampleSlots; ++k) {
        const Header& h = headers[k];
        if (h.length == 0) continue;
        if (bytes.size() - at < h.length) return ModResult::CutShort;
        SampleSlot& slot = module.sampleSlots[k];
        slot.data.resize(h.length);
        // Signed to unsigned once here, so the mixer reads bytes as they are.
        std::transform(bytes.begin() + at, bytes.begin() + at + h.length, slot.data.begin(),
                       [](std::uint8_t b) { return static_cast<std::uint8_t>(b + 128); });
        at += h.length;
        slot.length = h.length;
        slot.volume = h.volume;
        if (h.loopStart == 0 && h.loopLength == 2) {
            slot.loopStart = 0;   // a one-word loop at 0 means no loop
            slot.loopEnd = 0;
        } else {
            // Taken as they stand: a loop reaching past the sample is never reached, so such a
            // sample plays once and falls silent (intended); the mixer reads below `length` only.
            slot.loopStart = h.loopStart;
            slot.loopEnd = h.loopStart + h.loopLength;
        }
    }
    return ModResult::Loaded;
}

// Parses and installs; a cut-short file and a failed allocation end the program, naming
// `exitState.currentFileName`.
ModResult loadChecked(std::span<const std::uint8_t> bytes) {
    LoadedModule module;
    const ModResult result = parseModule(bytes, module);
    if (result == ModResult::CutShort) haltProgram(kExitReadError);
    if (result == ModResult::OutOfMemory) haltProgram(kExitOutOfMemory);
    if (result == ModResult::Loaded) installModule(std::move(module));
    return result;
}

}  // namespace

ModResult parseModule(std::span<const std::uint8_t> bytes, LoadedModule& module) {
    try {
        return parseInto(bytes, module);
    } catch (const std::bad_alloc&) {
        return ModResult::OutOfMemory;
    }
}

void installModule(LoadedModule&& module) {
    platform::lockAudio();
    player.orderTable = module.orderTable;
    player.patternData = std::move(module.patternData);
    player.patternCount = module.patternCount;
    for (std::size_t k = 1; k <= kSampleSlots; ++k) player.sampleSlots[k] = std::move(module.sampleSlots[k]);
    platform::unlockAudio();
}

ModResult loadModule(std::string_view fileName) {
    stopAndRelease();
    exitState.currentFileName = std::string(fileName);
    host::ReadHandle file;
    if (const host::HostError error = host::openIssueFile(cp852ToUtf8(fileName), file); error != host::HostError::None) {
        haltProgram(host::openExitCode(error));
    }
    const std::uint64_t size = file.size;
    if (size > platform::freeMemoryBytes()) {
        host::closeHandle(file);
        exitState.currentFileName.clear();
        return ModResult::TooLarge;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        host::closeHandle(file);
        haltProgram(kExitOutOfMemory);
    }
    host::HostError readError = host::HostError::None;
    const std::int64_t got = host::readAt(file, 0, bytes, readError);
    host::closeHandle(file);
    // A file that shrank while it was read is a short read, found by the parse below.
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    const ModResult result = loadChecked(bytes);
    exitState.currentFileName.clear();
    return result;
}

ModResult loadModuleBytes(std::span<const std::uint8_t> bytes, std::string_view name, std::uint32_t freeMemory) {
    stopAndRelease();
    exitState.currentFileName = std::string(name);
    ModResult result = ModResult::TooLarge;
    if (bytes.size() <= freeMemory) result = loadChecked(bytes);
    exitState.currentFileName.clear();
    return result;
}

}  // namespace kalmir
