#pragma once
// Raw members: a file kept as it is, both ways.
#include <cstdint>
#include <vector>

#include "tools/kinds/kinds.h"

namespace kalmir::tools {

// The kind's entries of the table.
Encoded encodeRawMember(const KindInput& input);
DecodedSources decodeRawMember(const DecodeInput& input);

}  // namespace kalmir::tools
