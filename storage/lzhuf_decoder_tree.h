#pragma once
// The method-2 decoder's own copy of the LZHUF adaptive tree: the same counts, nodes and swaps
// as lzhuf::AdaptiveTree (so every code is the same bit for bit), in a layout made for decoding:
//
// - A leaf's pointer lives at prnt[T + 2 × symbol] and the son of a leaf is T + 2 × symbol, so a
//   swap may always write prnt[son + 1] (for a leaf that entry is a spare). Leaf pointers are
//   read only right after a rebuild, which sets them all, so the swaps need not keep them right.
// - A table of the first kTableBits bits of every code: the leaf they lead to (and the code's
//   length), or the node reached at that depth. It is kept current on the swaps that move a node
//   of the top kTableBits levels; swaps deeper down, the common ones, leave it alone.
// - The node at every place of those top levels, so the count update finds a code's nodes from
//   its prefix instead of through the chain of parent loads, and counts the table's levels all
//   at once, with no loop exit that depends on the code's length (a branch that is hard to
//   predict). The places below a leaf name a spare count of their level, which takes the 1
//   added there without ever calling for a move. Below the table, the leaf's node is the one
//   the decoding reached last.
// - The place of every node in those levels. Most swaps there trade two nodes of one depth,
//   whose subtrees keep their shape: their places and table entries trade as blocks, without a
//   walk down the subtrees.
// - A guess at the last node of each run of equal counts, by count, which is the node that a
//   leaf of that count trades places with.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "storage/lzhuf_tree.h"

namespace kalmir::lzhuf {

struct DecoderTree {
    static constexpr unsigned kTableBits = 7;
    static constexpr unsigned kTableSize = 1u << kTableBits;
    static constexpr unsigned kLeafBase = kTreeSize;  // son of a leaf: kLeafBase + 2 × symbol
    static constexpr unsigned kLengthBits = 4;        // a table entry: son << 4 | bits used
    // After the guards freq[T..T + 2] (FFFFh), two entries for each top level: its spare count
    // and FFFFh after it. The spares start from 0 at every rebuild and take at most one count
    // a symbol, so they stay below 8000h + 1 and never pass the FFFFh after them.
    static constexpr unsigned kSpares = kTreeSize + 3;
    static constexpr unsigned kCounts = kSpares + 2 * kTableBits;
    static constexpr unsigned spareOf(unsigned depth) { return kSpares + 2 * (depth - 1); }

    std::array<std::uint16_t, kCounts> freq;
    std::array<std::uint16_t, kTreeSize + 2 * kSymbols> prnt;  // parents, then leaf pointers
    std::array<std::uint16_t, kTreeSize> son;                  // first child, or a leaf's value
    std::array<std::uint16_t, kTableSize> table;
    // The node at each place of the top levels, by place: depth d, code x at (1 << d) | x, so a
    // code's nodes from its leaf up are at (prefix | kTableSize) >> (kTableBits − d), a shift
    // apart. Below a leaf: the spare of the level.
    std::array<std::uint16_t, 2 * kTableSize> topNode;
    // The place of each node in the top levels, 0 for the others (the spares' entries are
    // written by the block trades and never read).
    std::array<std::uint16_t, kCounts> topPlace;
    // The node guessed to end the run of count k, at k mod kRunGuesses. Only a guess: it is
    // checked against the counts before use, so one left over from before a rebuild or from
    // another count with the same remainder costs a search and nothing else. Every entry is a
    // node below T − 1, so the check's loads stay in the counts.
    static constexpr unsigned kRunGuesses = 256;
    std::array<std::uint16_t, kRunGuesses> runEnd;

    static constexpr unsigned symbolOf(unsigned leaf) { return (leaf - kLeafBase) >> 1; }

    // The standard start (every leaf counted once, paired under nodes 314..626 in order), copied
    // from a tree built once.
    void start() {
        static const DecoderTree initial = [] {
            DecoderTree t{};
            t.buildStart();
            return t;
        }();
        *this = initial;
    }

