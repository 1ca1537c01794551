#include "bench/classic_lzhuf.h"

#include <algorithm>
#include <array>

#include "storage/lzhuf_tree.h"

namespace kalmir::bench {
namespace {

using namespace kalmir::lzhuf;
constexpr unsigned T = kTreeSize;
constexpr unsigned R = kRoot;

// 16-bit tables, as the original's unsigned and int were.
struct Classic {
    std::array<std::uint16_t, T + 1> freq{};
    std::array<std::uint16_t, T + kSymbols> prnt{};
    std::array<std::uint16_t, T> son{};
    std::array<std::uint8_t, kRingSize> text{};
    unsigned getbuf = 0;  // 16 bits
    unsigned getlen = 0;
    const std::uint8_t* in = nullptr;
    const std::uint8_t* inBegin = nullptr;
    const std::uint8_t* inEnd = nullptr;

    unsigned nextByte() {
        const unsigned b = *in++;
        if (in == inEnd) in = inBegin;
        return b;
    }
    void fill() {
        while (getlen <= 8) {
            getbuf = (getbuf | (nextByte() << (8 - getlen))) & 0xFFFF;
            getlen += 8;
        }
    }
    unsigned getBit() {
        fill();
        const unsigned i = getbuf;
        getbuf = (getbuf << 1) & 0xFFFF;
        --getlen;
        return (i >> 15) & 1;
    }
    unsigned getByte() {
        fill();
        const unsigned i = getbuf;
        getbuf = (getbuf << 8) & 0xFFFF;
        getlen -= 8;
        return i >> 8;
    }

    void startHuff() {
        for (unsigned i = 0; i < kSymbols; ++i) {
            freq[i] = 1;
            son[i] = static_cast<std::uint16_t>(i + T);
            prnt[i + T] = static_cast<std::uint16_t>(i);
        }
        for (unsigned i = 0, j = kSymbols; j <= R; i += 2, ++j) {
            freq[j] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
            son[j] = static_cast<std::uint16_t>(i);
            prnt[i] = prnt[i + 1] = static_cast<std::uint16_t>(j);
        }
        freq[T] = 0xFFFF;
        prnt[R] = 0;
    }
    // The leaves' counts halved and the tree made anew (the reader's own rebuildOrder, which is
    // the original's), then the parents connected.
    void reconst() {
        rebuildOrder(freq.data(), son.data());
        for (unsigned i = 0; i < T; ++i) {
            const unsigned k = son[i];
            prnt[k] = static_cast<std::uint16_t>(i);
            if (k < T) prnt[k + 1] = static_cast<std::uint16_t>(i);
        }
    }
    void update(unsigned symbol) {
        if (freq[R] == kMaxFrequency) reconst();
        unsigned c = prnt[symbol + T];
        do {
            const unsigned k = ++freq[c];
            unsigned l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                --l;
                freq[c] = freq[l];
                freq[l] = static_cast<std::uint16_t>(k);
                const unsigned i = son[c];
                prnt[i] = static_cast<std::uint16_t>(l);
                if (i < T) prnt[i + 1] = static_cast<std::uint16_t>(l);
                const unsigned j = son[l];
                son[l] = static_cast<std::uint16_t>(i);
                prnt[j] = static_cast<std::uint16_t>(c);
                if (j < T) prnt[j + 1] = static_cast<std::uint16_t>(c);
                son[c] = static_cast<std::uint16_t>(j);
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }
    unsigned decodeChar() {
        unsigned c = son[R];
        while (c < T) c = son[c + getBit()];
        c -= T;
        update(c);
        return c;
    }
    unsigned decodePosition() {
        unsigned i = getByte();
        const unsigned c = unsigned{kPositionCode[i]} << 6;
        unsigned j = kPositionLength[i] - 2u;
        while (j-- > 0) i = (i << 1) + getBit();
        return c | (i & 0x3F);
    }
};

}  // namespace

std::size_t unpackClassicLzhuf(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out) {
    if (packed.empty()) return 0;
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    Classic d;
    d.inBegin = d.in = packed.data();
    d.inEnd = packed.data() + packed.size();
    std::uint32_t textSize = 0;
    for (unsigned i = 0; i < 4; ++i) textSize |= std::uint32_t{d.nextByte()} << (8 * i);
    if (textSize == 0) return out.size();
    d.startHuff();
    d.text = kStartRing;
    unsigned r = kStartRingPosition;
    const std::size_t end = std::min<std::size_t>(textSize, out.size());
    std::size_t count = 0;
    while (count < end) {
        const unsigned c = d.decodeChar();
        if (c < 256) {
            out[count++] = static_cast<std::uint8_t>(c);
            d.text[r++] = static_cast<std::uint8_t>(c);
            r &= kRingSize - 1;
            continue;
        }
        const unsigned i = (r - d.decodePosition() - 1) & (kRingSize - 1);
        const unsigned j = c - 255 + kThreshold;
        for (unsigned k = 0; k < j && count < out.size(); ++k) {
            const std::uint8_t b = d.text[(i + k) & (kRingSize - 1)];
            out[count++] = b;
            d.text[r++] = b;
            r &= kRingSize - 1;
        }
    }
    return out.size();
}

}  // namespace kalmir::bench
