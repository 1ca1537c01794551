#pragma once
// LZHUF (LZSS with adaptively Huffman-coded symbols) with this format's parameters: a 256-byte
// ring and matches of 3 to 60 bytes. The plain adaptive tree here is the reference: the encoder
// codes with it, and the fast decoder (storage/lzhuf_fast_decoder.h) is checked against it and
// against unpackPlain below, which decodes with it bit by bit.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kalmir::lzhuf {

inline constexpr unsigned kRingSize = 256;                 // N
inline constexpr unsigned kMaxMatch = 60;                  // F
inline constexpr unsigned kThreshold = 2;                  // matches are longer than this
inline constexpr unsigned kSymbols = 256 - kThreshold + kMaxMatch;  // N_CHAR = 314
inline constexpr unsigned kTreeSize = 2 * kSymbols - 1;    // T = 627
inline constexpr unsigned kRoot = kTreeSize - 1;           // R = 626
inline constexpr unsigned kMaxFrequency = 0x8000;          // the tree is rebuilt at this root count

// The upper six bits of a position (d_code) and the bit count of its code (d_len), indexed by
// the first byte of the code: 32 codes of 3 bits, then 48 of 4, 64 of 5, 48 of 6, 48 of 7
// and 16 of 8 bits; each group's codes stand for consecutive upper-bit values.
struct PositionTables {
    std::array<std::uint8_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
};
constexpr PositionTables makePositionTables() {
    PositionTables t;
    constexpr int groupLength[6] = {3, 4, 5, 6, 7, 8};
    constexpr int groupCodes[6] = {32, 48, 64, 48, 48, 16};
    int b = 0;
    int upper = 0;
    for (int g = 0; g < 6; ++g) {
        const int perValue = 1 << (8 - groupLength[g]);  // first bytes that share one code
        for (int n = 0; n < groupCodes[g]; ++n, ++b) {
            t.code[b] = static_cast<std::uint8_t>(upper + n / perValue);
            t.length[b] = static_cast<std::uint8_t>(groupLength[g]);
        }
        upper += groupCodes[g] / perValue;
    }
    return t;
}
inline constexpr PositionTables kPositionTables = makePositionTables();
inline constexpr const std::array<std::uint8_t, 256>& kPositionCode = kPositionTables.code;
inline constexpr const std::array<std::uint8_t, 256>& kPositionLength = kPositionTables.length;

// The ring's start-up contents: blanks at 0..195 (N − F), zeros at 196..255; writing starts at
// 196.
inline constexpr unsigned kStartRingPosition = kRingSize - kMaxMatch;
inline constexpr std::array<std::uint8_t, kRingSize> kStartRing = [] {
    std::array<std::uint8_t, kRingSize> ring{};
    for (unsigned i = 0; i < kStartRingPosition; ++i) ring[i] = ' ';
    return ring;
}();

// The counts and children of a rebuilt tree: the leaf counts (nodes whose son is T or more)
// halved, rounding up, and the inner nodes made anew from them, each put after the last node
// of a count not above its own. Parents are left to the caller (the fast decoder keeps its leaf
// pointers differently). freq and son hold T entries at least.
inline void rebuildOrder(std::uint16_t* freq, std::uint16_t* son) {
    unsigned j = 0;
    for (unsigned i = 0; i < kTreeSize; ++i) {
        if (son[i] >= kTreeSize) {
            freq[j] = static_cast<std::uint16_t>((freq[i] + 1u) / 2u);
            son[j] = son[i];
            ++j;
        }
    }
    for (unsigned i = 0, n = kSymbols; n < kTreeSize; i += 2, ++n) {
        const auto f = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
        freq[n] = f;
        unsigned k = n - 1;
        while (f < freq[k]) --k;
        ++k;
        std::memmove(&freq[k + 1], &freq[k], (n - k) * sizeof freq[0]);
        freq[k] = f;
        std::memmove(&son[k + 1], &son[k], (n - k) * sizeof son[0]);
        son[k] = static_cast<std::uint16_t>(i);
    }
}

// Counts the search for the end of a run of counts takes at once.
inline constexpr unsigned kSearchWidth = 16;

// The counts ascend with the node number; a node's children are son and son + 1, and the code
// bit of a node is its place in that pair.
struct AdaptiveTree {
    std::array<std::uint16_t, kTreeSize + kSearchWidth> freq;  // node counts, then guards FFFFh
    std::array<std::uint16_t, kTreeSize + kSymbols> prnt;      // parents; prnt[T + c] is leaf c's node
    std::array<std::uint16_t, kTreeSize> son;                  // first child, or T + symbol for a leaf

    struct Code {
        std::uint64_t bits;  // the code from the root, in the low `length` bits
        int length;
    };