    struct Decoded {
        unsigned leaf;    // kLeafBase + 2 × symbol
        unsigned depth;   // bits taken
        unsigned prefix;  // the first kTableBits bits
        unsigned node;    // for a code longer than kTableBits bits, the leaf's node
    };
    // The code whose first kTableBits bits are `prefix`, with `bits` the stream at the code (at
    // least the deepest code's bits valid, 22 for root counts up to 8000h): the table's bits,
    // then one bit per level below them. The prefix comes apart so that the table's load need
    // not wait for the bit buffer's top-up.
    Decoded decode(unsigned prefix, std::uint64_t bits) const {
        Decoded d{};
        d.prefix = prefix;
        const unsigned e = table[prefix];
        unsigned depth = e & ((1u << kLengthBits) - 1);
        unsigned s = e >> kLengthBits;
        bits <<= depth;
        if (s < kTreeSize) [[unlikely]] {
            unsigned x;
            do {
                x = s + static_cast<unsigned>(bits >> 63);
                s = son[x];
                bits <<= 1;
                ++depth;
            } while (s < kTreeSize);
            d.node = x;
        }
        d.leaf = s;
        d.depth = depth;
        return d;
    }

    // Counts one more of the symbol just decoded as `d` (with the tree unchanged since): the
    // standard update (rebuild at root count 8000h, then every count from the leaf to the root,
    // a node moved forward past the nodes it now outweighs). Until the first move the nodes to
    // count are the decoded code's own; after a move, the moved place's ancestors.
    void update(const Decoded& d) {
        unsigned root = freq[kRoot];
        update(d, root);
    }
    // The same, with the root's count also held in `root` and kept there: the next symbol then
    // need not load the count that this one stored last (random data decodes 4 % faster).
    void update(const Decoded& d, unsigned& root) {
        if (root == kMaxFrequency) [[unlikely]] {
            rebuild();
            countFrom(prnt[d.leaf]);
            root = freq[kRoot];
            return;
        }
        unsigned n = d.depth;
        if (n > kTableBits) {
            // A leaf below the table trades places whether it moves or not (with itself when
            // it stays): on random data it moves in 86 % of symbols, and the branch on it
            // guessed wrong more often than the trade costs.
            const unsigned c = d.node;
            countFromDeep(prnt[tradeLeaf(c, d.leaf, freq[c] + 1u)], ++root);
            return;
        }
        const unsigned place = d.prefix | kTableSize;
        const unsigned skip = kTableBits - n;  // table levels below the code's end
        // A count equal to the next node's moves at once (on image-like data, most symbols):
        // that one goes the plain way at once.
        if (const unsigned c = topNode[place >> skip]; freq[c] != freq[c + 1] && countTableLevels(place)) {
            freq[kRoot] = static_cast<std::uint16_t>(++root);
            return;
        }
        for (unsigned at = place >> skip; n != 0; --n, at >>= 1) {
            const unsigned c = topNode[at];
            const unsigned k = ++freq[c];
            if (k > freq[c + 1]) [[unlikely]] {
                countFrom(prnt[moveForward(c, k)]);
                ++root;
                return;
            }
        }
        // The root never moves: freq[T] is above every count.
        freq[kRoot] = static_cast<std::uint16_t>(++root);
    }

    // Halves the leaf counts (rounding up) and builds the tree anew from them, as
    // AdaptiveTree::rebuild does.
    void rebuild() {
        rebuildOrder(freq.data(), son.data());
        for (unsigned i = 0; i < kTreeSize; ++i) {
            const unsigned k = son[i];
            prnt[k] = prnt[k + 1] = static_cast<std::uint16_t>(i);
        }
        markAll();
    }

private:
    void buildStart() {
        for (unsigned i = 0; i < kSymbols; ++i) {
            freq[i] = 1;
            son[i] = static_cast<std::uint16_t>(kLeafBase + 2 * i);
            prnt[kLeafBase + 2 * i] = prnt[kLeafBase + 2 * i + 1] = static_cast<std::uint16_t>(i);
        }
        for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
            freq[j] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
            son[j] = static_cast<std::uint16_t>(i);
            prnt[i] = prnt[i + 1] = static_cast<std::uint16_t>(j);
        }
        freq[kTreeSize] = freq[kTreeSize + 1] = freq[kTreeSize + 2] = 0xFFFF;
        prnt[kRoot] = static_cast<std::uint16_t>(kRoot);  // the climbs end at the root, its own parent
        markAll();
    }

