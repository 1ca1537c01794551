#pragma once
// Method-2 streams made symbol by symbol with the reference tree, for hand-made and random
// streams in the tests.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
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
    // `count` random symbols: about one match in `matchEvery` (0: none), of any length and
    // position 0..positions − 1, and literals drawn evenly from `literals` byte values. Returns
    // the bytes they stand for.
    std::size_t randomSymbols(std::mt19937& rng, unsigned literals, unsigned matchEvery, std::size_t count,
                              unsigned positions = 256) {
        std::size_t bytes = 0;
        for (std::size_t n = 0; n < count; ++n) {
            if (matchEvery != 0 && rng() % matchEvery == 0) {
                const auto length = static_cast<unsigned>(3 + rng() % 58);
                encodeChar(static_cast<int>(253 + length));
                encodePosition(static_cast<unsigned>(rng() % positions));
                bytes += length;
            } else {
                encodeChar(static_cast<int>(rng() % literals * (256 / literals)));
                bytes += 1;
            }
        }
        return bytes;
    }
    std::vector<std::uint8_t> stream(std::uint32_t textSize) const {
        std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(textSize), static_cast<std::uint8_t>(textSize >> 8),
                                         static_cast<std::uint8_t>(textSize >> 16),
                                         static_cast<std::uint8_t>(textSize >> 24)};
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            unsigned byte = 0;
            for (std::size_t b = 0; b < 8; ++b) byte = (byte << 1) | (i + b < bits.size() ? bits[i + b] : 0);
            out.push_back(static_cast<std::uint8_t>(byte));
        }
        return out;
    }
};

// Streams of random symbols that move nodes near the root and deep down and rebuild the tree,
// each handed to `check(packed, unpackedLength, what)` whole, cut short (so the input starts
// over), and for blocks shorter and longer than the text.
template <typename Check>
void forEachRandomSymbolStream(unsigned seed, Check&& check) {
    struct Case {
        const char* what;
        unsigned literals;    // literals drawn from this many byte values
        unsigned matchEvery;  // about one match in this many symbols (0: none)
        std::size_t symbols;
        unsigned positions = 256;  // match positions drawn from 0..positions − 1
    };
    static constexpr Case kCases[] = {
        {"even literals past two rebuilds", 256, 0, 60000},
        {"text-like: few literals, some matches", 40, 6, 40000},
        {"mostly matches", 3, 2, 30000},
        {"matches only", 1, 1, 20000},
        {"matches at distances 1 to 8, overlapping themselves", 4, 2, 20000, 8},
    };
    std::mt19937 rng(seed);
    for (const Case& c : kCases) {
        LzhufStream enc;
        const std::size_t textSize = enc.randomSymbols(rng, c.literals, c.matchEvery, c.symbols, c.positions);
        const std::vector<std::uint8_t> full = enc.stream(static_cast<std::uint32_t>(textSize));
        struct Variant {
            const char* what;
            std::size_t cut;
            std::size_t unpackedLength;
        };
        const Variant variants[] = {
            {"whole", 0, textSize},
            {"cut by 3 bytes", 3, textSize},
            {"cut to a quarter", full.size() * 3 / 4, textSize},
            {"block shorter than the text", 0, textSize / 3},
            {"block longer than the text", 0, textSize + 100},
        };
        for (const Variant& v : variants) {
            const std::vector<std::uint8_t> packed(full.begin(), full.end() - static_cast<std::ptrdiff_t>(v.cut));
            check(packed, v.unpackedLength, std::string(c.what) + ", " + v.what);
        }
    }
}

}  // namespace kalmir
