#pragma once
// The writers of the packing methods, for the tools and tests (storage/pack.cpp); their readers
// are in storage/unpack.h.
#include <cstdint>
#include <span>
#include <vector>

#include "storage/unpack.h"

namespace kalmir {

// Writers, for the tools and tests: the packed bytes (without length words) of `data`.
// Methods outside 0..3 return an empty vector.
std::vector<std::uint8_t> packBlock(std::uint8_t method, std::span<const std::uint8_t> data);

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
