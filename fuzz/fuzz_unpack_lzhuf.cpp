// Fuzz target: unpacking method kMethodLzhuf.
#include "fuzz/unpack_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kalmir::fuzz::fuzzUnpack(kalmir::kMethodLzhuf, data, size);
    return 0;
}
