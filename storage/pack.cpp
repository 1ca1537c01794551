// The writers of the packing methods, for the authoring tools. Each produces exactly the
// stream its decoder consumes.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "storage/lzhuf_tree.h"
#include "storage/pack.h"

namespace kalmir {
namespace {

// ---- method 1: bit-flag LZ with an optimal parse -------------------------------------------

constexpr std::size_t kLzWindow = 256;
constexpr std::size_t kLzMinMatch = 2;
constexpr std::size_t kLzMaxMatch = 9;
constexpr std::uint32_t kLiteralBits = 9;   // flag bit + byte
constexpr std::uint32_t kMatchBits = 12;    // flag bit + three length bits + distance byte
constexpr std::int32_t kNoPosition = -1;

// Writes flag bits from the top of a 16-bit word; when a word is full the next one is
// reserved at once, so it lands in front of the bytes of the item that filled the previous.
struct FlagWriter {
    std::vector<std::uint8_t>& out;
    std::size_t wordAt = 0;
    std::uint32_t word = 0;
    std::uint32_t used = 0;

    explicit FlagWriter(std::vector<std::uint8_t>& o) : out(o) { reserve(); }
    void reserve() {
        wordAt = out.size();
        out.push_back(0);
        out.push_back(0);
        word = 0;
        used = 0;
    }
    void bit(std::uint32_t b) {
        word |= b << (15 - used);
        if (++used == 16) {
            store();
            reserve();
        }
    }
    void store() {
        out[wordAt] = static_cast<std::uint8_t>(word);
        out[wordAt + 1] = static_cast<std::uint8_t>(word >> 8);
    }
};

// The working tables of the method-1 writer, kept from call to call: allocating and touching
// fresh pages for every block cost more than the search itself.
struct BitFlagLzScratch {
    std::vector<std::uint8_t> bestLength;
    std::vector<std::uint16_t> bestDistance;
    std::vector<std::int32_t> head;
    std::vector<std::int32_t> previous;
    std::vector<std::uint32_t> cost;
    std::vector<std::uint8_t> step;
    std::vector<std::uint8_t> items;
};
thread_local BitFlagLzScratch bitFlagLzScratch;

std::vector<std::uint8_t> packBitFlagLz(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    BitFlagLzScratch& scratch = bitFlagLzScratch;

    // Longest match (capped at 9) at every position, from chains of positions that share their
    // first two bytes; the chain walk stops at the window's end or at a full-length match.
    std::vector<std::uint8_t>& bestLength = scratch.bestLength;
    std::vector<std::uint16_t>& bestDistance = scratch.bestDistance;
    std::vector<std::int32_t>& head = scratch.head;
    std::vector<std::int32_t>& previous = scratch.previous;
    bestLength.assign(n, 0);
    bestDistance.assign(n, 0);
    head.assign(65536, kNoPosition);
    previous.assign(n, kNoPosition);
    // Raw pointers: through the vectors (thread-local ones), every store made the compiler load
    // their data pointers again.
    const std::uint8_t* const bytes = data.data();
    std::uint8_t* const lengthAt = bestLength.data();
    std::uint16_t* const distanceAt = bestDistance.data();
    std::int32_t* const headOf = head.data();
    std::int32_t* const previousOf = previous.data();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t key = bytes[i] | (std::size_t{bytes[i + 1]} << 8);
        const std::size_t cap = std::min(kLzMaxMatch, n - i);
        std::size_t best = 0;
        std::size_t bestD = 0;
        for (std::int32_t p = headOf[key]; p != kNoPosition && i - static_cast<std::size_t>(p) <= kLzWindow;
             p = previousOf[static_cast<std::size_t>(p)]) {
            const std::size_t q = static_cast<std::size_t>(p);
            if (best >= 2 && bytes[q + best] != bytes[i + best]) continue;  // cannot beat the nearer match
            std::size_t len = 2;
            while (len < cap && bytes[q + len] == bytes[i + len]) ++len;
            if (len > best) {
                best = len;
                bestD = i - q;
                if (len == cap) break;
            }
        }
        lengthAt[i] = static_cast<std::uint8_t>(best);
        distanceAt[i] = static_cast<std::uint16_t>(bestD);
        previousOf[i] = headOf[key];
        headOf[key] = static_cast<std::int32_t>(i);
    }

