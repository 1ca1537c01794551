#pragma once
// Reading the headless screen back in tests: one pixel, or a text drawn with a fixture font.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kalmir::testing_support {

inline std::uint8_t screenAt(int x, int y) {
    return platform::framebuffer()[static_cast<std::size_t>(y) * platform::kScreenWidth + static_cast<std::size_t>(x)];
}

// Reads `count` characters of a fixture font back from row y of the screen: the pixels of
// `colour` in each cell starting at x + advance × i, as the glyph byte they would come from.
inline std::string decodeText(int x, int y, std::size_t count, std::uint8_t colour, int advance = 9) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned bits = 0;
        for (int m = 0; m < 8; ++m) {
            if (screenAt(x + advance * static_cast<int>(i) + m, y) == colour) bits |= 0x80u >> m;
        }
        out.push_back(static_cast<char>(bits));
    }
    return out;
}

}  // namespace kalmir::testing_support
