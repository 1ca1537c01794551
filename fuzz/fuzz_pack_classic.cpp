// Fuzz target: the method-2 writer against the classic published encoder. Whatever the input,
// the writer's output is never larger than the classic one's, and both unpack to the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "storage/pack.h"
#include "storage/unpack.h"

namespace {

void expectUnpacksTo(const std::vector<std::uint8_t>& packed, std::span<const std::uint8_t> input) {
    std::vector<std::uint8_t> out(input.size());
    const std::size_t length = kalmir::unpackBytes(kalmir::kMethodLzhuf, packed, out);
    if (length != input.size() || !std::equal(out.begin(), out.end(), input.begin())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, std::min(size, kalmir::kMaxBlockBytes));
    const std::vector<std::uint8_t> packed = kalmir::packBlock(kalmir::kMethodLzhuf, input);
    const std::vector<std::uint8_t> classic = kalmir::packClassicLzhuf(input);
    if (packed.size() > classic.size()) std::abort();
    expectUnpacksTo(packed, input);
    expectUnpacksTo(classic, input);
    return 0;
}
