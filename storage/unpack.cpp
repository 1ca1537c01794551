#include "storage/unpack.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "storage/lzhuf_decoder_tree.h"
#include "storage/lzhuf_tree.h"

namespace kalmir {
namespace {

// ---- method 0 -----------------------------------------------------------------------------

std::size_t unpackStored(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out) {
    // The copy takes the packed length; the result reports the unpacked length.
    const std::size_t n = std::min(packed.size(), out.size());
    if (n > 0) std::memcpy(out.data(), packed.data(), n);
    return out.size();
}

// ---- method 1 -----------------------------------------------------------------------------

// The flag register: a 16-bit word whose bits are drawn from the top; after the 16th draw the
// next stream word is loaded at once, before the bytes of the item that bit belongs to.
struct FlagReader {
    const std::uint8_t* in;
    const std::uint8_t* end;
    std::uint32_t flags;
    std::uint32_t left;  // bits still in the register

    void load() {
        std::uint32_t lo = in < end ? *in++ : 0;
        std::uint32_t hi = in < end ? *in++ : 0;
        flags = lo | (hi << 8);
        left = 16;
    }
    std::uint32_t bit() {
        const std::uint32_t b = (flags >> 15) & 1;
        flags <<= 1;
        if (--left == 0) load();
        return b;
    }
    std::uint32_t threeBits() {
        if (left > 3) {
            const std::uint32_t n = (flags >> 13) & 7;
            flags <<= 3;
            left -= 3;
            return n;
        }
        std::uint32_t n = bit() << 2;
        n |= bit() << 1;
        return n | bit();
    }
};

std::size_t unpackBitFlagLz(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out) {
    // The original counts down in a signed 16-bit register and so decodes nothing for 32,768
    // bytes or more; the count here is wide enough for every block.
    FlagReader f{packed.data(), packed.data() + packed.size(), 0, 0};
    f.load();
    std::uint8_t* const begin = out.data();
    std::uint8_t* o = begin;
    std::uint8_t* const limit = begin + out.size();

    // Fast loop: a literal reads at most 19 stream bytes (a flag word, its byte and the 16
    // loaded for the run after it) and writes at most 17; a match reads at most 3 and writes at
    // most 9. So the loop needs no bounds checks while both have 24 bytes of room.
    while (limit - o >= 24 && f.end - f.in >= 24) {
        if (f.bit() == 0) {
            *o++ = *f.in++;
            // The literals right after it among the flags in the register, all but the last
            // flag there (its draw loads the next flag word before its byte): their bytes
            // follow each other.
            const unsigned zeros = static_cast<unsigned>(std::countl_zero((f.flags << 16) | 1u));
            const unsigned run = std::min(zeros, f.left - 1);
            std::memcpy(o, f.in, 16);
            o += run;
            f.in += run;
            f.flags <<= run;
            f.left -= run;
            continue;
        }
        const std::uint32_t length = f.threeBits() + 2;
        const std::size_t d = 256 - std::size_t{*f.in++};  // 1..256, a 0 byte means 256
        if (d > static_cast<std::size_t>(o - begin)) {
            // A damaged block reaching before the start: those bytes read as 0.
            for (std::uint32_t k = 0; k < length; ++k, ++o) {
                *o = static_cast<std::size_t>(o - begin) >= d ? o[-static_cast<std::ptrdiff_t>(d)] : 0;
            }
            continue;
        }
        const std::uint8_t* src = o - d;
        if (d >= 8) {
            std::memcpy(o, src, 8);
            o[8] = src[8];
            o += length;
        } else {
            for (std::uint32_t k = 0; k < length; ++k) o[k] = src[k];
            o += length;
        }
    }
    // Careful loop for the last items: stop at the end of the output (a last match that runs
    // past it is cut) or when the packed bytes run out (a damaged block).
    while (o < limit) {
        if (f.bit() == 0) {
            if (f.in >= f.end) break;
            *o++ = *f.in++;
            continue;
        }
        const std::uint32_t length = f.threeBits() + 2;
        if (f.in >= f.end) break;
        const std::size_t d = 256 - std::size_t{*f.in++};
        for (std::uint32_t k = 0; k < length && o < limit; ++k, ++o) {
            *o = static_cast<std::size_t>(o - begin) >= d ? o[-static_cast<std::ptrdiff_t>(d)] : 0;
        }
    }
    // A damaged block's rest reads 0, not the buffer's old bytes or those the fast loop stored
    // ahead of its place.
    if (o < limit) std::memset(o, 0, static_cast<std::size_t>(limit - o));
    return out.size();
}

// ---- method 2 -----------------------------------------------------------------------------

// The decoder's state, one global set reset by every call.
lzhuf::DecoderTree lzhufTree;

// The ring's start-up contents: blanks at 0..195 (N − F), zeros at 196..255. Matches read the
// bytes written before them from the output itself; only a match that reaches back before the
// first output byte reads these.
constexpr std::array<std::uint8_t, lzhuf::kRingSize> kStartRing = [] {
    std::array<std::uint8_t, lzhuf::kRingSize> ring{};
    for (unsigned i = 0; i < lzhuf::kRingSize - lzhuf::kMaxMatch; ++i) ring[i] = ' ';
    return ring;
}();
constexpr unsigned kStartRingPosition = lzhuf::kRingSize - lzhuf::kMaxMatch;

std::uint64_t loadBigEndian64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
        return __builtin_bswap64(v);  // one load and a byte swap (a byte loop was far slower)
    }
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// The bit buffer of the stream: the next stream bits from the top, `valid` of them counted.
// Topped up to 56 or more before each symbol, which covers the deepest code (22 bits for root
// counts up to 8000h) and a position (14 bits) after it. Away from the end of the packed bytes
// eight stream bytes are loaded at once and only the whole bytes that fit are counted; the bits
// below the counted ones are the stream's next bits, so a later top-up ORs the same bits again.
struct LzhufBits {
    std::uint64_t bits;
    unsigned valid;
    const std::uint8_t* at;  // the next stream byte not yet counted
};
// Near the end of the packed bytes, a byte at a time; past the last packed byte the stream
// starts over at the first. Out of line, to leave the decoding loop its registers.
[[gnu::noinline]] LzhufBits refillByBytes(LzhufBits b, const std::uint8_t* begin, const std::uint8_t* end) {
    while (b.valid < 56) {  // at most 63 after it: the eight-byte top-up shifts by `valid`
        b.bits |= std::uint64_t{*b.at} << (56 - b.valid);
        b.at = b.at + 1 == end ? begin : b.at + 1;
        b.valid += 8;
    }
    return b;
}

std::size_t unpackLzhuf(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out) {
    if (packed.empty()) return 0;
    if (!out.empty()) std::memset(out.data(), 0, out.size());

    const std::uint8_t* const inBegin = packed.data();
    const std::uint8_t* const inEnd = inBegin + packed.size();
    // Eight-byte loads start before this (nowhere when there are fewer packed bytes).
    const std::uint8_t* const wideStop = packed.size() >= 8 ? inEnd - 7 : inBegin;
    LzhufBits in{0, 0, inBegin};
    std::uint32_t textSize = 0;
    for (int i = 0; i < 4; ++i) {
        textSize |= static_cast<std::uint32_t>(*in.at) << (8 * i);
        in.at = in.at + 1 == inEnd ? inBegin : in.at + 1;
    }
    if (textSize == 0) return out.size();
    auto refill = [&]() {
        if (in.at < wideStop) [[likely]] {
            in.bits |= loadBigEndian64(in.at) >> in.valid;
            in.at += (63 - in.valid) >> 3;
            in.valid |= 56;
        } else {
            in = refillByBytes(in, inBegin, inEnd);
        }
    };

    lzhuf::DecoderTree& tree = lzhufTree;
    tree.start();
    unsigned root = tree.freq[lzhuf::kRoot];

    std::uint8_t* const data = out.data();
    std::uint8_t* o = data;
    std::uint8_t* const end = data + std::min<std::size_t>(textSize, out.size());
    std::uint8_t* const limit = data + out.size();
    refill();
    while (o < end) {
        // A symbol and its position take at most 36 bits, so 20 or more are still valid here:
        // the code's first bits are read before the top-up, and the table's load does not wait
        // for the top-up's load.
        const auto prefix = static_cast<unsigned>(in.bits >> (64 - lzhuf::DecoderTree::kTableBits));
        refill();
        const lzhuf::DecoderTree::Decoded code = tree.decode(prefix, in.bits);
        in.bits <<= code.depth;
        in.valid -= code.depth;
        tree.update(code, root);
        const unsigned c = lzhuf::DecoderTree::symbolOf(code.leaf);
        if (c < 256) {
            *o++ = static_cast<std::uint8_t>(c);
            continue;
        }
        unsigned i = static_cast<unsigned>(in.bits >> 56);
        in.bits <<= 8;
        const unsigned extra = lzhuf::kPositionLength[i] - 2u;  // 1..6
        i = (i << extra) | static_cast<unsigned>(in.bits >> (64 - extra));
        in.bits <<= extra;
        in.valid -= 8 + extra;
        const unsigned position = (unsigned{lzhuf::kPositionCode[i >> extra]} << 6) | (i & 0x3F);
        // The ring position r − position − 1 is the output byte (position mod 256) + 1 back: the
        // codes reach 4,095, the ring only 256 (writers never go past 255).
        const std::size_t distance = (position & (lzhuf::kRingSize - 1)) + 1;
        const std::size_t length = std::min<std::size_t>(c - 253, static_cast<std::size_t>(limit - o));
        const auto count = static_cast<std::size_t>(o - data);
        if (distance > count) {
            for (std::size_t k = 0; k < length; ++k) {
                const std::size_t at = count + k;
                o[k] = at >= distance ? data[at - distance]
                                      : kStartRing[(kStartRingPosition + at - distance) & (lzhuf::kRingSize - 1)];
            }
        } else if (distance >= 8 && end - o >= 64) {
            // Eight bytes at a time: each word's source lies before it, and the up to 7 bytes
            // written past the match are rewritten by the symbols that still follow.
            const std::uint8_t* const src = o - distance;
            for (std::size_t k = 0; k < length; k += 8) std::memcpy(o + k, src + k, 8);
        } else {
            const std::uint8_t* const src = o - distance;
            for (std::size_t k = 0; k < length; ++k) o[k] = src[k];
        }
        o += length;
    }
    return out.size();
}

// ---- method 3 -----------------------------------------------------------------------------

std::size_t unpackScrambled(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out) {
    const std::size_t n = std::min(packed.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>((packed[i] ^ kScrambleByte) - i * kScrambleStep);
    }
    return out.size();
}

}  // namespace

