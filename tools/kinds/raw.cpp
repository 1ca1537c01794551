/*
 * Copies a resource's first source file into an archive member unchanged, and turns a member's
 * bytes back into one file.
 */
#include "tools/kinds/raw.h"

#include "runtime/codepage.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

std::vector<std::uint8_t> encodeRawMember(const EncodeContext& context, std::size_t& content) {
    auto bytes = readSourceBytes(sourcePath(context, 0), kMaxArchiveBytes, "an archive member");
    content = bytes.size();
    return bytes;
}

// Named after the member itself, extension and all.
DecodedSources decodeRawMember(const DecodeInput& in) {
    // The name is converted to UTF-8 before it is lower-cased.
    return {{{lowerAscii(cp852ToUtf8(in.member)), std::vector<std::uint8_t>(in.bytes.begin(), in.bytes.end())}}, {}, {}, {}};
}

}  // namespace kalmir::tools
