#include "storage/unpack.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/lzhuf_fast_decoder.h"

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

// The decoder's working trees, one set for the process, started anew by every call.
lzhuf::FastDecoderTrees lzhufTrees;

std::size_t unpackLzhuf(std::span<const std::uint8_t> packed, std::span<std::uint8_t> out) {
    return lzhuf::unpackFast(lzhufTrees, packed, out);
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
