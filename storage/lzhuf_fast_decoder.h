#pragma once
// The fast method-2 decoder: unpackFast gives exactly what lzhuf::unpackPlain gives (the
// differential test and the fuzz target compare them on every input), with its own copy of the
// adaptive tree, FastDecoderTreeOf, laid out for decoding: a young tree with a 6-bit table, then
// (from root count kGrownRoot) a grown one with a 7-bit table that takes over its nodes. Both
// make the same counts, nodes and trades as lzhuf::AdaptiveTree, so every code is the same bit
// for bit. What they rely on:
//
// - Counts ascend with the node number, and FFFFh guards follow the last node, so a search for
//   the end of a run of counts stops without a bound check (the SSE2 search reads
//   kSearchWidth counts past T − 1).
// - Leaf pointers: the son of a leaf is kLeafBase + 2 × symbol and its pointer sits at
//   prnt[son], so a trade may always write prnt[son] and prnt[son + 1] (for a leaf the second
//   is a spare). Leaf pointers are read only right after a rebuild, which sets all of them from
//   the sons, so trades need not keep them right.
// - The table: the first kTableBits bits of a code give the leaf and the code's length, or the
//   node at depth kTableBits. It is kept current on trades that touch the top kTableBits levels;
//   trades below them (the common ones) leave it alone.
// - topNode holds the node at every place of those levels (depth d, code x at (1 << d) | x), so
//   the update counts a short code's nodes from its prefix, all levels at once, instead of
//   climbing the parents. The places below a leaf name a spare count of their level, which
//   takes the 1 added there without calling for a move (a spare starts at 0 at every rebuild
//   and stays below the FFFFh after it). topPlace is the inverse: a node's place, or 0. Two
//   nodes of one depth trade their subtrees' places and table entries as blocks.
// - runEnd guesses, by count mod kRunGuesses, the last node of the run of that count (the node
//   a leaf of that count trades with). A guess is always checked against the counts before
//   use, so a stale one costs a search and nothing else. Every entry is a node below T − 1.
// - The root never moves (the guard after it outweighs every count), and it is its own parent,
//   so a climb of a fixed number of levels may run into it. Its count is kept by the caller
//   between symbols too.
// - The bit buffer holds at least 56 valid bits before each code: the deepest code (22 bits
//   for root counts up to 8000h) and a position (14 bits).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "storage/lzhuf_tree.h"

namespace kalmir::lzhuf {

#if defined(__SSE2__)
// The last node from `from` on whose count is below k (freq[from] is), sixteen counts a step
// with no branch on the run's length, whose length follows no pattern.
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

template <unsigned TableBits>
struct FastDecoderTreeOf {
    static constexpr unsigned kTableBits = TableBits;
    static constexpr unsigned kTableSize = 1u << kTableBits;
    static constexpr unsigned kLeafBase = kTreeSize;  // son of a leaf: kLeafBase + 2 × symbol
    static constexpr unsigned kLengthBits = 4;        // a table entry: son << 4 | bits used
    // After the guards freq[T..T + 2], two entries for each top level: its spare count and
    // FFFFh after it.
    static constexpr unsigned kSpares = kTreeSize + 3;
    // A search from T − 1 reads kSearchWidth counts after it.
    static constexpr unsigned kCounts = std::max(kSpares + 2 * kTableBits, kTreeSize + kSearchWidth);
    static constexpr unsigned spareOf(unsigned depth) { return kSpares + 2 * (depth - 1); }
    static constexpr unsigned kRunGuesses = 256;

    std::array<std::uint16_t, kCounts> freq;
    std::array<std::uint16_t, kTreeSize + 2 * kSymbols> prnt;  // parents, then leaf pointers
    std::array<std::uint16_t, kTreeSize> son;                  // first child, or a leaf's value
    std::array<std::uint16_t, kTableSize> table;
    std::array<std::uint16_t, 2 * kTableSize> topNode;  // node by place
    std::array<std::uint16_t, kCounts> topPlace;        // place by node (spares' entries unread)
    std::array<std::uint16_t, kRunGuesses> runEnd;

