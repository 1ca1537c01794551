#pragma once
// The one version of the programs, set by the project's build (CMake's project version).
#include <string_view>

#ifndef KALMIR_VERSION
#error "KALMIR_VERSION comes from the build"
#endif

namespace kalmir {

inline constexpr std::string_view kVersion = KALMIR_VERSION;

}  // namespace kalmir