    // Shortest path over positions: a literal costs 9 bits, any match 12, so from each position
    // every length up to the longest match is worth trying with the same distance.
    constexpr std::uint32_t kInfinite = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t>& cost = scratch.cost;
    std::vector<std::uint8_t>& step = scratch.step;  // length of the item ending here (1 = literal)
    cost.assign(n + 1, kInfinite);
    step.assign(n + 1, 0);
    std::uint32_t* const costAt = cost.data();
    std::uint8_t* const stepAt = step.data();
    costAt[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = costAt[i];
        if (c + kLiteralBits < costAt[i + 1]) {
            costAt[i + 1] = c + kLiteralBits;
            stepAt[i + 1] = 1;
        }
        const std::size_t longest = lengthAt[i];
        for (std::size_t len = kLzMinMatch; len <= longest; ++len) {
            if (c + kMatchBits < costAt[i + len]) {
                costAt[i + len] = c + kMatchBits;
                stepAt[i + len] = static_cast<std::uint8_t>(len);
            }
        }
    }
    std::vector<std::uint8_t>& items = scratch.items;  // item lengths in order
    items.clear();
    for (std::size_t i = n; i > 0; i -= step[i]) items.push_back(step[i]);
    std::reverse(items.begin(), items.end());

    std::vector<std::uint8_t> out;
    out.reserve(n + n / 8 + 4);
    FlagWriter flags(out);
    std::size_t pos = 0;
    for (std::uint8_t len : items) {
        if (len == 1) {
            flags.bit(0);
            out.push_back(data[pos]);
        } else {
            const auto code = static_cast<std::uint32_t>(len - kLzMinMatch);
            flags.bit(1);
            flags.bit((code >> 2) & 1);
            flags.bit((code >> 1) & 1);
            flags.bit(code & 1);
            out.push_back(static_cast<std::uint8_t>(256 - bestDistance[pos]));  // 256 back is 0
        }
        pos += len;
    }
    flags.store();
    return out;
}

// ---- method 2: LZHUF ------------------------------------------------------------------------

// MSB-first bit output. Every put stores the pending bits as a whole word and keeps the whole
// bytes: no loop over the bytes done, whose count (0 to 2 on a symbol) followed no pattern.
struct BitWriter {
    static constexpr std::size_t kRoom = 16;  // bytes kept free after `at` (a put writes 8)
    std::vector<std::uint8_t>& out;
    std::size_t at = 0;     // the bytes done end here
    std::uint64_t acc = 0;  // the pending bits are the low `count`
    int count = 0;

    BitWriter(std::vector<std::uint8_t>& o) : out(o), at(o.size()) { out.resize(at + kRoom); }
    // Codes and positions take well under 57 bits.
    void put(std::uint64_t value, int bits) {
        if (out.size() - at < kRoom) out.resize(2 * out.size());
        acc = (acc << bits) | value;
        count += bits;
        const std::uint64_t top = acc << (64 - count);
        std::uint8_t* to = out.data() + at;
        for (int i = 0; i < 8; ++i) to[i] = static_cast<std::uint8_t>(top >> (56 - 8 * i));
        at += static_cast<std::size_t>(count >> 3);
        count &= 7;
    }
    // The last byte, its low bits 0, is stored already.
    void flush() { out.resize(at + (count > 0 ? 1 : 0)); }
};

// The first byte of the position code group of each value of a position's upper two bits (the
// ring holds 256 positions).
constexpr std::array<unsigned, 4> kPositionFirstByte = [] {
    std::array<unsigned, 4> first{};
    for (unsigned upper = 0; upper < first.size(); ++upper) {
        while (lzhuf::kPositionCode[first[upper]] != upper) ++first[upper];
    }
    return first;
}();

struct LzhufEncoder {
    lzhuf::AdaptiveTree tree;
    BitWriter bits;

