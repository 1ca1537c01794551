#include "storage/spp_header.h"

#include <algorithm>

namespace kalmir {

bool headerMatches(std::span<const std::uint8_t> header, std::string_view tag) {
    if (header.size() < kSppMagic.size() + kTypeTagLength || tag.size() != kTypeTagLength) return false;
    if (!std::equal(kSppMagic.begin(), kSppMagic.end(), header.begin())) return false;
    for (std::size_t i = 0; i < kTypeTagLength; ++i) {
        if (header[kTypeTagOffset + i] != static_cast<std::uint8_t>(tag[i])) return false;
    }
    return true;
}

SppHeader parseSppHeader(std::span<const std::uint8_t> header) {
    SppHeader h;
    const std::size_t n = header.size();
    for (std::size_t i = 0; i < h.magic.size() && i < n; ++i) h.magic[i] = header[i];
    for (std::size_t i = 0; i < kTypeTagLength && kTypeTagOffset + i < n; ++i) h.typeTag[i] = header[kTypeTagOffset + i];
    if (n > kMethodOffset) h.method = header[kMethodOffset];
    if (n >= kRequiredMemoryOffset + 4) h.requiredMemory = readLe32(header, kRequiredMemoryOffset);
    // A header cut inside a field (the font's reads stop at offset 30) keeps the bytes it has.
    if (n >= kParam1Offset + 2) {
        h.param1 = readLe16(header, kParam1Offset);
    } else if (n == kParam1Offset + 1) {
        h.param1 = header[kParam1Offset];
    }
    if (n >= kParam2Offset + 2) {
        h.param2 = readLe16(header, kParam2Offset);
    } else if (n == kParam2Offset + 1) {
        h.param2 = header[kParam2Offset];
    }
    return h;
}

std::array<std::uint8_t, kSppHeaderBytes> encodeSppHeader(const SppHeader& header) {
    std::array<std::uint8_t, kSppHeaderBytes> b{};
    std::copy(header.magic.begin(), header.magic.end(), b.begin());
    std::copy(header.typeTag.begin(), header.typeTag.end(), b.begin() + kTypeTagOffset);
    b[kMethodOffset] = header.method;
    writeLe32(b, kRequiredMemoryOffset, header.requiredMemory);
    writeLe16(b, kParam1Offset, header.param1);
    writeLe16(b, kParam2Offset, header.param2);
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
