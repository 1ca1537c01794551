#include "bench/greedy_lzhuf.h"

#include <algorithm>
#include <array>

#include "storage/lzhuf_tree.h"

namespace kalmir::bench {

namespace {

struct Bits {
    std::vector<std::uint8_t>& out;
    std::uint32_t acc = 0;
    int count = 0;
    void put(unsigned bit) {
        acc = (acc << 1) | (bit & 1u);
        if (++count == 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc = 0;
            count = 0;
        }
    }
    void putBits(unsigned value, int n) {
        for (int i = n - 1; i >= 0; --i) put(value >> i);
    }
    void flush() {
        while (count != 0) put(0);
    }
};

// The symbols and positions as the decoder reads them, after the 4-byte text size.
struct Coder {
    std::vector<std::uint8_t> out;
    Bits bits{out};
    lzhuf::AdaptiveTree tree;

    explicit Coder(std::uint32_t size) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        tree.start();
    }
    Coder(const Coder&) = delete;  // `bits` refers to this coder's own `out`
    Coder& operator=(const Coder&) = delete;
    void symbol(unsigned c) {
        using namespace lzhuf;
        unsigned path[64];
        int length = 0;
        for (unsigned k = tree.prnt[c + kTreeSize]; k != kRoot; k = tree.prnt[k]) path[length++] = k & 1u;
        while (length > 0) bits.put(path[--length]);
        tree.update(c);
    }
    void literal(std::uint8_t byte) { symbol(byte); }
    // A match of `length` bytes starting `position` + 1 bytes back.
    void match(std::size_t length, unsigned position) {
        using namespace lzhuf;
        symbol(255 - kThreshold + static_cast<unsigned>(length));
        unsigned first = 0;
        while (kPositionCode[first] != (position >> 6)) ++first;
        const int codeLength = kPositionLength[first];
        bits.putBits(first >> (8 - codeLength), codeLength);
        bits.putBits(position & 0x3F, 6);
    }
    std::vector<std::uint8_t> finish() {
        bits.flush();
        return std::move(out);
    }
};

}  // namespace

std::vector<std::uint8_t> packGreedyLzhuf(std::span<const std::uint8_t> data) {
    using namespace lzhuf;
    const auto n = static_cast<std::uint32_t>(data.size());
    Coder coder(n);
    if (n == 0) return coder.finish();

    // The ring as the decoder starts it: blanks, then zeros where the first output goes.
    std::uint8_t ring[kRingSize];
    std::fill(ring, ring + (kRingSize - kMaxMatch), std::uint8_t{' '});
    std::fill(ring + (kRingSize - kMaxMatch), ring + kRingSize, std::uint8_t{0});
    unsigned r = kRingSize - kMaxMatch;

    std::size_t p = 0;
    while (p < n) {
        // Longest match over every distance in the ring; a copy may overlap the bytes it writes.
        const std::size_t cap = std::min<std::size_t>(kMaxMatch, n - p);
        std::size_t bestLength = 0;
        unsigned bestPosition = 0;
        for (unsigned d = 1; d <= kRingSize; ++d) {
            std::size_t len = 0;
            while (len < cap) {
                const std::size_t back = len >= d ? 0 : d - len;  // bytes before the match source's byte
                const std::uint8_t src = back == 0 ? data[p + len - d] : ring[(r + kRingSize - back) % kRingSize];
                if (src != data[p + len]) break;
                ++len;
            }
            if (len > bestLength) {
                bestLength = len;
                bestPosition = d - 1;
                if (len == cap) break;
            }
        }
        if (bestLength > kThreshold) {
            coder.match(bestLength, bestPosition);
        } else {
            bestLength = 1;
            coder.literal(data[p]);
        }
        for (std::size_t k = 0; k < bestLength; ++k) {
            ring[r] = data[p + k];
            r = (r + 1) % kRingSize;
        }
        p += bestLength;
    }
    return coder.finish();
}

namespace {

// The classic encoder's match finder: the strings that start in its ring buffer, in binary
// search trees, one per first byte, whose roots hang at kRingSize + 1 + byte. The buffer
// repeats its first F − 1 bytes after its end, so a string is always F bytes in a row.
struct ClassicTrees {
    static constexpr int N = static_cast<int>(lzhuf::kRingSize);
    static constexpr int F = static_cast<int>(lzhuf::kMaxMatch);
    static constexpr int kNil = N;

    std::array<std::uint8_t, N + F - 1> text{};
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
            int i = 1;
            for (; i < F; ++i) {
                if ((cmp = key[i] - text[static_cast<std::size_t>(p + i)]) != 0) break;
            }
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

}  // namespace

std::vector<std::uint8_t> packClassicLzhuf(std::span<const std::uint8_t> data) {
    using namespace lzhuf;
    constexpr int N = ClassicTrees::N;
    constexpr int F = ClassicTrees::F;
    const auto n = static_cast<std::uint32_t>(data.size());
    Coder coder(n);
    if (n == 0) return coder.finish();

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
            coder.literal(trees.text[static_cast<std::size_t>(r)]);
        } else {
            coder.match(static_cast<std::size_t>(trees.matchLength), static_cast<unsigned>(trees.matchPosition));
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
    return coder.finish();
}

}  // namespace kalmir::bench