    void symbol(unsigned c) {
        const lzhuf::AdaptiveTree::Code code = tree.code(c);
        bits.put(code.bits, code.length);
        tree.update(c);
    }
    void position(unsigned p) {
        // The upper two bits through the code table, the lower six verbatim (positions are
        // below the ring's 256).
        const unsigned first = kPositionFirstByte[(p >> 6) & 3];
        const int len = lzhuf::kPositionLength[first];
        bits.put(first >> (8 - len), len);
        bits.put(p & 0x3F, 6);
    }
};

// The symbol of a match of `length` bytes.
constexpr unsigned matchSymbol(std::size_t length) { return static_cast<unsigned>(255 - lzhuf::kThreshold + length); }

// Distances up to this take the 3-bit position prefix (the upper bits of distance − 1 are 0).
constexpr std::size_t kNearDistance = 64;
// A match longer than this is not searched for again inside itself: its rest stands for the
// matches there (flat image areas would otherwise walk every chain to its end).
constexpr std::size_t kNiceLength = 16;
// Chain candidates tried at one position at most.
constexpr unsigned kMaxTries = 32;
// Shortest-path parses of a block from each starting point: the first priced from the
// starting counts, each later one from the symbol counts of the parse before it.
constexpr int kParseRounds = 2;
// The first starting point counts every byte as a literal and every match length this often.
constexpr std::uint32_t kSeedLengthCount = 5;
// Prices are in 1/kPriceScale bit.
constexpr std::uint32_t kPriceScale = 16;
// The longest stretch one shortest path covers: a block's at most 65,000 bytes, longer data
// (the tools can pack any length) is found, parsed and coded in pieces of this size, so the
// writer's tables stay of one size whatever the length.
constexpr std::size_t kParseSpan = std::size_t{1} << 16;

// Bits of the position code by the position's upper two bits (the ring holds 256 positions).
constexpr std::array<std::uint32_t, 4> kPositionBits = [] {
    std::array<std::uint32_t, 4> bits{};
    for (std::size_t upper = 0; upper < bits.size(); ++upper) bits[upper] = lzhuf::kPositionLength[kPositionFirstByte[upper]] + 6u;
    return bits;
}();
// Bits of the position code of a distance (1 to 256).
constexpr std::uint32_t positionBits(std::size_t distance) { return kPositionBits[((distance - 1) >> 6) & 3]; }
// ... of every distance up to kNearDistance.
constexpr std::uint32_t kNearPositionBits = positionBits(kNearDistance);
static_assert(positionBits(1) == kNearPositionBits);

struct LzhufMatches {
    std::uint8_t nearLength = 0;   // longest match within kNearDistance, 0 if none
    std::uint8_t farLength = 0;    // longest match in the ring, 0 if none of 3 bytes or more
    std::uint16_t nearDistance = 1;
    std::uint16_t farDistance = 1;
};

// One coded item: a literal (length 1) or a match.
struct LzhufItem {
    std::uint16_t length = 1;
    std::uint16_t distance = 0;
};

using SymbolCounts = std::array<std::uint32_t, lzhuf::kSymbols>;
using SymbolPrices = std::array<std::uint32_t, lzhuf::kSymbols>;

// The working tables of the method-2 writer, kept from call to call like method 1's.
struct LzhufScratch {
    std::vector<std::uint8_t> text;
    std::vector<std::int32_t> head;
    std::vector<std::int32_t> previous;
    std::vector<LzhufMatches> found;
    std::vector<std::uint32_t> cost;
    std::vector<LzhufItem> parse;
    std::vector<LzhufItem> best;
};
thread_local LzhufScratch lzhufScratch;

constexpr std::size_t kWordBytes = 8;

// How many bytes from `a` on equal those from `b`, up to `cap`; eight bytes a step (the first
// that differs is the lowest set byte of their XOR). Reads up to a word past `b + cap`.
std::size_t matchLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t cap) {
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t len = 0; len < cap; len += kWordBytes) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + len, kWordBytes);
            std::memcpy(&y, b + len, kWordBytes);
            if (x != y) return std::min(cap, len + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8);
        }
        return cap;
    } else {
        std::size_t len = 0;
        while (len < cap && a[len] == b[len]) ++len;
        return len;
    }
}

// The bytes in front of a piece that its matches may reach: the ring's whole content.
constexpr std::size_t kHistory = lzhuf::kRingSize;

