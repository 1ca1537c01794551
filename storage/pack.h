#pragma once
// The writers of the packing methods, for the tools and tests: each produces exactly the stream
// its decoder in storage/unpack.h consumes.
#include <cstdint>
#include <span>
#include <vector>

#include "storage/unpack.h"

namespace kalmir {

// The packed bytes (without length words) of `data`. Methods outside 0..3 return an empty
// vector.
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

}  // namespace kalmir