    // Every leaf has count 1; leaves are paired under nodes 314..626 in order.
    void start() {
        for (unsigned i = 0; i < kSymbols; ++i) {
            freq[i] = 1;
            son[i] = static_cast<std::uint16_t>(i + kTreeSize);
            prnt[i + kTreeSize] = static_cast<std::uint16_t>(i);
        }
        for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
            freq[j] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
            son[j] = static_cast<std::uint16_t>(i);
            prnt[i] = prnt[i + 1] = static_cast<std::uint16_t>(j);
        }
        for (unsigned g = 0; g < kSearchWidth; ++g) freq[kTreeSize + g] = 0xFFFF;  // end every search
        prnt[kRoot] = 0;
    }

    // The path from the root to the leaf: an odd node is a second child (1).
    Code code(unsigned symbol) const {
        Code code{0, 0};
        unsigned k = prnt[symbol + kTreeSize];
        do {
            code.bits |= std::uint64_t{k & 1u} << code.length++;
            k = prnt[k];
        } while (k != kRoot);
        return code;
    }

    // The symbol whose code starts the bits that `bit()` gives, one at a time.
    template <typename NextBit>
    unsigned decode(NextBit&& bit) const {
        unsigned c = son[kRoot];
        while (c < kTreeSize) c = son[c + bit()];
        return c - kTreeSize;
    }

    // Halves the leaf counts (rounding up) and builds the tree anew from them.
    void rebuild() {
        rebuildOrder(freq.data(), son.data());
        for (unsigned i = 0; i < kTreeSize; ++i) {
            const unsigned k = son[i];
            prnt[k] = static_cast<std::uint16_t>(i);
            if (k < kTreeSize) prnt[k + 1] = static_cast<std::uint16_t>(i);
        }
    }

    // The last node from `from` on whose count is below k (freq[from] is): the counts ascend,
    // so those below k lead each group of kSearchWidth, and the guards end every search. (A
    // count over a fixed group has no branch on the run's length, which follows no pattern.)
    unsigned lastBelow(unsigned k, unsigned from) const {
        for (;;) {
            unsigned below = 0;
            for (unsigned n = 1; n <= kSearchWidth; ++n) below += freq[from + n] < k ? 1u : 0u;
            if (below < kSearchWidth) return from + below;
            from += kSearchWidth;
        }
    }

    // Counts one more `symbol`: increments every count from its leaf to the root. A node that
    // now outweighs the next trades places (with its subtree) with the last node of the run of
    // its old count, so the counts stay in order.
    void update(unsigned symbol) {
        if (freq[kRoot] == kMaxFrequency) rebuild();
        unsigned c = prnt[symbol + kTreeSize];
        do {
            const unsigned k = ++freq[c];
            if (k > freq[c + 1]) {
                const unsigned l = lastBelow(k, c + 1);
                freq[c] = freq[l];
                freq[l] = static_cast<std::uint16_t>(k);

                const unsigned i = son[c];
                prnt[i] = static_cast<std::uint16_t>(l);
                if (i < kTreeSize) prnt[i + 1] = static_cast<std::uint16_t>(l);
                const unsigned j = son[l];
                son[l] = static_cast<std::uint16_t>(i);
                prnt[j] = static_cast<std::uint16_t>(c);
                if (j < kTreeSize) prnt[j + 1] = static_cast<std::uint16_t>(c);
                son[c] = static_cast<std::uint16_t>(j);
                c = l;
            }
            c = prnt[c];
        } while (c != 0);
    }
};

// Method 2 decoded the plain way, bit by bit through the tree and the ring: the reference for
// the fast decoder, with the same contract. `out` is cleared, then filled from the stream
// (a u32 text size, then the codes) until min(text size, out.size()) bytes are written; a last
// match may run on to out.size(). Past the last packed byte the stream starts over at the first.
// Returns out.size(), or 0 when there are no packed bytes.
inline std::size_t unpackPlain(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out) {
    if (packed.empty()) return 0;
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    std::size_t at = 0;  // stream bits taken
    auto bit = [&]() -> unsigned {
        const unsigned byte = packed[(at >> 3) % packed.size()];
        const unsigned b = (byte >> (7 - (at & 7))) & 1u;
        ++at;
        return b;
    };
    auto bits = [&](unsigned n) {
        unsigned v = 0;
        while (n-- > 0) v = (v << 1) | bit();
        return v;
    };
    std::uint32_t textSize = 0;
    for (unsigned i = 0; i < 4; ++i) textSize |= std::uint32_t{bits(8)} << (8 * i);
    if (textSize == 0) return out.size();

    AdaptiveTree tree;
    tree.start();
    std::array<std::uint8_t, kRingSize> ring = kStartRing;
    unsigned r = kStartRingPosition;
    std::size_t o = 0;
    auto put = [&](std::uint8_t byte) {
        if (o < out.size()) out[o++] = byte;
        ring[r] = byte;
        r = (r + 1) & (kRingSize - 1);
    };
    while (o < textSize && o < out.size()) {
        const unsigned c = tree.decode(bit);
        tree.update(c);
        if (c < 256) {
            put(static_cast<std::uint8_t>(c));
            continue;
        }
        unsigned i = bits(8);
        const unsigned upper = kPositionCode[i];
        i = (i << (kPositionLength[i] - 2u)) | bits(kPositionLength[i] - 2u);
        const unsigned position = (upper << 6) | (i & 0x3F);
        const unsigned from = r - position - 1;
        for (unsigned k = 0; k < c - 253 && o < out.size(); ++k) put(ring[(from + k) & (kRingSize - 1)]);
    }
    return out.size();
}

}  // namespace kalmir::lzhuf