    // Counts the code's nodes in the table's levels all at once: the seven places of `place`'s
    // prefix, deepest first (below the code's end, the spares). When a level would call for a
    // move, the counts are taken back and false is returned.
    bool countTableLevels(unsigned place) {
        unsigned over = 0;
        for (unsigned i = 0; i < kTableBits; ++i) {
            const unsigned c = topNode[place >> i];
            const unsigned k = freq[c] + 1u;
            over |= freq[c + 1] - k;  // the top bit is set where k outweighs the next node
            freq[c] = static_cast<std::uint16_t>(k);
        }
        if ((over >> 31) == 0) [[likely]] return true;
        takeBack(place);
        return false;
    }
    // Out of line: kept in the loop, its places held registers the common way needs.
    [[gnu::noinline]] void takeBack(unsigned place) {
        for (unsigned i = 0; i < kTableBits; ++i) --freq[topNode[place >> i]];
    }

    // Counts from node c to the root, the plain way (after a rebuild or a move).
    void countFrom(unsigned c) {
        std::size_t at = c;
        while (at != kRoot) {
            countOne(at);
            at = prnt[at];
        }
        ++freq[kRoot];  // the root never moves: freq[T] is above every count
    }
    // From a node near the bottom (the parent of a leaf below the table, after its trade):
    // kDeepLevels levels whatever the depth, the root being its own parent and its count set
    // afterwards, so that the straight part's end is no guess. On random data nearly every code
    // is 8 bits long, so the climb from the leaf's parent to the root's children is seven
    // levels; an eighth fixed level only counted the root again. The levels are straight code
    // with no call in them: a move, in 4 % of them on random data, leaves them for the plain
    // climb out of line.
    static constexpr unsigned kDeepLevels = 7;
    void countFromDeep(unsigned c, unsigned rootAfter) {
        const auto root = static_cast<std::uint16_t>(rootAfter);
        std::size_t at = c;
#pragma GCC unroll 8
        for (unsigned i = 0; i < kDeepLevels; ++i) {
            const auto k = static_cast<std::uint16_t>(freq[at] + 1);
            freq[at] = k;
            if (k > freq[at + 1]) [[unlikely]] {
                climbAfterMove(at, k, root);
                return;
            }
            // The root's children are always nodes R − 2 and R − 1 (the root never moves), so
            // a climb that ends at one of them needs no load of its parent.
            if (i + 1 == kDeepLevels && at >= kRoot - 2) {
                freq[kRoot] = root;
                return;
            }
            at = prnt[at];
        }
        while (at != kRoot) {
            countOne(at);
            at = prnt[at];
        }
        freq[kRoot] = root;
    }
    // Node `at` of countFromDeep's climb moves: the rest of the climb goes the plain way.
    [[gnu::noinline]] void climbAfterMove(std::size_t at, unsigned k, std::uint16_t root) {
        at = prnt[moveGuessed(static_cast<unsigned>(at), k)];
        while (at != kRoot) {
            countOne(at);
            at = prnt[at];
        }
        freq[kRoot] = root;
    }
    // One more for node `at`, moved forward when it now outweighs the next. Here and in update,
    // a full-width index and a 16-bit count let the next count's load take the same address
    // with +2, without the copies a 32-bit index and count cost on every level.
    void countOne(std::size_t& at) {
        std::uint16_t* const f = freq.data() + at;
        const auto k = static_cast<std::uint16_t>(*f + 1);
        *f = k;
        if (k > f[1]) [[unlikely]] at = moveForward(static_cast<unsigned>(at), k);
    }

    // Node c now counts k: it trades places (with its subtree) with the last node still
    // counting k − 1, which is c itself when the node after it counts k or more (the trade then
    // changes nothing). Returns that node's place.
    unsigned moveForward(unsigned c, unsigned k) { return trade(c, lastBelow(k, c), k); }

    // moveForward for a node c that moves (the node after it counts k − 1), with the node to
    // trade with guessed as in tradeLeaf: on random data the leaf's parent moves in 8 % of
    // symbols, and the guess makes random data decode 5 to 7 % faster.
    unsigned moveGuessed(unsigned c, unsigned k) {
        const unsigned slot = (k - 1) & (kRunGuesses - 1);
        const unsigned guess = runEnd[slot];
        // c itself already counts k, so the node before it, counting k − 1, would pass the
        // counts' check as well.
        const unsigned l = freq[guess] == k - 1 && freq[guess + 1] >= k && guess > c ? guess : lastBelow(k, c);
        runEnd[slot] = static_cast<std::uint16_t>(l - unsigned{l != 0});  // l > c, but the entry must stay a node
        return trade(c, l, k);
    }