// At every data position the longest match (nearest first among equals) and the longest whose
// distance takes the short position code; every shorter length is a prefix of one. `history`
// is what the decoder's ring holds before the first byte of `data` (kHistory bytes, oldest
// first).
void findLzhufMatches(std::span<const std::uint8_t> history, std::span<const std::uint8_t> data, LzhufScratch& scratch) {
    const std::size_t n = data.size();
    std::vector<std::uint8_t>& text = scratch.text;
    text.resize(kHistory + n + kWordBytes);  // matchLength reads a word past the last byte
    std::copy(history.begin(), history.end(), text.begin());
    std::copy(data.begin(), data.end(), text.begin() + kHistory);
    std::fill(text.end() - kWordBytes, text.end(), std::uint8_t{0});

    // Chains of positions sharing their first three bytes, over history and data.
    const std::size_t total = kHistory + n;
    std::vector<std::int32_t>& head = scratch.head;
    std::vector<std::int32_t>& previous = scratch.previous;
    head.assign(1 << 16, kNoPosition);
    previous.resize(total);
    auto key = [&](std::size_t p) {
        return ((std::size_t{text[p]} << 8) ^ (std::size_t{text[p + 1]} << 4) ^ text[p + 2]) & 0xFFFF;
    };
    for (std::size_t p = 0; p < kHistory && p + 2 < total; ++p) {
        const std::size_t k = key(p);
        previous[p] = head[k];
        head[k] = static_cast<std::int32_t>(p);
    }

    std::vector<LzhufMatches>& found = scratch.found;
    found.assign(n, LzhufMatches{});
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t p = kHistory + i;
        const std::size_t cap = std::min<std::size_t>(lzhuf::kMaxMatch, total - p);
        if (cap <= lzhuf::kThreshold) continue;
        LzhufMatches& m = found[i];
        const std::size_t k = key(p);
        if (i > 0 && found[i - 1].farLength > kNiceLength) {
            // Inside a long match: its rest stands for this position's matches, unsearched.
            const LzhufMatches& before = found[i - 1];
            m.farLength = static_cast<std::uint8_t>(before.farLength - 1);
            m.farDistance = before.farDistance;
            if (before.nearLength > lzhuf::kThreshold + 1) {
                m.nearLength = static_cast<std::uint8_t>(before.nearLength - 1);
                m.nearDistance = before.nearDistance;
            }
            previous[p] = head[k];
            head[k] = static_cast<std::int32_t>(p);
            continue;
        }
        unsigned tries = kMaxTries;
        for (std::int32_t q = head[k]; q != kNoPosition && p - static_cast<std::size_t>(q) <= lzhuf::kRingSize;
             q = previous[static_cast<std::size_t>(q)]) {
            if (tries-- == 0) break;
            const std::size_t src = static_cast<std::size_t>(q);
            if (m.farLength != 0 && text[src + m.farLength] != text[p + m.farLength]) continue;  // no longer
            const std::size_t len = matchLength(text.data() + src, text.data() + p, cap);
            if (len > m.farLength) {
                m.farLength = static_cast<std::uint8_t>(len);
                m.farDistance = static_cast<std::uint16_t>(p - src);
                if (p - src <= kNearDistance) {
                    m.nearLength = m.farLength;
                    m.nearDistance = m.farDistance;
                }
                if (len == cap) break;
            }
        }
        if (m.farLength <= lzhuf::kThreshold) m = LzhufMatches{};
        previous[p] = head[k];
        head[k] = static_cast<std::int32_t>(p);
    }
}

// The long-run price of every symbol in an adaptive coder that has seen `count` of each, in
// 1/kPriceScale bit: log2((total + symbols) / (count + 1)). A coder whose every symbol starts
// at count 1 codes a sequence in about log2((total + 313)! / 313!) − Σ log2(count!) bits,
// whatever the order, and one more symbol s adds exactly this much; the adaptive tree follows
// that within about 1 %.
void pricesFrom(const SymbolCounts& count, SymbolPrices& price) {
    std::uint64_t total = 0;
    for (const std::uint32_t c : count) total += c;
    const double all = std::log2(static_cast<double>(total + lzhuf::kSymbols));
    for (unsigned s = 0; s < lzhuf::kSymbols; ++s) {
        const double bits = all - std::log2(static_cast<double>(count[s]) + 1.0);
        price[s] = static_cast<std::uint32_t>(std::lround(bits * kPriceScale));
    }
}

