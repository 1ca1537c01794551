#pragma once
// SHA-256 (FIPS 180-4) of bytes in memory, as lower-case hex: the export's checksums.
#include <cstdint>
#include <span>
#include <string>

namespace kalmir::tools {

std::string sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace kalmir::tools
