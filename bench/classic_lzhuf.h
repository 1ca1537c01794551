#pragma once
// The classic published LZHUF decoder with the reader's parameters (256-byte ring, matches of
// 3 to 60 bytes), bit by bit through a 16-bit bit buffer and the tree walk of the original
// program: the yardstick for the speed of the fast decoder (storage/lzhuf_fast_decoder.h).
#include <cstdint>
#include <span>

namespace kalmir::bench {

// Decodes one method-2 block into `out` as unpackBytes does for a well-formed block; returns
// out.size(), or 0 when there are no packed bytes.
std::size_t unpackClassicLzhuf(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out);

}  // namespace kalmir::bench