// ln(n!), by Stirling's series (within 0.003 of the truth at n = 1, closer above).
double logFactorial(std::uint32_t n) {
    if (n < 2) return 0.0;
    const double x = n;
    constexpr double kHalfLogTwoPi = 0.91893853320467274;  // ln(2π) / 2
    return x * std::log(x) - x + 0.5 * std::log(x) + kHalfLogTwoPi + 1.0 / (12.0 * x);
}

// The size in bits of a parse of `items` items with these symbol counts and position bits,
// as that coder would code it.
double estimatedBits(const SymbolCounts& count, std::size_t items, std::uint64_t positions) {
    double nats = logFactorial(static_cast<std::uint32_t>(items + lzhuf::kSymbols - 1)) - logFactorial(lzhuf::kSymbols - 1);
    for (const std::uint32_t c : count) nats -= logFactorial(c);
    constexpr double kLn2 = 0.69314718055994531;
    return nats / kLn2 + static_cast<double>(positions);
}

// The longest match at every position, else a literal. Returns the estimated size of the
// parse and leaves its symbol counts in `count`.
double greedyParse(std::span<const std::uint8_t> data, const std::vector<LzhufMatches>& found,
                   std::vector<LzhufItem>& parse, SymbolCounts& count) {
    parse.clear();
    count.fill(0);
    std::uint64_t positions = 0;
    for (std::size_t i = 0; i < data.size();) {
        const LzhufMatches& m = found[i];
        const std::size_t len = std::min<std::size_t>(m.farLength, data.size() - i);
        if (len > lzhuf::kThreshold) {
            parse.push_back(LzhufItem{static_cast<std::uint16_t>(len), m.farDistance});
            ++count[matchSymbol(len)];
            positions += positionBits(m.farDistance);
            i += len;
        } else {
            parse.push_back(LzhufItem{});
            ++count[data[i]];
            ++i;
        }
    }
    return estimatedBits(count, parse.size(), positions);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KALMIR_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define KALMIR_WIDE_VECTORS
#endif

// A shortest path over the whole block with fixed prices per symbol and exact position codes.
// Each cost carries the length of the item that ends there in its low bits, so the cheapest
// way in is a plain minimum (the shorter item on a tie) and the loop over the lengths
// vectorizes.
// Returns the estimated size of the parse and leaves its symbol counts in `count`.
KALMIR_WIDE_VECTORS double shortestParse(std::span<const std::uint8_t> data, LzhufScratch& scratch, const SymbolPrices& price,
                     std::vector<LzhufItem>& parse, SymbolCounts& count) {
    constexpr unsigned kStepBits = 6;
    constexpr std::uint32_t kStepMask = (1u << kStepBits) - 1;
    static_assert(lzhuf::kMaxMatch <= kStepMask);
    std::array<std::uint32_t, 256> literalStep{};
    for (unsigned b = 0; b < literalStep.size(); ++b) literalStep[b] = price[b] << kStepBits | 1u;
    std::array<std::uint32_t, lzhuf::kMaxMatch + 1> matchStep{};
    for (unsigned len = lzhuf::kThreshold + 1; len <= lzhuf::kMaxMatch; ++len) {
        matchStep[len] = price[matchSymbol(len)] << kStepBits | len;
    }

    // The path is found over spans of at most kParseSpan bytes, each starting at cost 0, so
    // that the costs stay far below the top of 32 bits whatever the length of the data.
    constexpr std::uint32_t kInfinite = std::numeric_limits<std::uint32_t>::max();
    const std::size_t n = data.size();
    const std::vector<LzhufMatches>& found = scratch.found;
    std::vector<std::uint32_t>& cost = scratch.cost;
    parse.clear();
    count.fill(0);
    std::uint64_t positions = 0;
    for (std::size_t start = 0; start < n; start += kParseSpan) {
        const std::size_t span = std::min(kParseSpan, n - start);
        cost.assign(span + 1, kInfinite);
        cost[0] = 0;
        // The cost of the current position stays in a register: the matches from a position
        // reach 3 bytes on at the nearest, so only the literal step writes the next cost.
        std::uint32_t here = 0;
        for (std::size_t j = 0; j < span; ++j) {
            const std::uint32_t c = here & ~kStepMask;
            here = std::min(cost[j + 1], c + literalStep[data[start + j]]);
            cost[j + 1] = here;
            // Every length up to the longest match, at the near distance while it reaches.
            const LzhufMatches& m = found[start + j];
            const std::size_t longest = std::min<std::size_t>(m.farLength, span - j);
            if (longest <= lzhuf::kThreshold) continue;
            const std::size_t nearest = std::min<std::size_t>(m.nearLength, longest);
            std::uint32_t* to = cost.data() + j;
            const std::uint32_t nearBase = c + (kNearPositionBits * kPriceScale << kStepBits);
            const std::uint32_t farBase = c + (positionBits(m.farDistance) * kPriceScale << kStepBits);
            for (std::size_t len = lzhuf::kThreshold + 1; len <= longest; ++len) {
                to[len] = std::min(to[len], (len <= nearest ? nearBase : farBase) + matchStep[len]);
            }
        }
        // The way back, filled in from the end of room for one item a byte; without branches
        // on the kind of item, which follows no pattern.
        const std::size_t first = parse.size();
        parse.resize(first + span);
        LzhufItem* item = parse.data() + parse.size();
        for (std::size_t k = span; k > 0;) {
            const std::size_t len = cost[k] & kStepMask;
            k -= len;
            --item;
            const bool literal = len == 1;
            const LzhufMatches& m = found[start + k];
            const std::uint16_t distance = literal ? 0 : len <= m.nearLength ? m.nearDistance : m.farDistance;
            ++count[literal ? data[start + k] : matchSymbol(len)];
            positions += literal ? 0 : positionBits(distance);
            *item = LzhufItem{static_cast<std::uint16_t>(len), distance};
        }
        const auto used = static_cast<std::size_t>(parse.data() + parse.size() - item);
        LzhufItem* const front = parse.data() + first;
        if (item != front) std::copy(item, item + used, front);
        parse.resize(first + used);
    }
    return estimatedBits(count, parse.size(), positions);
}

// The items of the cheapest parse found for one piece of at most kParseSpan bytes, into
// scratch.best; the matches are found already.
void chooseLzhufParse(std::span<const std::uint8_t> data, LzhufScratch& scratch) {
    // The parses: the blocks are small and each starts from a fresh tree, so the tree's code
    // lengths of the moment overprice the symbols that become frequent later; prices from the
    // counts of a whole parse stand for what each symbol costs over the block. Each round
    // re-prices from the parse before, which moves only slowly away from where it started:
    // from few matches (prose settles there) and from as many as a greedy parse takes (font
    // and picture data settle there), then once more from the better of the two. The parse of
    // the smallest estimated size is coded.
    SymbolCounts count{};
    SymbolCounts priced{};
    SymbolCounts bestCount{};
    SymbolPrices price{};
    double bestBits = std::numeric_limits<double>::infinity();
    bool bestRepriced = false;  // a round has been priced from the best parse's counts
    for (int seed = 0; seed < 2; ++seed) {
        if (seed == 0) {
            count.fill(0);
            for (const std::uint8_t b : data) ++count[b];
            for (unsigned s = matchSymbol(lzhuf::kThreshold + 1); s < lzhuf::kSymbols; ++s) count[s] = kSeedLengthCount;
        } else {
            // The greedy parse itself is a candidate too.
            const double bits = greedyParse(data, scratch.found, scratch.parse, count);
            if (bits < bestBits) {
                bestBits = bits;
                bestCount = count;
                bestRepriced = false;
                std::swap(scratch.parse, scratch.best);
            }
        }
        for (int round = 0; round < kParseRounds; ++round) {
            priced = count;
            if (priced == bestCount && bestRepriced) break;  // this round has been run already
            bestRepriced = bestRepriced || priced == bestCount;
            pricesFrom(priced, price);
            const double bits = shortestParse(data, scratch, price, scratch.parse, count);
            if (bits < bestBits) {
                bestBits = bits;
                bestCount = count;
                bestRepriced = count == priced;
                std::swap(scratch.parse, scratch.best);
            } else if (seed > 0) {
                break;  // no better than from the first starting point: not followed further
            }
            if (count == priced) break;  // the next round would find this parse again
        }
    }
    if (!bestRepriced) {
        pricesFrom(bestCount, price);
        if (shortestParse(data, scratch, price, scratch.parse, count) < bestBits) std::swap(scratch.parse, scratch.best);
    }
}

// Method 2 from the parses above. Longer data than one piece is found, parsed and coded
// piece by piece, with the coder's tree running on, so the tables stay of one size.
std::vector<std::uint8_t> packLzhufParsed(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    std::vector<std::uint8_t> out;
    out.reserve(n + n / 8 + 16);
    const auto textSize = static_cast<std::uint32_t>(n);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(textSize >> (8 * i)));
    if (n == 0) return out;

    // The decoder's ring at the start seen as history in front of the data: its positions
    // 196..255 (zeros) are the oldest, then 0..195 (blanks), then the output from 196 on.
    std::array<std::uint8_t, kHistory> startRing{};
    std::fill(startRing.begin() + (kHistory - (lzhuf::kRingSize - lzhuf::kMaxMatch)), startRing.end(), std::uint8_t{' '});

    LzhufScratch& scratch = lzhufScratch;
    LzhufEncoder enc{{}, BitWriter{out}};
    enc.tree.start();
    for (std::size_t start = 0; start < n; start += kParseSpan) {
        const std::span<const std::uint8_t> piece = data.subspan(start, std::min(kParseSpan, n - start));
        const std::span<const std::uint8_t> history = start == 0 ? std::span<const std::uint8_t>(startRing) : data.subspan(start - kHistory, kHistory);
        findLzhufMatches(history, piece, scratch);
        chooseLzhufParse(piece, scratch);
        std::size_t pos = 0;
        for (const LzhufItem& item : scratch.best) {
            if (item.length == 1) {
                enc.symbol(piece[pos]);
            } else {
                enc.symbol(matchSymbol(item.length));
                enc.position(item.distance - 1u);
            }
            pos += item.length;
        }
    }
    enc.bits.flush();
    return out;
}

