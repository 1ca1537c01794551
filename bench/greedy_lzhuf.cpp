#include "bench/greedy_lzhuf.h"

#include <algorithm>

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

}  // namespace kalmir::bench
