#include "tools/kinds/raw.h"

#include "runtime/codepage.h"

namespace kalmir::tools {

Encoded encodeRawMember(const KindInput& input) {
    const auto bytes = input.sources.front().bytes;
    return {{bytes.begin(), bytes.end()}, bytes.size(), {}};
}

// Named after the member itself, extension and all.
DecodedSources decodeRawMember(const DecodeInput& in) {
    // The name is converted to UTF-8 before it is lower-cased.
    return {{{lowerAscii(cp852ToUtf8(in.member)), std::vector<std::uint8_t>(in.bytes.begin(), in.bytes.end())}}, {}, {}, {}};
}

}  // namespace kalmir::tools
