#pragma once
// One packing method under the fuzzer: the input is the block as a reader lays it out in
// memory (u16 packedLength, u16 unpackedLength, packed bytes), the packed length taken from
// the input whatever bytes really follow. The output buffer holds exactly unpackedLength
// bytes, so AddressSanitizer sees any write past it.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "storage/spp_header.h"
#include "storage/unpack.h"

namespace kalmir::fuzz {

inline void fuzzUnpack(std::uint8_t method, const std::uint8_t* data, std::size_t size) {
    if (size < 4) return;
    const std::span<const std::uint8_t> input(data, size);
    const std::uint16_t packedLength = readLe16(input, 0);
    const std::uint16_t unpackedLength = readLe16(input, 2);
    // The packed bytes in a buffer of their own, so a read past them is seen too.
    const std::vector<std::uint8_t> packed(input.begin() + 4, input.end());
    std::vector<std::uint8_t> out(unpackedLength);
    UnpackedBlock block{0, out};
    unpackBlock(method, PackedBlock{packedLength, unpackedLength, packed}, block);
    if (block.length > out.size()) std::abort();

    // The tools' entry: the whole packed stream, any output length.
    std::vector<std::uint8_t> whole(unpackedLength);
    const std::size_t length = unpackBytes(method, packed, whole);
    if (length > whole.size()) std::abort();
}

}  // namespace kalmir::fuzz
