#pragma once
// The four packing methods of SPP payloads. Unpacking is a pure function of one packed block;
// it never reads outside the packed bytes (but for the LZHUF wrap-around rule) and never
// writes outside the output's `unpackedLength` bytes, whatever the input.
#include <cstdint>
#include <span>
#include <vector>

namespace kalmir {

inline constexpr std::uint8_t kMethodStored = 0;
inline constexpr std::uint8_t kMethodBitFlagLz = 1;
inline constexpr std::uint8_t kMethodLzhuf = 2;
inline constexpr std::uint8_t kMethodScrambled = 3;

struct PackedBlock {
    std::uint16_t packedLength = 0;
    std::uint16_t unpackedLength = 0;
    std::span<const std::uint8_t> bytes;  // the packed bytes (at least packedLength of them)
};

struct UnpackedBlock {
    std::uint16_t length = 0;
    std::span<std::uint8_t> data;  // room for unpackedLength bytes
};

// Runs `method` on `in`, writing at most min(in.unpackedLength, out.data.size()) bytes.
// Methods outside 0..3 leave `out` unchanged.
void unpackBlock(std::uint8_t method, const PackedBlock& in, UnpackedBlock& out);

// Writers, for the tools and tests: the packed bytes (without length words) of `data`.
std::vector<std::uint8_t> packBlock(std::uint8_t method, std::span<const std::uint8_t> data);

}  // namespace kalmir
