#pragma once
// The header every SPP resource file starts with.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kalmir {

inline constexpr std::array<std::uint8_t, 4> kSppMagic = {0x53, 0x50, 0x50, 0x1A};
inline constexpr std::size_t kTypeTagLength = 20;
inline constexpr std::size_t kSppHeaderBytes = 33;   // through param2

// Where the header's fields lie (the magic at 0); every reader and writer of the formats takes
// them from here.
inline constexpr std::size_t kTypeTagOffset = 4;
inline constexpr std::size_t kMethodOffset = 24;
inline constexpr std::size_t kRequiredMemoryOffset = 25;  // u32
inline constexpr std::size_t kParam1Offset = 29;          // u16
inline constexpr std::size_t kParam2Offset = 31;          // u16

// The type tags, blanks included.
inline constexpr std::string_view kTagFiles = "Files               ";
inline constexpr std::string_view kTagPalette = "Palette             ";
inline constexpr std::string_view kTagGraphics = "Graphics 8-bit      ";
inline constexpr std::string_view kTagSprites = "Sprites 8-bit       ";
inline constexpr std::string_view kTagFont = "Font 8xXX           ";
inline constexpr std::string_view kTagMagText = "Mag text file       ";

// The result of a resource loader. The numbers are those the original's loaders returned.
enum class LoadResult : std::uint8_t {
    Loaded = 0,
    NotRecognised = 1,     // the file is not of the loader's kind
    NotEnoughMemory = 203,
};

struct SppHeader {
    std::array<std::uint8_t, 4> magic{};
    std::array<std::uint8_t, kTypeTagLength> typeTag{};
    std::uint8_t method = 0;
    std::uint32_t requiredMemory = 0;
    std::uint16_t param1 = 0;
    std::uint16_t param2 = 0;
};

// Little-endian helpers over byte spans, used by every reader and writer of the formats.
inline std::uint16_t readLe16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t readLe32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void writeLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void writeLe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// True when bytes 0..3 are the magic and bytes 4..23 are `tag`, byte for byte.
bool headerMatches(std::span<const std::uint8_t> header, std::string_view tag);

// The fields of the first `header.size()` bytes (at least 24); fields beyond them stay 0.
SppHeader parseSppHeader(std::span<const std::uint8_t> header);

// The 33 header bytes of `header` (writers cut it to the length their type uses).
std::array<std::uint8_t, kSppHeaderBytes> encodeSppHeader(const SppHeader& header);

// A header record with the magic, the tag and the given fields.
SppHeader makeSppHeader(std::string_view tag, std::uint8_t method, std::uint32_t requiredMemory = 0,
                        std::uint16_t param1 = 0, std::uint16_t param2 = 0);

}  // namespace kalmir
