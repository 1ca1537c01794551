// Fuzz target: unpacking method kMethodStored.
#include "fuzz/unpack_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kalmir::fuzz::fuzzUnpack(kalmir::kMethodStored, data, size);
    return 0;
}
