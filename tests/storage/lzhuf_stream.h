#pragma once
// Method-2 streams made symbol by symbol with the reference tree, for hand-made and random
// streams in the tests.
#include <cstdint>
#include <vector>

#include "storage/lzhuf_tree.h"

namespace kalmir {

struct LzhufStream {
    lzhuf::AdaptiveTree tree;
    std::vector<int> bits;

    LzhufStream() { tree.start(); }
    void putBits(std::uint64_t value, int count) {
        for (int b = count - 1; b >= 0; --b) bits.push_back(static_cast<int>((value >> b) & 1));
    }
    void encodeChar(int c) {
        const lzhuf::AdaptiveTree::Code code = tree.code(static_cast<unsigned>(c));
        putBits(code.bits, code.length);
        tree.update(static_cast<unsigned>(c));
    }
    void encodePosition(unsigned p) {
        // Upper two bits: 00 → 3-bit code 000, 01..11 → 4-bit codes 0010, 0011, 0100.
        static constexpr unsigned codes[4] = {0x0, 0x2, 0x3, 0x4};
        static constexpr int lengths[4] = {3, 4, 4, 4};
        putBits(codes[p >> 6], lengths[p >> 6]);
        putBits(p & 0x3F, 6);
    }
    std::vector<std::uint8_t> stream(std::uint32_t textSize) const {
        std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(textSize), static_cast<std::uint8_t>(textSize >> 8),
                     static_cast<std::uint8_t>(textSize >> 16), static_cast<std::uint8_t>(textSize >> 24)};
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            unsigned byte = 0;
            for (std::size_t b = 0; b < 8; ++b) byte = (byte << 1) | (i + b < bits.size() ? bits[i + b] : 0);
            out.push_back(static_cast<std::uint8_t>(byte));
        }
        return out;
    }
};

}  // namespace kalmir
