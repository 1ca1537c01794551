// Fuzz target: unpacking method kMethodScrambled.
#include "fuzz/unpack_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kalmir::fuzz::fuzzUnpack(kalmir::kMethodScrambled, data, size);
    return 0;
}
