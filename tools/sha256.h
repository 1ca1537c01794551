#pragma once
// SHA-256 (FIPS 180-4) of bytes in memory, as lower-case hex: the export's checksums.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kalmir::tools {

// A checksum in the making, for bytes that come in parts (a large file read piece by piece).
struct Sha256 {
    std::array<std::uint32_t, 8> state{};
    std::array<std::uint8_t, 64> block{};
    std::size_t filled = 0;          // bytes in `block`
    std::uint64_t total = 0;         // bytes taken in all
    bool started = false;
};

void sha256Update(Sha256& sum, std::span<const std::uint8_t> bytes);
std::string sha256Finish(Sha256& sum);   // the hex digest; `sum` is spent

// The whole of `bytes` at once.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace kalmir::tools
