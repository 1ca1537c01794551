#pragma once
// A plain greedy LZHUF encoder with the reader's parameters (256-byte ring, matches of 3 to 60
// bytes, the same adaptive tree and position codes), used only as yardsticks for the sizes of
// the real encoder. It takes, at every position, the longest match it finds, else a literal
// (the other yardstick, the classic published encoder, is storage's packClassicLzhuf).
#include <cstdint>
#include <span>
#include <vector>

namespace kalmir::bench {

// The longest match over the whole ring (the nearest of equal ones).
std::vector<std::uint8_t> packGreedyLzhuf(std::span<const std::uint8_t> data);

}  // namespace kalmir::bench
