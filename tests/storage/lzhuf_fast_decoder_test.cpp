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

template <typename Tree>
typename Tree::Decoded decodeAt(const Tree& tree, std::uint64_t bits) {
    return tree.decode(static_cast<unsigned>(bits >> (64 - Tree::kTableBits)), bits);
}

// Every place of the table's levels must name the node there, or below a leaf the spare of its
// level (the update counts those without following the parents), and every node its place in
// those levels or none (the swaps there trade places by them).
template <typename Tree>
void expectTopNodes(const Tree& tree, const std::string& where) {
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
        if (p.depth == Tree::kTableBits) continue;
        if (s < kTreeSize) {
            open.push_back({s, p.depth + 1, p.code * 2});
            open.push_back({s + 1, p.depth + 1, p.code * 2 + 1});
            continue;
        }
        for (unsigned depth = p.depth + 1; depth <= Tree::kTableBits; ++depth) {
            const unsigned shift = depth - p.depth;
            for (unsigned i = 0; i < (1u << shift); ++i) {
                ASSERT_EQ(tree.topNode[(place << shift) + i], Tree::spareOf(depth))
                    << where << ", below the leaf at depth " << p.depth << ", code " << p.code;
            }
        }
    }
    for (unsigned i = 0; i < kTreeSize; ++i) ASSERT_EQ(tree.topPlace[i], placeOf[i]) << where << ", node " << i;
}

// Both trees count the same symbols; the decoder's tree must hold the same counts and shape and
// decode every code the reference tree would give out, with the bits after the code left unread.
template <typename Tree>
void expectSameTree(const AdaptiveTree& reference, const Tree& tree, const std::vector<unsigned>& symbols,
                    std::uint64_t filler, const std::string& where) {
    for (unsigned i = 0; i < kTreeSize; ++i) {
        ASSERT_EQ(tree.freq[i], reference.freq[i]) << where << ", node " << i;
        const unsigned s = reference.son[i];
        const unsigned expected = s >= kTreeSize ? Tree::kLeafBase + 2 * (s - kTreeSize) : s;
        ASSERT_EQ(tree.son[i], expected) << where << ", node " << i;
    }
    expectTopNodes(tree, where);
    if (::testing::Test::HasFatalFailure()) return;
    for (unsigned symbol : symbols) {
        const Code code = codeOf(reference, symbol);
        const std::uint64_t bits = code.bits | (filler >> code.length);
        const typename Tree::Decoded d = decodeAt(tree, bits);
        ASSERT_EQ(Tree::symbolOf(d.leaf), symbol) << where;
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

// The tree with a table of `Tree::kTableBits` bits through 70,000 symbols of each source.
template <typename Tree>
void followTheReference() {
    for (const Source& source : kSources) {
        std::mt19937 rng(99);
        static AdaptiveTree reference;
        static Tree tree;
        reference.start();
        tree.start();
        std::vector<unsigned> all(kSymbols);
        for (unsigned s = 0; s < kSymbols; ++s) all[s] = s;
        expectSameTree(reference, tree, all, rng(), std::string(source.name) + ", start");

        unsigned rebuilds = 0;
        for (int step = 0; step < 70000; ++step) {
            const unsigned symbol = source.next(rng);
            const Code code = codeOf(reference, symbol);
            const typename Tree::Decoded d = decodeAt(tree, code.bits | (std::uint64_t{rng()} >> code.length));
            ASSERT_EQ(Tree::symbolOf(d.leaf), symbol) << source.name << ", step " << step;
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
                        tree.runEnd[tree.freq[i] % Tree::kRunGuesses] = static_cast<std::uint16_t>(i);
                    }
                }
            }
            reference.update(symbol);
            tree.update(d);
            if (step % 64 == 0) {
                const std::vector<unsigned> probe = {symbol, static_cast<unsigned>(rng() % kSymbols)};
                expectSameTree(reference, tree, step % 4096 == 0 ? all : probe, rng(),
                               std::string(source.name) + ", step " + std::to_string(step));
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        EXPECT_GE(rebuilds, 2u) << source.name;
        expectSameTree(reference, tree, all, rng(), std::string(source.name) + ", end");
    }
}

TEST(LzhufFastDecoder, TreeFollowsTheReferenceThroughSwapsAndRebuilds) { followTheReference<FastDecoderTree>(); }
TEST(LzhufFastDecoder, YoungTreeFollowsTheReferenceThroughSwapsAndRebuilds) { followTheReference<YoungDecoderTree>(); }

TEST(LzhufFastDecoder, GrownTreeTakesOverTheYoungTreesNodes) {
    // A young tree counts up to kGrownRoot, the grown one takes over and goes on past a rebuild.
    std::mt19937 rng(5);
    static AdaptiveTree reference;
    static FastDecoderTrees trees;
    reference.start();
    trees.young.start();
    std::vector<unsigned> all(kSymbols);
    for (unsigned s = 0; s < kSymbols; ++s) all[s] = s;
    const auto next = [&] { return static_cast<unsigned>(rng() % 3 == 0 ? rng() % kSymbols : (rng() % 40) * 7); };
    while (reference.freq[kRoot] < kGrownRoot) {
        const unsigned symbol = next();
        const Code code = codeOf(reference, symbol);
        const auto d = decodeAt(trees.young, code.bits);
        ASSERT_EQ(YoungDecoderTree::symbolOf(d.leaf), symbol);
        reference.update(symbol);
        trees.young.update(d);
    }
    trees.grown.growFrom(trees.young);
    expectSameTree(reference, trees.grown, all, rng(), "grown");
    if (HasFatalFailure()) return;
    unsigned rebuilds = 0;
    for (int step = 0; step < 40000; ++step) {
        const unsigned symbol = next();
        const Code code = codeOf(reference, symbol);
        if (reference.freq[kRoot] == kMaxFrequency) ++rebuilds;
        const auto d = decodeAt(trees.grown, code.bits | (std::uint64_t{rng()} >> code.length));
        ASSERT_EQ(FastDecoderTree::symbolOf(d.leaf), symbol) << "step " << step;
        ASSERT_EQ(d.depth, code.length) << "step " << step;
        reference.update(symbol);
        trees.grown.update(d);
    }
    EXPECT_GE(rebuilds, 1u);
    expectSameTree(reference, trees.grown, all, rng(), "after a rebuild");
}

template <typename Tree>
void startAnew() {
    // The start is copied from a tree built once: a used tree must come back to it.
    static AdaptiveTree reference;
    static Tree tree;
    reference.start();
    tree.start();
    for (unsigned n = 0; n < 5000; ++n) {
        const unsigned symbol = (n * n) % 40;
        const Code code = codeOf(reference, symbol);
        const typename Tree::Decoded d = decodeAt(tree, code.bits);
        reference.update(symbol);
        tree.update(d);
    }
    reference.start();
    tree.start();
    std::vector<unsigned> all(kSymbols);
    for (unsigned s = 0; s < kSymbols; ++s) all[s] = s;
    expectSameTree(reference, tree, all, 0x5555555555555555u, "after a restart");
}

TEST(LzhufFastDecoder, TreeStartIsTheStandardTreeEveryTime) {
    startAnew<FastDecoderTree>();
    startAnew<YoungDecoderTree>();
}

// ---- whole streams: unpackFast against unpackPlain --------------------------------------------

using Bytes = std::vector<std::uint8_t>;

void expectSameOutput(const Bytes& packed, std::size_t unpackedLength, const std::string& where) {
    static FastDecoderTrees tree;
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