// ---- method 2: the classic published encoder -----------------------------------------------

// The classic encoder's match finder: the strings that start in its ring buffer, in binary
// search trees, one per first byte, whose roots hang at kRingSize + 1 + byte. The buffer
// repeats its first F − 1 bytes after its end, so a string is always F bytes in a row.
struct ClassicTrees {
    static constexpr int N = static_cast<int>(lzhuf::kRingSize);
    static constexpr int F = static_cast<int>(lzhuf::kMaxMatch);
    static constexpr int kNil = N;

    std::array<std::uint8_t, N + F - 1 + kWordBytes> text{};  // matchLength reads a word past
    std::array<int, N + 1> left{};
    std::array<int, N + 257> right{};
    std::array<int, N + 1> parent{};
    int matchLength = 0;
    int matchPosition = 0;

    ClassicTrees() {
        std::fill(right.begin() + N + 1, right.end(), kNil);
        std::fill(parent.begin(), parent.begin() + N, kNil);
    }

    // Puts the string at r into its tree, leaving the longest match found on the way in
    // matchLength and matchPosition; a string equal to r's for F bytes is replaced by r.
    void insert(int r) {
        int cmp = 1;
        const std::uint8_t* key = &text[static_cast<std::size_t>(r)];
        int p = N + 1 + key[0];
        right[r] = left[r] = kNil;
        matchLength = 0;
        for (;;) {
            int& next = cmp >= 0 ? right[p] : left[p];
            if (next == kNil) {
                next = r;
                parent[r] = p;
                return;
            }
            p = next;
            // The first byte that differs, eight bytes a step.
            const int i = 1 + static_cast<int>(kalmir::matchLength(key + 1, &text[static_cast<std::size_t>(p + 1)], F - 1));
            cmp = i < F ? key[i] - text[static_cast<std::size_t>(p + i)] : 0;
            if (i > static_cast<int>(lzhuf::kThreshold)) {
                const int position = ((r - p) & (N - 1)) - 1;
                if (i > matchLength) {
                    matchPosition = position;
                    if ((matchLength = i) >= F) break;
                } else if (i == matchLength && position < matchPosition) {
                    matchPosition = position;
                }
            }
        }
        parent[r] = parent[p];
        left[r] = left[p];
        right[r] = right[p];
        parent[left[p]] = r;
        parent[right[p]] = r;
        (right[parent[p]] == p ? right[parent[p]] : left[parent[p]]) = r;
        parent[p] = kNil;
    }

