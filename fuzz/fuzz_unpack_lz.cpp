// Fuzz target: unpacking method kMethodBitFlagLz.
#include "fuzz/unpack_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kalmir::fuzz::fuzzUnpack(kalmir::kMethodBitFlagLz, data, size);
    return 0;
}
