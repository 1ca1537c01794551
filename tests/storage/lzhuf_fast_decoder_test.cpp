#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "storage/lzhuf_fast_decoder.h"
#include "storage/lzhuf_tree.h"
#include "tests/storage/lzhuf_stream.h"

namespace kalmir::lzhuf {
namespace {

// The code of `symbol` in the reference tree, read from its leaf up: the bit of a node is its
// place within its pair of siblings.
struct Code {
    std::uint64_t bits = 0;  // the code at the top
    unsigned length = 0;
};
Code codeOf(const AdaptiveTree& tree, unsigned symbol) {
    Code code;
    for (unsigned k = tree.prnt[symbol + kTreeSize]; k != kRoot; k = tree.prnt[k]) {
        code.bits = (code.bits >> 1) | (std::uint64_t{k - tree.son[tree.prnt[k]]} << 63);
        ++code.length;
    }
    return code;
}

FastDecoderTree::Decoded decodeAt(const FastDecoderTree& tree, std::uint64_t bits) {
    return tree.decode(static_cast<unsigned>(bits >> (64 - FastDecoderTree::kTableBits)), bits);
}

// Every place of the table's levels must name the node there, or below a leaf the spare of its
// level (the update counts those without following the parents), and every node its place in
// those levels or none (the swaps there trade places by them).
void expectTopNodes(const FastDecoderTree& tree, const std::string& where) {
    struct Place {
        unsigned node, depth, code;
    };
    std::vector<unsigned> placeOf(kTreeSize, 0);
    std::vector<Place> open = {{tree.son[kRoot], 1, 0}, {tree.son[kRoot] + 1u, 1, 1}};
    while (!open.empty()) {
        const Place p = open.back();
        open.pop_back();
        const unsigned place = (1u << p.depth) | p.code;
        ASSERT_EQ(tree.topNode[place], p.node) << where << ", depth " << p.depth << ", code " << p.code;
        placeOf[p.node] = place;
        const unsigned s = tree.son[p.node];
        if (p.depth == FastDecoderTree::kTableBits) continue;
        if (s < kTreeSize) {
            open.push_back({s, p.depth + 1, p.code * 2});
            open.push_back({s + 1, p.depth + 1, p.code * 2 + 1});
            continue;
        }
        for (unsigned depth = p.depth + 1; depth <= FastDecoderTree::kTableBits; ++depth) {
            const unsigned shift = depth - p.depth;
            for (unsigned i = 0; i < (1u << shift); ++i) {
                ASSERT_EQ(tree.topNode[(place << shift) + i], FastDecoderTree::spareOf(depth))
                    << where << ", below the leaf at depth " << p.depth << ", code " << p.code;
            }
        }
    }
    for (unsigned i = 0; i < kTreeSize; ++i) ASSERT_EQ(tree.topPlace[i], placeOf[i]) << where << ", node " << i;
}

// Both trees count the same symbols; the decoder's tree must hold the same counts and shape and
// decode every code the reference tree would give out, with the bits after the code left unread.
void expectSameTree(const AdaptiveTree& reference, const FastDecoderTree& tree, const std::vector<unsigned>& symbols,
                    std::uint64_t filler, const std::string& where) {
    for (unsigned i = 0; i < kTreeSize; ++i) {
        ASSERT_EQ(tree.freq[i], reference.freq[i]) << where << ", node " << i;
        const unsigned s = reference.son[i];
        const unsigned expected = s >= kTreeSize ? FastDecoderTree::kLeafBase + 2 * (s - kTreeSize) : s;
        ASSERT_EQ(tree.son[i], expected) << where << ", node " << i;
    }
    expectTopNodes(tree, where);
    if (::testing::Test::HasFatalFailure()) return;
    for (unsigned symbol : symbols) {
        const Code code = codeOf(reference, symbol);
        const std::uint64_t bits = code.bits | (filler >> code.length);
        const FastDecoderTree::Decoded d = decodeAt(tree, bits);
        ASSERT_EQ(FastDecoderTree::symbolOf(d.leaf), symbol) << where;
        ASSERT_EQ(d.depth, code.length) << where << ", symbol " << symbol;
    }
}

struct Source {
    const char* name;
    unsigned (*next)(std::mt19937&);
};

// Symbol streams that move nodes near the root (a few very common symbols, a shifting
// favourite) and deep down (uniform), each long enough to pass root count 8000h twice or more.
const Source kSources[] = {
    {"uniform", [](std::mt19937& rng) { return static_cast<unsigned>(rng() % kSymbols); }},
    {"text-like, geometric",
     [](std::mt19937& rng) {
         unsigned s = 0;
         while (s < kSymbols - 1 && rng() % 5 != 0) ++s;
         return (s * 37) % kSymbols;
     }},
    {"one symbol, then another",
     [](std::mt19937& rng) {
         static unsigned n = 0;
         ++n;
         return rng() % 8 == 0 ? static_cast<unsigned>(rng() % kSymbols) : (n / 3000) % kSymbols;
     }},
    {"two halves of the alphabet in turn",
     [](std::mt19937& rng) {
         static unsigned n = 0;
         ++n;
         const unsigned half = (n / 500) % 2;
         return static_cast<unsigned>(half * (kSymbols / 2) + rng() % (kSymbols / 2));
     }},
};

TEST(LzhufFastDecoder, TreeFollowsTheReferenceThroughSwapsAndRebuilds) {
    for (const Source& source : kSources) {
        std::mt19937 rng(99);
        static AdaptiveTree reference;
        static FastDecoderTree tree;
        reference.start();
        tree.start();
        std::vector<unsigned> all(kSymbols);
        for (unsigned s = 0; s < kSymbols; ++s) all[s] = s;
        expectSameTree(reference, tree, all, rng(), std::string(source.name) + ", start");

        unsigned rebuilds = 0;
        for (int step = 0; step < 70000; ++step) {
            const unsigned symbol = source.next(rng);
            const Code code = codeOf(reference, symbol);
            const FastDecoderTree::Decoded d = decodeAt(tree, code.bits | (std::uint64_t{rng()} >> code.length));
            ASSERT_EQ(FastDecoderTree::symbolOf(d.leaf), symbol) << source.name << ", step " << step;
            ASSERT_EQ(d.depth, code.length) << source.name << ", step " << step;
            if (reference.freq[kRoot] == kMaxFrequency) ++rebuilds;
            // The guessed ends of runs are only guesses: wrong ones must change no code, whether
            // they are any node at all or, for a while, a node inside the run they guess.
            if (step % 10000 == 5000) {
                for (auto& guess : tree.runEnd) guess = static_cast<std::uint16_t>(rng() % (kTreeSize - 1));
            }
            if (step >= 20000 && step < 30000) {
                for (unsigned i = 0; i + 1 < kRoot; ++i) {
                    if (tree.freq[i] == tree.freq[i + 1] && rng() % 4 == 0) {
                        tree.runEnd[tree.freq[i] % FastDecoderTree::kRunGuesses] = static_cast<std::uint16_t>(i);
                    }
                }
            }
            reference.update(symbol);
            tree.update(d);
            if (step % 64 == 0) {
                const std::vector<unsigned> probe = {symbol, static_cast<unsigned>(rng() % kSymbols)};
                expectSameTree(reference, tree, step % 4096 == 0 ? all : probe, rng(),
                               std::string(source.name) + ", step " + std::to_string(step));
                if (HasFatalFailure()) return;
            }
        }
        EXPECT_GE(rebuilds, 2u) << source.name;
        expectSameTree(reference, tree, all, rng(), std::string(source.name) + ", end");
    }
}

TEST(LzhufFastDecoder, TreeStartIsTheStandardTreeEveryTime) {
    // The start is copied from a tree built once: a used tree must come back to it.
    static AdaptiveTree reference;
    static FastDecoderTree tree;
    reference.start();
    tree.start();
    for (unsigned n = 0; n < 5000; ++n) {
        const unsigned symbol = (n * n) % 40;
        const Code code = codeOf(reference, symbol);
        const FastDecoderTree::Decoded d = decodeAt(tree, code.bits);
        reference.update(symbol);
        tree.update(d);
    }
    reference.start();
    tree.start();
    std::vector<unsigned> all(kSymbols);
    for (unsigned s = 0; s < kSymbols; ++s) all[s] = s;
    expectSameTree(reference, tree, all, 0x5555555555555555u, "after a restart");
}

// ---- whole streams: unpackFast against unpackPlain --------------------------------------------

using Bytes = std::vector<std::uint8_t>;

void expectSameOutput(const Bytes& packed, std::size_t unpackedLength, const std::string& where) {
    static FastDecoderTree tree;
    Bytes fast(unpackedLength, 0xEE);
    Bytes plain(unpackedLength, 0xEE);
    const std::size_t fastLength = unpackFast(tree, packed, fast);
    const std::size_t plainLength = unpackPlain(packed, plain);
    ASSERT_EQ(fastLength, plainLength) << where;
    ASSERT_EQ(fast, plain) << where;
}

TEST(LzhufFastDecoder, GarbageStreamsDecodeAsThePlainDecoderReadsThem) {
    // Any bytes are a stream: every position code, input starting over (also in streams too
    // short for the wide top-up), text sizes above and below the output.
    std::mt19937 rng(8);
    for (int trial = 0; trial < 600; ++trial) {
        Bytes packed(1 + rng() % (trial % 3 == 0 ? 12 : 400));
        for (auto& b : packed) b = static_cast<std::uint8_t>(rng());
        if (packed.size() >= 4 && trial % 4 != 0) {
            packed[1] = static_cast<std::uint8_t>(packed[1] % 16);
            packed[2] = 0;
            packed[3] = 0;
        }
        expectSameOutput(packed, rng() % 5000, "trial " + std::to_string(trial));
        if (HasFatalFailure()) return;
    }
    expectSameOutput(Bytes{}, 10, "no packed bytes");
    expectSameOutput(Bytes{0, 0, 0, 0}, 10, "text size 0");
}

TEST(LzhufFastDecoder, SymbolStreamsDecodeAsThePlainDecoderReadsThem) {
    // Every path of the tree's upkeep (moves near the root and deep down, rebuilds), whole and
    // damaged.
    forEachRandomSymbolStream(34, [](const Bytes& packed, std::size_t unpackedLength, const std::string& what) {
        expectSameOutput(packed, unpackedLength, what);
    });
}

}  // namespace
}  // namespace kalmir::lzhuf
