// Fuzz target: the writers of the LZ methods. Whatever the input, packing it and unpacking the
// result must give the input back, byte for byte (the writers' parses and trees are tuned for
// speed, so this is what keeps them honest).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "storage/pack.h"
#include "storage/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, std::min(size, kalmir::kMaxBlockBytes));
    for (const std::uint8_t method : {kalmir::kMethodBitFlagLz, kalmir::kMethodLzhuf}) {
        const std::vector<std::uint8_t> packed = kalmir::packBlock(method, input);
        std::vector<std::uint8_t> out(input.size());
        const std::size_t length = kalmir::unpackBytes(method, packed, out);
        if (length != input.size() || !std::equal(out.begin(), out.end(), input.begin())) std::abort();
    }
    return 0;
}
