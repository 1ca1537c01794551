#pragma once
// How both backends turn the 6-bit DAC into 8-bit colour: the same table feeds the window
// and the headless screenshots, so a shot shows exactly what the window would.
#include <array>
#include <cstdint>
#include <span>

#include "platform/platform.h"

namespace kalmir::platform {

// 0..63 to 0..255, v × 255 / 63 rounded to nearest. Only the low 6 bits count, as in the DAC.
constexpr std::uint8_t dacComponentTo8(std::uint8_t value) {
    const unsigned v = value & 0x3Fu;
    return static_cast<std::uint8_t>((v * 255u + 31u) / 63u);
}

// The 256 colours of the DAC as 0x00RRGGBB.
inline std::array<std::uint32_t, 256> dacToRgb(std::span<const std::uint8_t, kDacBytes> dac) {
    std::array<std::uint32_t, 256> rgb{};
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = std::uint32_t{dacComponentTo8(dac[i * 3])} << 16 |
                 std::uint32_t{dacComponentTo8(dac[i * 3 + 1])} << 8 |
                 std::uint32_t{dacComponentTo8(dac[i * 3 + 2])};
    }
    return rgb;
}

}  // namespace kalmir::platform
