// Fuzz target: what issue.json records of a member (its kind, packing method and unpacked
// size), read from the member's bytes with the kinds' decoders and the text blocks' walk.
#include <cstdlib>
#include <span>

#include "tools/export/provenance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kalmir::exporter::MemberFacts facts = kalmir::exporter::memberFacts(std::span<const std::uint8_t>(data, size));
    if (facts.kind.empty()) std::abort();
    if (facts.kind == "raw" && (!facts.unpacked || *facts.unpacked != size || facts.method)) std::abort();
    return 0;
}
