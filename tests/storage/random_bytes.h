#pragma once
// Seeded noise for the packing and unpacking tests: the same bytes on every run.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kalmir {

inline std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

}  // namespace kalmir
