#pragma once
// A plain greedy LZHUF encoder with the reader's parameters (256-byte ring, matches of 3 to 60
// bytes, the same adaptive tree and position codes): at every position the longest match in
// the window, else a literal. Used only as the yardstick for the sizes of the real encoder.
#include <cstdint>
#include <span>
#include <vector>

namespace kalmir::bench {

std::vector<std::uint8_t> packGreedyLzhuf(std::span<const std::uint8_t> data);

}  // namespace kalmir::bench
