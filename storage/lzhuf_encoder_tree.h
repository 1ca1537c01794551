#pragma once
// The method-2 encoder's copy of the LZHUF adaptive tree: the same counts, nodes and swaps as
// lzhuf::AdaptiveTree (so every code is the same bit for bit), with guard counts after the
// tree so that the search for a moved node's new place looks at eight counts at once, without
// the branches of a scan and a halving search (on random data nearly every symbol moves a leaf
// past a run of about eight equal counts, and those branches were mispredicted often).
#include <array>
#include <cstdint>

#include "storage/lzhuf_tree.h"

namespace kalmir::lzhuf {

struct EncoderTree {
    static constexpr unsigned kSearchWidth = 8;

    std::array<std::uint16_t, kTreeSize + kSearchWidth> freq;  // node counts, then guards FFFFh
    std::array<std::uint16_t, kTreeSize + kSymbols> prnt;      // parents; prnt[T + c] is leaf c's node
    std::array<std::uint16_t, kTreeSize> son;  // first child (the second is son + 1), or T + symbol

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

    // Counts one more `symbol` as AdaptiveTree::update does.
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

private:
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
    // there ascend, so the ones below k lead each group of eight; the guards end every search.
    unsigned lastBelow(unsigned k, unsigned from) const {
        for (;;) {
            unsigned below = 0;
            for (unsigned n = 1; n <= kSearchWidth; ++n) below += freq[from + n] < k ? 1u : 0u;
            if (below < kSearchWidth) return from + below;
            from += kSearchWidth;
        }
    }
};

}  // namespace kalmir::lzhuf
