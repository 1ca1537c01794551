/*
 * Converts between the raw leading bytes of an SPP resource and an SppHeader record. The layout is
 * packed little-endian: magic at 0, tag at 4, method at 24, memory at 25, the two parameters at 29
 * and 31. Parsing never checks the magic or tag, so a caller that needs them verified calls
 * headerMatches.
 */
#include "storage/spp_header.h"

#include <algorithm>

namespace kalmir {

bool headerMatches(std::span<const std::uint8_t> header, std::string_view tag) {
    // This size check keeps both comparisons below inside the header and the tag.
    if (header.size() < kSppMagic.size() + kTypeTagLength || tag.size() != kTypeTagLength) return false;
    if (!std::equal(kSppMagic.begin(), kSppMagic.end(), header.begin())) return false;
    for (std::size_t i = 0; i < kTypeTagLength; ++i) {
        if (header[kSppMagic.size() + i] != static_cast<std::uint8_t>(tag[i])) return false;
    }
    return true;
}

SppHeader parseSppHeader(std::span<const std::uint8_t> header) {
    SppHeader h;
    const std::size_t n = header.size();
    for (std::size_t i = 0; i < h.magic.size() && i < n; ++i) h.magic[i] = header[i];
    for (std::size_t i = 0; i < kTypeTagLength && 4 + i < n; ++i) h.typeTag[i] = header[4 + i];
    if (n > 24) h.method = header[24];
    // Read only when bytes 25..28 are all present; otherwise it stays 0.
    if (n >= 29) h.requiredMemory = readLe32(header, 25);
    // A header cut inside a field (the font's reads stop at offset 30) keeps the bytes it has.
    if (n >= 31) {
        h.param1 = readLe16(header, 29);
    } else if (n == 30) {
        h.param1 = header[29];
    }
    if (n >= 33) {
        h.param2 = readLe16(header, 31);
    } else if (n == 32) {
        // Only the low byte is there: a 32-byte header ending in 0x05 gives 5.
        h.param2 = header[31];
    }
    return h;
}

std::array<std::uint8_t, kSppHeaderBytes> encodeSppHeader(const SppHeader& header) {
    std::array<std::uint8_t, kSppHeaderBytes> b{};
    std::copy(header.magic.begin(), header.magic.end(), b.begin());
    std::copy(header.typeTag.begin(), header.typeTag.end(), b.begin() + 4);
    b[24] = header.method;
    // Offset 25 is unaligned, so fields go out bytewise instead of as a struct copy.
    writeLe32(b, 25, header.requiredMemory);
    writeLe16(b, 29, header.param1);
    writeLe16(b, 31, header.param2);
    return b;
}

SppHeader makeSppHeader(std::string_view tag, std::uint8_t method, std::uint32_t requiredMemory,
                        std::uint16_t param1, std::uint16_t param2) {
    SppHeader h;
    h.magic = kSppMagic;
    // The tag is blank-filled (or cut) to its 20 characters.
    h.typeTag.fill(' ');
    // "Font" becomes those four letters and 16 blanks, the full length headerMatches compares.
    for (std::size_t i = 0; i < kTypeTagLength && i < tag.size(); ++i) h.typeTag[i] = static_cast<std::uint8_t>(tag[i]);
    h.method = method;
    h.requiredMemory = requiredMemory;
    h.param1 = param1;
    h.param2 = param2;
    return h;
}

}  // namespace kalmir
