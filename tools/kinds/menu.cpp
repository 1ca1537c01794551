#include "tools/kinds/menu.h"

#include "storage/spp_header.h"
#include "tools/kinds/spp_codec.h"

namespace kalmir::tools {

Encoded encodeMenuMember(const KindInput& input) {
    Encoded out;
    out.bytes = spp::smallestOf(input.method, [&](std::uint8_t m) { return writeMenuFile(*input.menu, m); }, "the menu");
    out.contentBytes = readLe16(out.bytes, kMenuHeaderBytes + 2);
    return out;
}

// The menu goes into the manifest; it has no source file of its own.
DecodedSources decodeMenuMember(const DecodeInput& in) {
    DecodedSources out;
    std::uint8_t method = 0;
    out.menu = readMenuFile(in.bytes, &method);
    out.method = method;
    return out;
}

}  // namespace kalmir::tools
