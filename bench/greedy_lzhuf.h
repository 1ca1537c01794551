#pragma once
// A plain greedy LZHUF encoder with the reader's parameters (256-byte ring, matches of 3 to 60
// bytes, the same adaptive tree and position codes): at every position the longest match in
// the window (the nearest of equal ones), else a literal. Used only as the yardstick for the
// sizes of the real encoder. `window` is how far back it looks: the whole ring (256), or the
// ring less the look-ahead (N − F = 196) as the classic LZHUF encoder's ring buffer allows.
#include <cstdint>
#include <span>
#include <vector>

namespace kalmir::bench {

inline constexpr unsigned kWholeRing = 256;
inline constexpr unsigned kClassicWindow = 196;
std::vector<std::uint8_t> packGreedyLzhuf(std::span<const std::uint8_t> data, unsigned window = kWholeRing);

}  // namespace kalmir::bench
