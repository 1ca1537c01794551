#pragma once
// Plain greedy LZHUF encoders with the reader's parameters (256-byte ring, matches of 3 to 60
// bytes, the same adaptive tree and position codes), used only as yardsticks for the sizes of
// the real encoder. Both take, at every position, the longest match they find, else a literal.
#include <cstdint>
#include <span>
#include <vector>

namespace kalmir::bench {

// The longest match over the whole ring (the nearest of equal ones).
std::vector<std::uint8_t> packGreedyLzhuf(std::span<const std::uint8_t> data);
// The classic published LZHUF encoder: its binary search trees over the N − F strings its ring
// buffer holds behind the look-ahead, and its choice among equal lengths (the nearest of those
// its search passes).
std::vector<std::uint8_t> packClassicLzhuf(std::span<const std::uint8_t> data);

}  // namespace kalmir::bench