    // Node c, counting k, and node l trade places with their subtrees; l then counts k and c
    // what l counted.
    unsigned trade(unsigned c, unsigned l, unsigned k) {
        freq[c] = freq[l];
        freq[l] = static_cast<std::uint16_t>(k);
        const unsigned i = son[c];
        prnt[i] = prnt[i + 1] = static_cast<std::uint16_t>(l);
        const unsigned j = son[l];
        son[l] = static_cast<std::uint16_t>(i);
        prnt[j] = prnt[j + 1] = static_cast<std::uint16_t>(c);
        son[c] = static_cast<std::uint16_t>(j);
        if ((topPlace[c] | topPlace[l]) != 0) [[unlikely]] refreshPair(c, l);
        return l;
    }

    // The leaf `leaf` at node c, below the table's levels, now counts k while freq[c] still
    // holds k − 1: moveForward without the loads it needs no more. c's son is the leaf, the
    // node c trades with counts k − 1 (so c's count stays unless it trades with itself), and
    // c has no place in the top levels.
    //
    // The run of k − 1 ends at the node guessed for it when that node counts k − 1 and the next
    // one more. On random data the guess holds in 99 % of symbols, and the search it saves ends
    // after a run of any length up to sixteen counts or more, a branch that is often guessed
    // wrong: random data decodes 8 to 27 % faster. Once the leaf has left the run, the run ends
    // one node before.
    unsigned tradeLeaf(unsigned c, unsigned leaf, unsigned k) {
        // The guess for after the trade is stored before the check, so that the slot's index
        // need not be kept through it (the compiler kept it on the stack: random data +2 to +4 %).
        const unsigned slot = (k - 1) & (kRunGuesses - 1);
        const unsigned guess = runEnd[slot];
        unsigned l = guess;
        runEnd[slot] = static_cast<std::uint16_t>(guess - unsigned{guess != 0});
        // The counts ascend, so a node after one of k − 1 counts k or more unless it counts
        // k − 1 as well. Two plain tests take fewer operations than one without a branch, and
        // every operation here waits for the guess's load: random data +1 to +2 %.
        if (freq[guess] != k - 1 || freq[guess + 1] == k - 1) [[unlikely]] {
            l = lastBelow(k, c);
            runEnd[slot] = static_cast<std::uint16_t>(l - unsigned{l != 0});
        }
        freq[l] = static_cast<std::uint16_t>(k);  // c keeps k − 1 unless it is l
        const unsigned j = son[l];
        // The leaf's own pointer is not kept: it is read only after a rebuild, which sets every
        // parent from the sons anew (random data +2 to +3 %).
        prnt[j] = prnt[j + 1] = static_cast<std::uint16_t>(c);
        son[l] = static_cast<std::uint16_t>(leaf);
        son[c] = static_cast<std::uint16_t>(j);
        if (topPlace[l] != 0) [[unlikely]] refreshPair(c, l);
        return l;
    }

    // The last node from `from` on whose count is below k, `from` itself taken as one (the
    // counts after it are looked at; the guard freq[T] stops every search), as
    // AdaptiveTree::lastBelow.
    unsigned lastBelow(unsigned k, unsigned from) const {
#if defined(__SSE2__)
        static_assert(kCounts >= kTreeSize + kSearchWidth, "a search from T - 1 reads the counts after it");
        return lastBelowWide(freq.data(), k, from);
#else
        // The next three at once, without branches, then galloping.
        const unsigned n =
            unsigned{freq[from + 1] < k} + unsigned{freq[from + 2] < k} + unsigned{freq[from + 3] < k};
        if (n < 3) [[likely]] return from + n;
        from += 3;
        unsigned step = 4;
        while (freq[from + step < kTreeSize ? from + step : kTreeSize] < k) {
            from += step;
            step *= 2;
        }
        unsigned hi = from + step < kTreeSize ? from + step : kTreeSize;
        while (hi - from > 1) {
            const unsigned mid = from + (hi - from) / 2;
            if (freq[mid] < k) {
                from = mid;
            } else {
                hi = mid;
            }
        }
        return from;
#endif
    }

