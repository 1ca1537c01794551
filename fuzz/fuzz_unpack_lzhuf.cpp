// Fuzz target: unpacking method kMethodLzhuf, and the fast decoder against the plain reference:
// both must give the same bytes and length for every input.
#include <algorithm>
#include <cstdlib>

#include "fuzz/unpack_target.h"
#include "storage/lzhuf_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kalmir::fuzz::fuzzUnpack(kalmir::kMethodLzhuf, data, size);
    if (size < 4) return 0;
    const std::span<const std::uint8_t> input(data, size);
    const std::vector<std::uint8_t> packed(input.begin() + 4, input.end());
    const std::size_t unpackedLength = kalmir::readLe16(input, 2);
    std::vector<std::uint8_t> fast(unpackedLength, 0xEE);
    std::vector<std::uint8_t> plain(unpackedLength, 0xEE);
    const std::size_t fastLength = kalmir::unpackBytes(kalmir::kMethodLzhuf, packed, fast);
    const std::size_t plainLength = kalmir::lzhuf::unpackPlain(packed, plain);
    if (fastLength != plainLength || fast != plain) std::abort();
    return 0;
}
