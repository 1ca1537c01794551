#pragma once
// Raw members: a file kept as it is, both ways.
#include <cstdint>
#include <vector>

#include "tools/kinds/kinds.h"

namespace kalmir::tools {

// The kind's entries of the table.
std::vector<std::uint8_t> encodeRawMember(const EncodeContext& context, std::size_t& content);
DecodedSources decodeRawMember(const DecodeInput& input);

}  // namespace kalmir::tools