    // The table, the nodes by place and the places by node. A node has a place exactly when it
    // lies in the top levels; a node below one without a place has none.
    void markAll() {
        topPlace.fill(0);
        for (unsigned depth = 1; depth <= kTableBits; ++depth) {
            freq[spareOf(depth)] = 0;
            freq[spareOf(depth) + 1] = 0xFFFF;
        }
        mark(son[kRoot], 1, 0);
        mark(son[kRoot] + 1u, 1, 1);
    }
    void mark(unsigned x, unsigned depth, unsigned code) {
        const unsigned place = (1u << depth) | code;
        topPlace[x] = static_cast<std::uint16_t>(place);
        topNode[place] = static_cast<std::uint16_t>(x);
        const unsigned s = son[x];
        if (s >= kTreeSize) {
            const unsigned first = code << (kTableBits - depth);
            const unsigned n = 1u << (kTableBits - depth);
            const auto e = static_cast<std::uint16_t>((s << kLengthBits) | depth);
            for (unsigned i = 0; i < n; ++i) table[first + i] = e;
            for (unsigned below = 1; below <= kTableBits - depth; ++below) {
                const auto spare = static_cast<std::uint16_t>(spareOf(depth + below));
                for (unsigned i = 0; i < (1u << below); ++i) topNode[(place << below) + i] = spare;
            }
        } else if (depth == kTableBits) {
            table[code] = static_cast<std::uint16_t>((s << kLengthBits) | depth);
            unmark(s);  // places left from a subtree that came from higher up
            unmark(s + 1);
        } else {
            mark(s, depth + 1, code * 2);
            mark(s + 1, depth + 1, code * 2 + 1);
        }
    }
    void unmark(unsigned x) {
        if (topPlace[x] == 0) return;
        topPlace[x] = 0;
        const unsigned s = son[x];
        if (s < kTreeSize) {
            unmark(s);
            unmark(s + 1);
        }
    }
    // Place x got another subtree: its part in the top levels is marked and tabled anew, or,
    // for a place below them, the places the subtree brought along are cleared.
    void refreshAt(unsigned x) {
        if (const unsigned place = topPlace[x]; place != 0) {
            const unsigned depth = static_cast<unsigned>(std::bit_width(place)) - 1;
            mark(x, depth, place - (1u << depth));
            return;
        }
        const unsigned s = son[x];
        if (s < kTreeSize) {
            unmark(s);
            unmark(s + 1);
        }
    }
    // Nodes c and l (one of them in the top levels) traded subtrees. At one depth, the subtrees
    // keep their shape and only change places: below c's and l's places, level by level, the
    // nodes trade as blocks (each block's places are consecutive), and so do the table's
    // entries. The common depths have their own straight code.
    [[gnu::noinline]] void refreshPair(unsigned c, unsigned l) {
        const unsigned p = topPlace[c];
        const unsigned q = topPlace[l];
        if (std::bit_width(p) != std::bit_width(q)) {
            refreshAt(c);
            refreshAt(l);
            return;
        }
        const unsigned below = kTableBits + 1 - static_cast<unsigned>(std::bit_width(p));  // levels under them
        const unsigned a = (p << below) & (kTableSize - 1);
        const unsigned b = (q << below) & (kTableSize - 1);
        switch (below) {
            case 0:
                std::swap(table[a], table[b]);
                return;
            case 1:
                tradeNodes<2>(p << 1, q << 1);
                tradeEntries<2>(a, b);
                return;
            case 2:
                tradeNodes<2>(p << 1, q << 1);
                tradeNodes<4>(p << 2, q << 2);
                tradeEntries<4>(a, b);
                return;
            default:
                break;
        }
        for (unsigned j = 1; j <= below; ++j) {
            for (unsigned i = 0; i < (1u << j); ++i) tradeNode((p << j) + i, (q << j) + i);
        }
        for (unsigned i = 0; i < (1u << below); ++i) std::swap(table[a + i], table[b + i]);
    }
    void tradeNode(unsigned a, unsigned b) {
        const unsigned x = topNode[a];
        const unsigned y = topNode[b];
        topNode[a] = static_cast<std::uint16_t>(y);
        topNode[b] = static_cast<std::uint16_t>(x);
        topPlace[y] = static_cast<std::uint16_t>(a);
        topPlace[x] = static_cast<std::uint16_t>(b);
    }
    template <unsigned n>
    void tradeNodes(unsigned a, unsigned b) {
        for (unsigned i = 0; i < n; ++i) tradeNode(a + i, b + i);
    }
    template <unsigned n>
    void tradeEntries(unsigned a, unsigned b) {
        for (unsigned i = 0; i < n; ++i) std::swap(table[a + i], table[b + i]);
    }
};

}  // namespace kalmir::lzhuf