    void remove(int p) {
        if (parent[p] == kNil) return;
        int q;
        if (right[p] == kNil) {
            q = left[p];
        } else if (left[p] == kNil) {
            q = right[p];
        } else {
            q = left[p];
            if (right[q] != kNil) {
                do q = right[q];
                while (right[q] != kNil);
                right[parent[q]] = left[q];
                parent[left[q]] = parent[q];
                left[q] = left[p];
                parent[left[p]] = q;
            }
            right[q] = right[p];
            parent[right[p]] = q;
        }
        parent[q] = parent[p];
        (right[parent[p]] == p ? right[parent[p]] : left[parent[p]]) = q;
        parent[p] = kNil;
    }
};

std::vector<std::uint8_t> packClassic(std::span<const std::uint8_t> data) {
    using namespace lzhuf;
    constexpr int N = ClassicTrees::N;
    constexpr int F = ClassicTrees::F;
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + data.size() / 8 + 16);
    const auto textSize = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(textSize >> (8 * i)));
    if (data.empty()) return out;
    LzhufEncoder enc{{}, BitWriter{out}};
    enc.tree.start();

    ClassicTrees trees;
    std::size_t next = 0;  // the next input byte
    int s = 0;             // the oldest string, dropped as each byte comes in
    int r = N - F;         // the look-ahead's start
    std::fill(trees.text.begin(), trees.text.begin() + r, std::uint8_t{' '});
    int len = 0;  // bytes in the look-ahead
    for (; len < F && next < data.size(); ++len) trees.text[static_cast<std::size_t>(r + len)] = data[next++];
    for (int i = 1; i <= F; ++i) trees.insert(r - i);
    trees.insert(r);
    do {
        if (trees.matchLength > len) trees.matchLength = len;
        if (trees.matchLength <= static_cast<int>(kThreshold)) {
            trees.matchLength = 1;
            enc.symbol(trees.text[static_cast<std::size_t>(r)]);
        } else {
            enc.symbol(matchSymbol(static_cast<std::size_t>(trees.matchLength)));
            enc.position(static_cast<unsigned>(trees.matchPosition));
        }
        const int taken = trees.matchLength;
        int i = 0;
        for (; i < taken && next < data.size(); ++i) {
            trees.remove(s);
            const std::uint8_t c = data[next++];
            trees.text[static_cast<std::size_t>(s)] = c;
            if (s < F - 1) trees.text[static_cast<std::size_t>(s + N)] = c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            trees.insert(r);
        }
        for (; i < taken; ++i) {  // the end of the input: the look-ahead runs dry
            trees.remove(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len != 0) trees.insert(r);
        }
    } while (len > 0);
    enc.bits.flush();
    return out;
}

