#pragma once
// Reads a 31-sample, 4-channel MOD module into the player (music/player.h). Only the order
// table, the patterns and the sample headers and data are used; title, sample names,
// finetune, song length and restart position are skipped.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "music/player.h"

namespace kalmir {

// Layout of the file. Word fields are big-endian and count 16-bit sample words.
inline constexpr std::size_t kModTitleBytes = 20;
inline constexpr std::size_t kModSampleHeaderOffset = 20;
inline constexpr std::size_t kModSampleHeaderBytes = 30;
inline constexpr std::size_t kModSampleNameBytes = 22;    // a sample header starts with its name
inline constexpr std::size_t kModSampleLengthAt = 22;     // within a sample header
inline constexpr std::size_t kModSampleFinetuneAt = 24;   // skipped
inline constexpr std::size_t kModSampleVolumeAt = 25;
inline constexpr std::size_t kModSampleLoopStartAt = 26;
inline constexpr std::size_t kModSampleLoopLengthAt = 28;
inline constexpr std::size_t kModSongLengthOffset = 950;  // skipped, as the restart byte after it
inline constexpr std::size_t kModOrderTableOffset = 952;
inline constexpr std::size_t kModSignatureOffset = 1080;
inline constexpr std::size_t kModHeaderBytes = 1084;   // through the signature; patterns follow
// The signatures of the modules this player takes (31 samples, 4 channels).
inline constexpr std::array<std::string_view, 2> kModSignatures = {"M.K.", "FLT4"};

// Where the header of sample `slot` (1..31) starts.
constexpr std::size_t modSampleHeaderAt(std::size_t slot) {
    return kModSampleHeaderOffset + kModSampleHeaderBytes * (slot - 1);
}
// Where pattern `number` starts; the samples follow the last pattern, in slot order.
constexpr std::size_t modPatternAt(std::size_t number) { return kModHeaderBytes + kPatternBytes * number; }
// Pattern numbers this player holds: 0..127. An order table naming a higher one (other than
// the end marker) is not a module for this player.
inline constexpr std::size_t kMaxPatterns = 128;
// The longest module this player can use: the header, 128 patterns of 64 rows × 4 channels ×
// 4 bytes and 31 samples of 65,535 words. A longer file holds bytes it never reads.
inline constexpr std::size_t kMaxModuleBytes = kModHeaderBytes + kMaxPatterns * 1024 + 31 * 65535 * 2;

// The result of a module load. loadModule and loadModuleBytes return the first three (the
// original's numbers); on CutShort and OutOfMemory, which only parseModule returns, they end
// the program instead (codes 100 and 203).
enum class ModResult : std::uint8_t {
    Loaded = 0,
    NotRecognised = 1,   // the signature, or a pattern number past 127
    TooLarge = 203,      // the file is larger than the free memory
    CutShort = 2,        // the patterns or samples run past the end of the bytes
    OutOfMemory = 3,     // an allocation failed
};

// A parsed module, owned by the caller until it is installed into the player.
struct LoadedModule {
    std::array<std::uint8_t, kOrderEntries> orderTable{};
    std::vector<std::uint8_t> patternData;
    std::uint8_t patternCount = 0;
    std::array<SampleSlot, kSampleSlots + 1> sampleSlots{};
};

inline std::uint16_t readBe16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// True when `bytes` hold one of kModSignatures at kModSignatureOffset.
bool hasModSignature(std::span<const std::uint8_t> bytes);

// Reads the module bytes into `module` (which starts empty): Loaded, NotRecognised, CutShort
// or OutOfMemory. Touches neither the player nor the program's state.
ModResult parseModule(std::span<const std::uint8_t> bytes, LoadedModule& module);

// Why parseModule refused a module, in a few words for the tools' messages (empty for Loaded).
std::string_view modResultText(ModResult result);

// Hands a parsed module to the player under the audio lock (the sequencer stays as it is).
void installModule(LoadedModule&& module);

// Loads the module file `fileName` (a disk file). Stops the sequencer and releases the old
// module first, then parses and installs it. Returns Loaded, NotRecognised or TooLarge; the
// player is empty after a failed load. A missing or short file ends the program (codes 2, 3, 5, 100), an allocation
// failure too (203), with `exitState.currentFileName` naming the file.
ModResult loadModule(std::string_view fileName);

// The same from bytes already in memory (spptool, fuzzing): `name` stands for the file name
// in the report, `freeMemory` for the free heap of the size check.
ModResult loadModuleBytes(std::span<const std::uint8_t> bytes, std::string_view name, std::uint32_t freeMemory);

}  // namespace kalmir
