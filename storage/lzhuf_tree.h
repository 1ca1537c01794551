#pragma once
// The adaptive Huffman tree of LZHUF (LZSS with adaptively Huffman-coded symbols), shared by
// the method-2 decoder and encoder, with this format's parameters: a 256-byte ring and
// matches of 3 to 60 bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The counts and children of a rebuilt tree: the leaf counts (nodes whose son is T or more)
// halved, rounding up, and the inner nodes made anew from them, each put after the last node
// of a count not above its own. Parents are left to the caller (the trees keep their leaf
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

// Counts the search for a moved node's new place looks at in one step.
inline constexpr unsigned kSearchWidth = 16;

#if defined(__SSE2__)
// The last node from `from` on whose count is below k (freq[from] is), sixteen counts a step:
// the counts ascend, so those below k come first, and the guard count FFFFh at T ends every
// run, whatever lies after it. The run's length is hard to predict (on random data, runs of
// 1 to 15 are all common), so a step has no branch on it. kSearchWidth counts after T - 1 must
// be readable.
inline unsigned lastBelowWide(const std::uint16_t* freq, unsigned k, unsigned from) {
    const __m128i old = _mm_set1_epi16(static_cast<short>(k - 1));
    for (;;) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + from + 1));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(freq + from + 9));
        const __m128i za = _mm_cmpeq_epi16(_mm_subs_epu16(a, old), _mm_setzero_si128());
        const __m128i zb = _mm_cmpeq_epi16(_mm_subs_epu16(b, old), _mm_setzero_si128());
        const auto below = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(za, zb)));
        const auto n = static_cast<unsigned>(__builtin_ctz(~below));
        if (n < kSearchWidth) return from + n;
        from += kSearchWidth;
    }
}
#endif

struct AdaptiveTree {
    std::array<std::uint16_t, kTreeSize + kSearchWidth> freq;  // node counts, then guards FFFFh
    std::array<std::uint16_t, kTreeSize + kSymbols> prnt;      // parents; prnt[T + c] is leaf c's node
    std::array<std::uint16_t, kTreeSize> son;                  // first child (the second is son + 1),
                                                               // or T + symbol for a leaf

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
        for (unsigned g = 0; g < kSearchWidth; ++g) freq[kTreeSize + g] = 0xFFFF;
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

    // Halves the leaf counts (rounding up) and builds the tree anew from them.
    void rebuild() {
        rebuildOrder(freq.data(), son.data());
        for (unsigned i = 0; i < kTreeSize; ++i) {
            const unsigned k = son[i];
            if (k >= kTreeSize) {
                prnt[k] = static_cast<std::uint16_t>(i);
            } else {
                prnt[k] = prnt[k + 1] = static_cast<std::uint16_t>(i);
            }
        }
    }

    // The last node from `from` on whose count is below k (freq[from] is): the counts from
    // there ascend, so the ones below k lead each group; the guards end every search.
    unsigned lastBelow(unsigned k, unsigned from) const {
#if defined(__SSE2__)
        return lastBelowWide(freq.data(), k, from);
#else
        for (;;) {
            unsigned below = 0;
            for (unsigned n = 1; n <= kSearchWidth; ++n) below += freq[from + n] < k ? 1u : 0u;
            if (below < kSearchWidth) return from + below;
            from += kSearchWidth;
        }
#endif
    }

    // Counts one more `symbol`: increments every count from its leaf to the root, moving a
    // node forward past the nodes it now outweighs so the counts stay in order.
    void update(unsigned symbol) {
        if (freq[kRoot] == kMaxFrequency) rebuild();
        unsigned c = prnt[symbol + kTreeSize];
        do {
            const unsigned k = ++freq[c];
            unsigned l = c + 1;
            if (k > freq[l]) {
                // The counts ascend with the node number, so the node to swap with is the last
                // of the run that equals the old count.
                l = lastBelow(k, l);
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

}  // namespace kalmir::lzhuf
