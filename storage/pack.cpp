// The writers of the packing methods, for the authoring tools. Each produces exactly the
// stream its decoder consumes.
#include <algorithm>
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
    std::vector<std::int32_t> head(1 << 16, kNoPosition);
    std::vector<std::int32_t> previous(total, kNoPosition);
    auto key = [&](std::size_t p) {
        return ((std::size_t{text[p]} << 8) ^ (std::size_t{text[p + 1]} << 4) ^ text[p + 2]) & 0xFFFF;
    };
    std::size_t inserted = 0;
    auto insertUpTo = [&](std::size_t p) {  // every position below p goes into the chains
        for (; inserted < p && inserted + 2 < total; ++inserted) {
            const std::size_t k = key(inserted);
            previous[inserted] = head[k];
            head[k] = static_cast<std::int32_t>(inserted);
        }
    };
    struct Match {
        std::size_t length = 0;
        std::size_t distance = 0;
    };
    auto longest = [&](std::size_t p) {
        Match m;
        const std::size_t cap = std::min<std::size_t>(lzhuf::kMaxMatch, total - p);
        if (cap <= lzhuf::kThreshold) return m;
        insertUpTo(p);
        for (std::int32_t q = head[key(p)]; q != kNoPosition && p - static_cast<std::size_t>(q) <= lzhuf::kRingSize;
             q = previous[static_cast<std::size_t>(q)]) {
            const std::size_t s = static_cast<std::size_t>(q);
            std::size_t len = 0;
            while (len < cap && text[s + len] == text[p + len]) ++len;
            if (len > m.length) {
                m = {len, p - s};
                if (len == cap) break;
            }
        }
        return m;
    };

    LzhufEncoder enc{{}, BitWriter{out}};
    enc.tree.start();
    std::size_t p = kHistory;
    Match current = longest(p);
    while (p < total) {
        if (current.length <= lzhuf::kThreshold) {
            enc.symbol(text[p]);
            ++p;
            if (p < total) current = longest(p);
            continue;
        }
        // Lazy matching: a longer match one byte on is worth a literal first.
        const Match next = p + 1 < total ? longest(p + 1) : Match{};
        if (next.length > current.length) {
            enc.symbol(text[p]);
            ++p;
            current = next;
            continue;
        }
        enc.symbol(static_cast<unsigned>(255 - lzhuf::kThreshold + current.length));
        enc.position(static_cast<unsigned>(current.distance - 1));
        p += current.length;
        if (p < total) current = longest(p);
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
