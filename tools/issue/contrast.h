#pragma once
// The contrast check of build and check: the WCAG contrast ratio of the texts the reader draws
// against what it draws them on, in the colours the screen really shows (after the reader's own
// palette allocation, so a texture whose colours took the captions' entry is seen as it is).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/types.h"
#include "storage/bitmap.h"

namespace kalmir::tools {

// The article window's background: palette entry 0, black, which start-up never changes.
inline constexpr std::array<std::uint8_t, 3> kArticleBackground = {0, 0, 0};

// Below this a text gets a warning; captions below kCaptionContrastError are refused.
inline constexpr double kContrastWarning = 3.0;
inline constexpr double kCaptionContrastError = 1.5;

// The WCAG relative luminance of a colour of 6-bit components (0 black .. 1 white).
double relativeLuminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// (L1 + 0.05) / (L2 + 0.05) with the lighter on top: 1 (none) to 21 (black on white).
double contrastRatio(double luminanceA, double luminanceB);

// "2.4:1".
std::string ratioText(double ratio);

// What the screen shows once start-up has built its palette: the mean luminance of each of
// the three texture shades, and each interface text colour as shown.
struct ShownInterface {
    std::array<double, 3> shadeLuminance{};  // light, face, dark
    struct Text {
        std::string use;                       // "the button captions"
        std::array<std::uint8_t, 3> rgb{};     // as shown
        bool caption = false;                  // refused below kCaptionContrastError
    };
    std::vector<Text> texts;
};

// Reads it from the screen palette and the three remapped textures, right after the reader's
// allocation ran.
ShownInterface shownInterface(std::span<const Bitmap> textures, const Palette& screen);

struct ContrastFinding {
    std::string member;  // TEXTURE.SPP for the interface, the article's member
    std::string text;
    bool error = false;
    long storedLine = 0;  // articles: the first line (1-based, as stored) drawn in the colour
};

// The button captions and the menu texts against the three shades.
std::vector<ContrastFinding> interfaceContrast(const ShownInterface& shown);

// Each article colour the text draws with (the colour every page starts in, and every colour a
// control pair selects) against the article window's background.
std::vector<ContrastFinding> articleContrast(const std::string& member, std::span<const std::string> lines,
                                             std::span<const std::array<std::uint8_t, 3>> colours,
                                             const std::array<std::uint8_t, 3>& background);

}  // namespace kalmir::tools
