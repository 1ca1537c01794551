#include "bench/classic_lzhuf.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "storage/lzhuf_tree.h"

namespace kalmir::bench {
namespace {

using namespace kalmir::lzhuf;
constexpr unsigned T = kTreeSize;
constexpr unsigned R = kRoot;

struct Classic {
    std::array<unsigned, T + 1> freq{};
    std::array<int, T + kSymbols> prnt{};
    std::array<int, T> son{};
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
    unsigned getBit() {
        while (getlen <= 8) {
            getbuf = (getbuf | (nextByte() << (8 - getlen))) & 0xFFFF;
            getlen += 8;
        }
        const unsigned i = getbuf;
        getbuf = (getbuf << 1) & 0xFFFF;
        --getlen;
        return (i >> 15) & 1;
    }
    unsigned getByte() {
        while (getlen <= 8) {
            getbuf = (getbuf | (nextByte() << (8 - getlen))) & 0xFFFF;
            getlen += 8;
        }
        const unsigned i = getbuf;
        getbuf = (getbuf << 8) & 0xFFFF;
        getlen -= 8;
        return i >> 8;
    }

    void startHuff() {
        for (unsigned i = 0; i < kSymbols; ++i) {
            freq[i] = 1;
            son[i] = static_cast<int>(i + T);
            prnt[i + T] = static_cast<int>(i);
        }
        for (unsigned i = 0, j = kSymbols; j <= R; i += 2, ++j) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = static_cast<int>(i);
            prnt[i] = prnt[i + 1] = static_cast<int>(j);
        }
        freq[T] = 0xFFFF;
        prnt[R] = 0;
    }
    void reconst() {
        unsigned j = 0;
        for (unsigned i = 0; i < T; ++i) {
            if (son[i] >= static_cast<int>(T)) {
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                ++j;
            }
        }
        for (unsigned i = 0, n = kSymbols; n < T; i += 2, ++n) {
            const unsigned f = freq[n] = freq[i] + freq[i + 1];
            unsigned k = n - 1;
            while (f < freq[k]) --k;
            ++k;
            std::memmove(&freq[k + 1], &freq[k], (n - k) * sizeof freq[0]);
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], (n - k) * sizeof son[0]);
            son[k] = static_cast<int>(i);
        }
        for (unsigned i = 0; i < T; ++i) {
            const int k = son[i];
            if (k >= static_cast<int>(T)) {
                prnt[k] = static_cast<int>(i);
            } else {
                prnt[k] = prnt[k + 1] = static_cast<int>(i);
            }
        }
    }
    void update(unsigned symbol) {
        if (freq[R] == kMaxFrequency) reconst();
        int c = prnt[symbol + T];
        do {
            const unsigned k = ++freq[c];
            int l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                --l;
                freq[c] = freq[l];
                freq[l] = k;
                const int i = son[c];
                prnt[i] = l;
                if (i < static_cast<int>(T)) prnt[i + 1] = l;
                const int j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < static_cast<int>(T)) prnt[j + 1] = c;
                son[c] = j;
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }
    unsigned decodeChar() {
        unsigned c = static_cast<unsigned>(son[R]);
        while (c < T) c = static_cast<unsigned>(son[c + getBit()]);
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