std::size_t unpackBytes(std::uint8_t method, std::span<const std::uint8_t> packed, std::span<std::uint8_t> out) {
    switch (method) {
        case kMethodStored: return unpackStored(packed, out);
        case kMethodBitFlagLz: return unpackBitFlagLz(packed, out);
        case kMethodLzhuf: return unpackLzhuf(packed, out);
        case kMethodScrambled: return unpackScrambled(packed, out);
        default: return 0;
    }
}

void unpackBlock(std::uint8_t method, const PackedBlock& in, UnpackedBlock& out) {
    if (method > kMethodScrambled) return;
    const std::span<const std::uint8_t> packed = in.bytes.first(std::min<std::size_t>(in.packedLength, in.bytes.size()));
    const std::span<std::uint8_t> room = out.data.first(std::min<std::size_t>(in.unpackedLength, out.data.size()));
    if (method == kMethodLzhuf && in.packedLength == 0) {
        out.length = 0;
        return;
    }
    if (method == kMethodLzhuf && packed.empty()) {
        // Packed bytes promised but none given: nothing to decode.
        std::fill(room.begin(), room.end(), std::uint8_t{0});
        out.length = static_cast<std::uint16_t>(room.size());
        return;
    }
    out.length = static_cast<std::uint16_t>(unpackBytes(method, packed, room));
}

}  // namespace kalmir
