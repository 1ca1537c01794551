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

// Writers, for the tools and tests: the packed bytes (without length words) of `data`.
// Methods outside 0..3 return an empty vector.
std::vector<std::uint8_t> packBlock(std::uint8_t method, std::span<const std::uint8_t> data);

// The classic published LZHUF encoder with method 2's parameters: greedy, its matches from the
// binary search trees over the N − F strings its ring buffer holds behind the look-ahead, the
// nearest of equal lengths those pass. The method-2 writer is never larger than it.
std::vector<std::uint8_t> packClassicLzhuf(std::span<const std::uint8_t> data);

struct PackResult {
    std::uint8_t method = kMethodStored;
    std::vector<std::uint8_t> bytes;
};

// The smallest packing of `data` among methods 0, 1 and 2 that a reader following the rules to
// the letter can open (no method 1 for kBitFlagLzStrictLimit bytes or more); on a tie the lower
// method.
PackResult packSmallest(std::span<const std::uint8_t> data);
std::uint8_t smallestMethod(std::span<const std::uint8_t> data);

}  // namespace kalmir
