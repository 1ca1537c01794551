#pragma once
// Host errors shown by their wording in failed expectations, and test bytes from text.
#include <ostream>
#include <string_view>
#include <vector>

#include "runtime/host_files.h"

namespace kalmir::host {
inline void PrintTo(HostError error, std::ostream* out) { *out << errorText(error); }
}  // namespace kalmir::host

namespace kalmir::testing_support {
inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }
}  // namespace kalmir::testing_support