    static constexpr unsigned symbolOf(unsigned leaf) { return (leaf - kLeafBase) >> 1; }

    // The reference tree's start, converted once and copied.
    void start() {
        static const FastDecoderTreeOf initial = [] {
            FastDecoderTreeOf t{};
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
    // The code whose first kTableBits bits are `prefix`, `bits` the stream at the code: the
    // table's bits, then one bit per level. The prefix comes separately so that the table's load
    // need not wait for the bit buffer's top-up.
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

    // Counts one more of the symbol just decoded as `d`, as AdaptiveTree::update does.
    void update(const Decoded& d) {
        unsigned root = freq[kRoot];
        update(d, root);
    }
    // The same, with the root's count held in `root` as well, so that the next symbol need not
    // load what this one stored last.
    void update(const Decoded& d, unsigned& root) {
        if (root == kMaxFrequency) [[unlikely]] {
            rebuild();
            countFrom(prnt[d.leaf]);
            root = freq[kRoot];
            return;
        }
        unsigned n = d.depth;
        if (n > kTableBits) {
            // A leaf below the table trades places whether it moves or not (with itself when it
            // stays): a branch on it is guessed wrong more often than the trade costs.
            const unsigned c = d.node;
            countFromDeep(prnt[tradeLeaf(c, d.leaf, freq[c] + 1u)], ++root);
            return;
        }
        const unsigned place = d.prefix | kTableSize;
        const unsigned skip = kTableBits - n;  // table levels below the code's end
        // A leaf whose count equals the next one's moves at once: straight to the plain way.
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
        freq[kRoot] = static_cast<std::uint16_t>(++root);
    }

    // As AdaptiveTree::rebuild, then every parent, leaf pointer and top-level record anew.
    void rebuild() {
        rebuildOrder(freq.data(), son.data());
        setParents();
        markAll();
    }

    // The counts, nodes, parents and guesses of `young` (a tree with another table), with this
    // tree's own table and top levels made for them.
    template <unsigned OtherBits>
    void growFrom(const FastDecoderTreeOf<OtherBits>& young) {
        std::copy_n(young.freq.begin(), kTreeSize + 3, freq.begin());  // the nodes and the guards
        prnt = young.prnt;
        son = young.son;
        runEnd = young.runEnd;
        markAll();
    }

private:
    void buildStart() {
        AdaptiveTree plain;
        plain.start();
        for (unsigned i = 0; i < kTreeSize; ++i) {
            freq[i] = plain.freq[i];
            const unsigned s = plain.son[i];
            son[i] = static_cast<std::uint16_t>(s >= kTreeSize ? kLeafBase + 2 * (s - kTreeSize) : s);
        }
        setParents();
        freq[kTreeSize] = freq[kTreeSize + 1] = freq[kTreeSize + 2] = 0xFFFF;
        prnt[kRoot] = static_cast<std::uint16_t>(kRoot);
        runEnd.fill(0);
        markAll();
    }
    void setParents() {
        for (unsigned i = 0; i < kTreeSize; ++i) {
            const unsigned k = son[i];
            prnt[k] = prnt[k + 1] = static_cast<std::uint16_t>(i);
        }
    }

    // Counts the kTableBits places of `place`'s prefix at once, deepest first (below the
    // code's end, the spares). When a level would call for a move, the counts are taken back
    // and false is returned.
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
    // Out of line, so that the common way keeps its registers.
    [[gnu::noinline]] void takeBack(unsigned place) {
        for (unsigned i = 0; i < kTableBits; ++i) --freq[topNode[place >> i]];
    }

    // Counts from node c to the root, the plain way.
    void countFrom(unsigned c) {
        std::size_t at = c;
        while (at != kRoot) {
            countOne(at);
            at = prnt[at];
        }
        ++freq[kRoot];
    }
    // From the parent of a leaf below the table: kDeepLevels levels of straight code whatever
    // the depth (the root is its own parent and its count is set afterwards), so that the end
    // of the straight part is no guess. Most deep codes are 8 bits long, so seven levels reach
    // the root's children. A move leaves for the plain climb out of line.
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
            // The root's children are always nodes R − 2 and R − 1: no load of their parent.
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
    [[gnu::noinline]] void climbAfterMove(std::size_t at, unsigned k, std::uint16_t root) {
        at = prnt[moveGuessed(static_cast<unsigned>(at), k)];
        while (at != kRoot) {
            countOne(at);
            at = prnt[at];
        }
        freq[kRoot] = root;
    }
    // One more for node `at`, moved when it now outweighs the next. A full-width index and a
    // 16-bit count let the next count's load use the same address, without copies.
    void countOne(std::size_t& at) {
        std::uint16_t* const f = freq.data() + at;
        const auto k = static_cast<std::uint16_t>(*f + 1);
        *f = k;
        if (k > f[1]) [[unlikely]] at = moveForward(static_cast<unsigned>(at), k);
    }

    // Node c now counts k: it trades places with the last node still counting k − 1 (c itself
    // when none follows). Returns that node's place.
    unsigned moveForward(unsigned c, unsigned k) { return trade(c, lastBelow(k, c), k); }

    // moveForward for a node c whose next node counts k − 1, taking the guessed run end.
    unsigned moveGuessed(unsigned c, unsigned k) {
        const unsigned slot = (k - 1) & (kRunGuesses - 1);
        const unsigned guess = runEnd[slot];
        // c already counts k, so the node before it would pass the counts' check too: the
        // guess must lie after c.
        const unsigned l = freq[guess] == k - 1 && freq[guess + 1] >= k && guess > c ? guess : lastBelow(k, c);
        runEnd[slot] = static_cast<std::uint16_t>(l - unsigned{l != 0});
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

    // The leaf `leaf` at node c (below the table's levels) now counts k while freq[c] still
    // holds k − 1: moveForward without the loads it needs no more, with the guessed run end.
    // Once the leaf has left the run of k − 1, that run ends one node before.
    unsigned tradeLeaf(unsigned c, unsigned leaf, unsigned k) {
        // The guess for after the trade is stored before the check, so the slot's index need
        // not live through it.
        const unsigned slot = (k - 1) & (kRunGuesses - 1);
        const unsigned guess = runEnd[slot];
        unsigned l = guess;
        runEnd[slot] = static_cast<std::uint16_t>(guess - unsigned{guess != 0});
        // The counts ascend: a node after one of k − 1 counts k or more unless it counts k − 1.
        if (freq[guess] != k - 1 || freq[guess + 1] == k - 1) [[unlikely]] {
            l = lastBelow(k, c);
            runEnd[slot] = static_cast<std::uint16_t>(l - unsigned{l != 0});
        }
        freq[l] = static_cast<std::uint16_t>(k);  // c keeps k − 1 unless it is l
        const unsigned j = son[l];
        prnt[j] = prnt[j + 1] = static_cast<std::uint16_t>(c);  // the leaf's own pointer is not kept
        son[l] = static_cast<std::uint16_t>(leaf);
        son[c] = static_cast<std::uint16_t>(j);
        if (topPlace[l] != 0) [[unlikely]] refreshPair(c, l);
        return l;
    }

    // The last node from `from` on whose count is below k, `from` itself taken as one.
    unsigned lastBelow(unsigned k, unsigned from) const {
#if defined(__SSE2__)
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

    // The table, the nodes by place and the places by node, anew.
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
    // Place x got another subtree: marked anew if x is in the top levels, else the places the
    // subtree brought along are cleared.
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
    // Nodes c and l (one of them in the top levels) traded subtrees. At one depth the subtrees
    // keep their shape: below the two places, level by level, the nodes trade as blocks, and so
    // do the table's entries (straight code for the common depths).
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

// While the tree is young its counts are few and alike, so nodes near the root trade places at
// nearly every symbol, and every trade in the table's levels costs the table's upkeep: a young
// tree keeps a 6-bit table. A grown tree (root count kGrownRoot) decodes more from a 7-bit one
// and trades near the root seldom; it takes over the young tree's nodes then.
using FastDecoderTree = FastDecoderTreeOf<7>;
using YoungDecoderTree = FastDecoderTreeOf<6>;
inline constexpr unsigned kGrownRoot = 8192;

// The working state of one decoder: both trees, started anew by every block.
struct FastDecoderTrees {
    YoungDecoderTree young;
    FastDecoderTree grown;
};

namespace fast_detail {

inline std::uint64_t loadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
        return __builtin_bswap64(v);
    }
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// The stream's next bits from the top, `valid` of them counted. Away from the end of the packed
// bytes eight bytes are loaded at once and only the whole bytes that fit are counted; the bits
// below the counted ones are the stream's next bits, so the next top-up ORs the same bits again.
struct Bits {
    std::uint64_t bits;
    unsigned valid;
    const std::uint8_t* at;  // the next stream byte not yet counted
};
// Near the end of the packed bytes, a byte at a time, starting over at the first after the last.
// Out of line, to leave the decoding loop its registers.
[[gnu::noinline]] inline Bits refillByBytes(Bits b, const std::uint8_t* begin, const std::uint8_t* end) {
    while (b.valid < 56) {  // at most 63 after it: the eight-byte top-up shifts by `valid`
        b.bits |= std::uint64_t{*b.at} << (56 - b.valid);
        b.at = b.at + 1 == end ? begin : b.at + 1;
        b.valid += 8;
    }
    return b;
}

}  // namespace fast_detail

// Room the word-wise copies of a match need before the end: their last eight-byte store starts
// at most 56 bytes on (a whole number of pattern lengths, from five to eight bytes, below kMaxMatch).
inline constexpr std::ptrdiff_t kCopyRoom = 64;

namespace fast_detail {

// The packed stream as the decoding loop reads it.
struct Stream {
    Bits in;
    const std::uint8_t* begin;
    const std::uint8_t* end;
    const std::uint8_t* wideStop;  // eight-byte loads start before this
    void refill() {
        if (in.at < wideStop) [[likely]] {
            in.bits |= loadBigEndian64(in.at) >> in.valid;
            in.at += (63 - in.valid) >> 3;
            in.valid |= 56;
        } else {
            in = refillByBytes(in, begin, end);
        }
    }
};

struct Output {
    std::uint8_t* data;
    std::uint8_t* at;
    std::uint8_t* end;    // the text's end (or the block's, if that comes first)
    std::uint8_t* limit;  // the block's end: a last match may run on to it
};

// Decodes symbols with `tree` until the text's end or until the root counts `untilRoot`.
// The stream and the count are copies here: the output's byte stores could reach anything
// behind a reference, so each would reload it.
template <typename Tree>
void decodeSymbols(Tree& tree, Stream& from, Output& output, unsigned& rootCount, unsigned untilRoot) {
    Stream stream = from;
    unsigned root = rootCount;
    std::uint8_t* const data = output.data;
    std::uint8_t* const end = output.end;
    std::uint8_t* const limit = output.limit;
    std::uint8_t* o = output.at;
    while (o < end && root < untilRoot) {
        // A symbol and its position take at most 36 bits, so 20 or more are still valid here:
        // the code's first bits are read before the top-up, whose load the table's need not wait for.
        const auto prefix = static_cast<unsigned>(stream.in.bits >> (64 - Tree::kTableBits));
        stream.refill();
        const typename Tree::Decoded code = tree.decode(prefix, stream.in.bits);
        stream.in.bits <<= code.depth;
        stream.in.valid -= code.depth;
        tree.update(code, root);
        const unsigned c = Tree::symbolOf(code.leaf);
        if (c < 256) {
            *o++ = static_cast<std::uint8_t>(c);
            continue;
        }
        unsigned i = static_cast<unsigned>(stream.in.bits >> 56);
        stream.in.bits <<= 8;
        const unsigned extra = kPositionLength[i] - 2u;  // 1..6
        i = (i << extra) | static_cast<unsigned>(stream.in.bits >> (64 - extra));
        stream.in.bits <<= extra;
        stream.in.valid -= 8 + extra;
        const unsigned position = (unsigned{kPositionCode[i >> extra]} << 6) | (i & 0x3F);
        // Matches copy from the output itself: ring position r − position − 1 is the output byte
        // (position mod 256) + 1 back. Only a match reaching before the first byte reads the
        // start ring.
        const std::size_t distance = (position & (kRingSize - 1)) + 1;
        const std::size_t length = std::min<std::size_t>(c - 253, static_cast<std::size_t>(limit - o));
        const auto count = static_cast<std::size_t>(o - data);
        if (distance > count) {
            for (std::size_t k = 0; k < length; ++k) {
                const std::size_t at = count + k;
                o[k] = at >= distance ? data[at - distance]
                                      : kStartRing[(kStartRingPosition + at - distance) & (kRingSize - 1)];
            }
        } else if (end - o >= kCopyRoom) {
            // Eight bytes at a time; the up to 7 bytes written past the match are rewritten by
            // the symbols that still follow.
            const std::uint8_t* const src = o - distance;
            if (distance >= 8) {
                // Each word's source lies before it.
                for (std::size_t k = 0; k < length; k += 8) std::memcpy(o + k, src + k, 8);
            } else {
                // A short distance repeats its bytes: one word of the pattern, stored at steps of
                // the largest multiple of the distance that fits in it, instead of a byte at a
                // time, each waiting for the one before.
                std::uint8_t pattern[8];
                for (std::size_t k = 0; k < 8; ++k) pattern[k] = src[k % distance];
                const std::size_t step = 8 - 8 % distance;
                for (std::size_t k = 0; k < length; k += step) std::memcpy(o + k, pattern, 8);
            }
        } else {
            const std::uint8_t* const src = o - distance;
            for (std::size_t k = 0; k < length; ++k) o[k] = src[k];
        }
        o += length;
    }
    output.at = o;
    from = stream;
    rootCount = root;
}

}  // namespace fast_detail

// Method 2, as unpackPlain, with `trees` as the working state (started anew): the young tree
// until its root counts kGrownRoot, then the grown one.
inline std::size_t unpackFast(FastDecoderTrees& trees, std::span<const std::uint8_t> packed,
                              std::span<std::uint8_t> out) {
    if (packed.empty()) return 0;
    if (!out.empty()) std::memset(out.data(), 0, out.size());

    const std::uint8_t* const inBegin = packed.data();
    const std::uint8_t* const inEnd = inBegin + packed.size();
    // Eight-byte loads start before wideStop (nowhere when there are fewer packed bytes).
    fast_detail::Stream stream{{0, 0, inBegin}, inBegin, inEnd, packed.size() >= 8 ? inEnd - 7 : inBegin};
    std::uint32_t textSize = 0;
    for (int i = 0; i < 4; ++i) {
        textSize |= static_cast<std::uint32_t>(*stream.in.at) << (8 * i);
        stream.in.at = stream.in.at + 1 == inEnd ? inBegin : stream.in.at + 1;
    }
    if (textSize == 0) return out.size();

    std::uint8_t* const data = out.data();
    fast_detail::Output output{data, data, data + std::min<std::size_t>(textSize, out.size()), data + out.size()};
    trees.young.start();
    unsigned root = trees.young.freq[kRoot];
    stream.refill();
    fast_detail::decodeSymbols(trees.young, stream, output, root, kGrownRoot);
    if (output.at < output.end) {
        trees.grown.growFrom(trees.young);
        fast_detail::decodeSymbols(trees.grown, stream, output, root, ~0u);
    }
    return out.size();
}

}  // namespace kalmir::lzhuf
