#pragma once
// The four packing methods of SPP payloads (their writers: storage/pack.h). Unpacking is a pure
// function of one packed block; it never reads outside the packed bytes (but for the LZHUF
// wrap-around rule) and never writes outside the output's `unpackedLength` bytes, whatever the
// input.
#include <cstdint>
#include <span>
#include <vector>

namespace kalmir {

inline constexpr std::uint8_t kMethodStored = 0;
inline constexpr std::uint8_t kMethodBitFlagLz = 1;
inline constexpr std::uint8_t kMethodLzhuf = 2;
inline constexpr std::uint8_t kMethodScrambled = 3;

// Blocks hold at most this many data bytes (the readers size their buffers for it).
inline constexpr std::size_t kMaxBlockBytes = 65000;

// A method-1 block of this many bytes or more has a negative 16-bit remaining count in the
// original decoder, which then decodes nothing; writers never make one.
inline constexpr std::size_t kBitFlagLzStrictLimit = 32768;

// The scramble of method 3: output byte i = (input byte i XOR kScrambleByte) − i × kScrambleStep.
inline constexpr std::uint8_t kScrambleByte = 0x6B;
inline constexpr std::uint16_t kScrambleStep = 0x0125;

struct PackedBlock {
    std::uint16_t packedLength = 0;
    std::uint16_t unpackedLength = 0;
    std::span<const std::uint8_t> bytes;  // the packed bytes (at least packedLength of them)
};

struct UnpackedBlock {
    std::uint16_t length = 0;
    std::span<std::uint8_t> data;  // room for unpackedLength bytes
};

// Runs `method` on `in`, writing at most min(in.unpackedLength, out.data.size()) bytes, and sets
// out.length (unpackedLength, or 0 for a method-2 block of no packed bytes; never more than
// out.data.size()). Only the first min(packedLength, bytes.size()) packed bytes are read.
// Methods outside 0..3 leave `out` unchanged.
void unpackBlock(std::uint8_t method, const PackedBlock& in, UnpackedBlock& out);

// The same on plain spans, for streams whose lengths do not fit the 16-bit fields (the tools):
// `packed` is the whole packed stream, `out.size()` the unpacked length. Returns the length
// unpackBlock would set; methods outside 0..3 write nothing and return 0.
std::size_t unpackBytes(std::uint8_t method, std::span<const std::uint8_t> packed, std::span<std::uint8_t> out);

}  // namespace kalmir