// Method 2: the parse above, or the classic encoder's where that codes smaller (the parse's
// prices are estimates, which long runs of repeats can mislead); so never larger than it.
std::vector<std::uint8_t> packLzhuf(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> parsed = packLzhufParsed(data);
    std::vector<std::uint8_t> classic = packClassic(data);
    return classic.size() < parsed.size() ? classic : parsed;
}

// ---- method 3 -------------------------------------------------------------------------------

std::vector<std::uint8_t> packScrambled(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(data[i] + i * kScrambleStep) ^ kScrambleByte);
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> packBlock(std::uint8_t method, std::span<const std::uint8_t> data) {
    switch (method) {
        case kMethodStored: return {data.begin(), data.end()};
        case kMethodBitFlagLz: return packBitFlagLz(data);
        case kMethodLzhuf: return packLzhuf(data);
        case kMethodScrambled: return packScrambled(data);
        default: return {};
    }
}

PackResult packSmallest(std::span<const std::uint8_t> data) {
    PackResult best{kMethodStored, {data.begin(), data.end()}};
    if (data.size() < kBitFlagLzStrictLimit) {
        std::vector<std::uint8_t> lz = packBitFlagLz(data);
        if (lz.size() < best.bytes.size()) best = {kMethodBitFlagLz, std::move(lz)};
    }
    std::vector<std::uint8_t> huf = packLzhuf(data);
    if (huf.size() < best.bytes.size()) best = {kMethodLzhuf, std::move(huf)};
    return best;
}

std::vector<std::uint8_t> packClassicLzhuf(std::span<const std::uint8_t> data) { return packClassic(data); }

}  // namespace kalmir
