#pragma once
// Reads a 31-sample, 4-channel MOD module into the player (music/player.h). Only the order
// table, the patterns and the sample headers and data are used; title, sample names,
// finetune, song length and restart position are skipped.
#include <cstdint>
#include <span>
#include <string_view>

namespace kalmir {

// Layout of the file. Word fields are big-endian and count 16-bit sample words.
inline constexpr std::size_t kModTitleBytes = 20;
inline constexpr std::size_t kModSampleHeaderOffset = 20;
inline constexpr std::size_t kModSampleHeaderBytes = 30;
inline constexpr std::size_t kModSampleLengthAt = 22;
inline constexpr std::size_t kModSampleVolumeAt = 25;
inline constexpr std::size_t kModSampleLoopStartAt = 26;
inline constexpr std::size_t kModSampleLoopLengthAt = 28;
inline constexpr std::size_t kModOrderTableOffset = 952;
inline constexpr std::size_t kModSignatureOffset = 1080;
inline constexpr std::size_t kModHeaderBytes = 1084;   // through the signature; patterns follow
// Pattern numbers this player holds: 0..127. An order table naming a higher one (other than
// the end marker) is not a module for this player.
inline constexpr std::size_t kMaxPatterns = 128;
// The longest module this player can use: the header, 128 patterns of 64 rows × 4 channels ×
// 4 bytes and 31 samples of 65,535 words. A longer file holds bytes it never reads.
inline constexpr std::size_t kMaxModuleBytes = kModHeaderBytes + kMaxPatterns * 1024 + 31 * 65535 * 2;

// Results of the loaders; read and memory failures end the program instead.
inline constexpr std::uint8_t kModLoaded = 0;
inline constexpr std::uint8_t kModNotRecognised = 1;
inline constexpr std::uint8_t kModTooLarge = 203;

inline std::uint16_t readBe16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// Loads the module file `fileName` (a disk file). Stops the sequencer and releases the old
// module first. Returns kModLoaded, kModNotRecognised (signature, or a pattern number past
// 127) or kModTooLarge (the file is larger than the free memory); the player is empty after
// a failed load. A missing or short file ends the program (codes 2, 3, 5, 100), an allocation
// failure too (203), with `currentFileName` naming the file.
std::uint8_t loadModule(std::string_view fileName);

// The same from bytes already in memory (spptool, fuzzing): `name` stands for the file name
// in the report, `freeMemory` for the free heap of the size check.
std::uint8_t loadModuleBytes(std::span<const std::uint8_t> bytes, std::string_view name, std::uint32_t freeMemory);

}  // namespace kalmir
