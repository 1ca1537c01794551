// The writers of the packing methods, for the authoring tools. Each produces exactly the
// stream its decoder consumes.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "storage/lzhuf_tree.h"
#include "storage/unpack.h"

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
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::size_t key = data[i] | (std::size_t{data[i + 1]} << 8);
        const std::size_t cap = std::min(kLzMaxMatch, n - i);
        std::size_t best = 0;
        std::size_t bestD = 0;
        for (std::int32_t p = head[key]; p != kNoPosition && i - static_cast<std::size_t>(p) <= kLzWindow;
             p = previous[static_cast<std::size_t>(p)]) {
            const std::size_t q = static_cast<std::size_t>(p);
            if (best >= 2 && data[q + best] != data[i + best]) continue;  // cannot beat the nearer match
            std::size_t len = 2;
            while (len < cap && data[q + len] == data[i + len]) ++len;
            if (len > best) {
                best = len;
                bestD = i - q;
                if (len == cap) break;
            }
        }
        bestLength[i] = static_cast<std::uint8_t>(best);
        bestDistance[i] = static_cast<std::uint16_t>(bestD);
        previous[i] = head[key];
        head[key] = static_cast<std::int32_t>(i);
    }

    // Shortest path over positions: a literal costs 9 bits, any match 12, so from each position
    // every length up to the longest match is worth trying with the same distance.
    constexpr std::uint32_t kInfinite = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t>& cost = scratch.cost;
    std::vector<std::uint8_t>& step = scratch.step;  // length of the item ending here (1 = literal)
    cost.assign(n + 1, kInfinite);
    step.assign(n + 1, 0);
    cost[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = cost[i];
        if (c + kLiteralBits < cost[i + 1]) {
            cost[i + 1] = c + kLiteralBits;
            step[i + 1] = 1;
        }
        for (std::size_t len = kLzMinMatch; len <= bestLength[i]; ++len) {
            if (c + kMatchBits < cost[i + len]) {
                cost[i + len] = c + kMatchBits;
                step[i + len] = static_cast<std::uint8_t>(len);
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

// MSB-first bit output.
struct BitWriter {
    std::vector<std::uint8_t>& out;
    std::uint64_t acc = 0;
    int count = 0;
    void put(std::uint64_t value, int bits) {
        acc = (acc << bits) | value;
        count += bits;
        while (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> count));
        }
    }
    void flush() {
        if (count > 0) out.push_back(static_cast<std::uint8_t>(acc << (8 - count)));
        count = 0;
    }
};

struct LzhufEncoder {
    lzhuf::AdaptiveTree tree;
    BitWriter bits;

    void symbol(unsigned c) {
        // The code is the path from the root to the leaf: an odd node is a second child (1).
        std::uint64_t code = 0;
        int length = 0;
        unsigned k = tree.prnt[c + lzhuf::kTreeSize];
        do {
            code |= std::uint64_t{k & 1u} << length;
            ++length;
            k = tree.prnt[k];
        } while (k != lzhuf::kRoot);
        bits.put(code, length);
        tree.update(c);
    }
    // The current code length of every symbol: the depth of its leaf. A parent's count exceeds
    // its children's, so it comes after them and one pass from the root down reaches all.
    void codeLengths(std::array<std::uint8_t, lzhuf::kSymbols>& length) const {
        std::array<std::uint8_t, lzhuf::kTreeSize> depth;
        depth[lzhuf::kRoot] = 0;
        for (unsigned k = lzhuf::kRoot + 1; k-- > 0;) {
            const unsigned s = tree.son[k];
            const auto d = static_cast<std::uint8_t>(depth[k] + 1);
            if (s >= lzhuf::kTreeSize) {
                length[s - lzhuf::kTreeSize] = depth[k];
            } else {
                depth[s] = d;
                depth[s + 1] = d;
            }
        }
    }
    void position(unsigned p) {
        // The upper two bits through the code table (the first byte of their group), the lower
        // six verbatim.
        const unsigned upper = p >> 6;
        unsigned first = 0;
        while (lzhuf::kPositionCode[first] != upper) ++first;
        const int len = lzhuf::kPositionLength[first];
        bits.put(first >> (8 - len), len);
        bits.put(p & 0x3F, 6);
    }
};

// Distances up to this take the 3-bit position prefix (the upper bits of distance − 1 are 0).
constexpr std::size_t kNearDistance = 64;
// The stretch of data one parse prices at once: long enough for the parse to see past every
// match, short enough for the prices to follow the adaptive tree.
constexpr std::size_t kParseStretch = 128;
constexpr std::size_t kParseCommit = 64;
// A match longer than this is not searched for again inside itself: its rest stands for the
// matches there (flat image areas would otherwise walk every chain to its end).
constexpr std::size_t kNiceLength = 16;
// Bits added to the price of a match. The prices hold still over a stretch, but a literal
// also makes the literals after it cheaper (its count grows in the adaptive tree), which the
// prices miss; a small penalty on matches stands for that (1.5 to 2 bits did best on prose).
constexpr std::uint32_t kMatchPenalty = 2;
// Chain candidates tried at one position at most.
constexpr unsigned kMaxTries = 32;

// Bits of the position code by the position's upper two bits (the ring holds 256 positions).
constexpr std::array<std::uint32_t, 4> kPositionBits = [] {
    std::array<std::uint32_t, 4> bits{};
    for (std::size_t upper = 0; upper < bits.size(); ++upper) {
        std::size_t first = 0;
        while (lzhuf::kPositionCode[first] != upper) ++first;
        bits[upper] = lzhuf::kPositionLength[first] + 6u;
    }
    return bits;
}();
// Bits of the position code of a distance (1 to 256).
constexpr std::uint32_t positionBits(std::size_t distance) { return kPositionBits[((distance - 1) >> 6) & 3]; }

struct LzhufMatches {
    std::uint8_t nearLength = 0;   // longest match within kNearDistance, 0 if none
    std::uint8_t farLength = 0;    // longest match in the ring, 0 if none of 3 bytes or more
    std::uint16_t nearDistance = 1;
    std::uint16_t farDistance = 1;
};

// The working tables of the method-2 writer, kept from call to call like method 1's.
struct LzhufScratch {
    std::vector<std::int32_t> head;
    std::vector<std::int32_t> previous;
    std::vector<LzhufMatches> found;
    std::vector<std::uint32_t> cost;
    std::vector<std::uint8_t> stepLength;
    std::vector<std::uint16_t> stepDistance;
    std::vector<std::uint32_t> items;
};
thread_local LzhufScratch lzhufScratch;

std::vector<std::uint8_t> packLzhuf(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    std::vector<std::uint8_t> out;
    out.reserve(n + n / 8 + 16);
    const auto textSize = static_cast<std::uint32_t>(n);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(textSize >> (8 * i)));
    if (n == 0) return out;

    // The decoder's ring seen as history in front of the data: its positions 196..255 (zeros)
    // are the oldest, then 0..195 (blanks), then the output from ring position 196 on.
    constexpr std::size_t kHistory = lzhuf::kRingSize;
    constexpr std::size_t kBlanks = lzhuf::kRingSize - lzhuf::kMaxMatch;
    std::vector<std::uint8_t> text(kHistory + n);
    std::fill(text.begin(), text.begin() + (kHistory - kBlanks), std::uint8_t{0});
    std::fill(text.begin() + (kHistory - kBlanks), text.begin() + kHistory, std::uint8_t{' '});
    std::copy(data.begin(), data.end(), text.begin() + kHistory);

    // Chains of positions sharing their first three bytes, over history and data.
    const std::size_t total = text.size();
    LzhufScratch& scratch = lzhufScratch;
    std::vector<std::int32_t>& head = scratch.head;
    std::vector<std::int32_t>& previous = scratch.previous;
    head.assign(1 << 16, kNoPosition);
    previous.assign(total, kNoPosition);
    auto key = [&](std::size_t p) {
        return ((std::size_t{text[p]} << 8) ^ (std::size_t{text[p + 1]} << 4) ^ text[p + 2]) & 0xFFFF;
    };
    for (std::size_t p = 0; p < kHistory && p + 2 < total; ++p) {
        const std::size_t k = key(p);
        previous[p] = head[k];
        head[k] = static_cast<std::int32_t>(p);
    }

    // At every data position the longest match (nearest first among equals) and the longest
    // whose distance takes the short position code; every shorter length is a prefix of one.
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
            std::size_t len = 0;
            while (len < cap && text[src + len] == text[p + len]) ++len;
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

    // The parse: a shortest path over a stretch of the data, priced with the code lengths the
    // adaptive tree has at the stretch's start; the items of its first kParseCommit bytes are
    // coded, which moves the tree on, and the next stretch starts after them with fresh prices.
    std::vector<std::uint32_t>& cost = scratch.cost;
    std::vector<std::uint8_t>& stepLength = scratch.stepLength;
    std::vector<std::uint16_t>& stepDistance = scratch.stepDistance;
    std::vector<std::uint32_t>& items = scratch.items;
    cost.resize(kParseStretch + 1);
    stepLength.resize(kParseStretch + 1);
    stepDistance.resize(kParseStretch + 1);
    std::array<std::uint8_t, lzhuf::kSymbols> codeLength{};

    LzhufEncoder enc{{}, BitWriter{out}};
    enc.tree.start();
    std::size_t start = 0;
    while (start < n) {
        enc.codeLengths(codeLength);
        const std::size_t end = std::min(n, start + kParseStretch);
        const std::size_t span = end - start;
        constexpr std::uint32_t kInfinite = std::numeric_limits<std::uint32_t>::max();
        std::fill(cost.begin(), cost.begin() + static_cast<std::ptrdiff_t>(span + 1), kInfinite);
        cost[0] = 0;
        for (std::size_t j = 0; j < span; ++j) {
            const std::uint32_t c = cost[j];
            const std::size_t i = start + j;
            const std::uint32_t literal = c + codeLength[data[i]];
            if (literal < cost[j + 1]) {
                cost[j + 1] = literal;
                stepLength[j + 1] = 1;
            }
            const LzhufMatches& m = found[i];
            const std::size_t longest = std::min<std::size_t>(m.farLength, span - j);
            const std::uint32_t nearBits = c + positionBits(m.nearDistance);
            const std::uint32_t farBits = c + positionBits(m.farDistance);
            for (std::size_t len = lzhuf::kThreshold + 1; len <= longest; ++len) {
                const bool near = len <= m.nearLength;
                const std::uint32_t bits = (near ? nearBits : farBits) + codeLength[255 - lzhuf::kThreshold + len] + kMatchPenalty;
                if (bits < cost[j + len]) {
                    cost[j + len] = bits;
                    stepLength[j + len] = static_cast<std::uint8_t>(len);
                    stepDistance[j + len] = near ? m.nearDistance : m.farDistance;
                }
            }
        }
        items.clear();
        for (std::size_t j = span; j > 0; j -= stepLength[j]) {
            items.push_back(static_cast<std::uint32_t>(j));
        }
        // Code the items that start in the first part (all of them at the end of the data).
        const std::size_t commit = end == n ? span : kParseCommit;
        std::size_t j = 0;
        for (auto it = items.rbegin(); it != items.rend() && j < commit; ++it) {
            const std::size_t len = stepLength[*it];
            if (len == 1) {
                enc.symbol(data[start + j]);
            } else {
                enc.symbol(static_cast<unsigned>(255 - lzhuf::kThreshold + len));
                enc.position(static_cast<unsigned>(stepDistance[*it] - 1));
            }
            j += len;
        }
        start += j;
    }
    enc.bits.flush();
    return out;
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

std::uint8_t smallestMethod(std::span<const std::uint8_t> data) { return packSmallest(data).method; }

}  // namespace kalmir
