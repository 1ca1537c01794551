#pragma once
// Reading the headless screen back in tests: one pixel, or a text drawn with the code font.
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/types.h"
#include "platform/platform.h"

namespace kalmir::testing_support {

// Code k is the bit pattern k in every row, so texts can be read back from the screen.
inline Font codeFont(std::uint8_t rows) {
    Font f;
    f.rowCount = rows;
    for (std::size_t k = 0; k < 256; ++k) {
        for (std::size_t r = 0; r < rows; ++r) f.glyphs[k * rows + r] = static_cast<std::uint8_t>(k);
    }
    return f;
}

inline std::uint8_t screenAt(int x, int y) {
    return platform::framebuffer()[static_cast<std::size_t>(y) * platform::kScreenWidth + static_cast<std::size_t>(x)];
}

// Reads `count` characters of the code font back from row y of the screen: the pixels of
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
