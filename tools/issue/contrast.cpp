#include "tools/issue/contrast.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "magazine/ui.h"
#include "runtime/codepage.h"

namespace kalmir::tools {

namespace {

constexpr std::size_t kFaceShade = 1;
constexpr std::uint8_t kArticleControlByte = 254;
constexpr std::uint8_t kPageStartColour = 7;
// The texts drawn on the texture that the texture decides: the title bar's and the
// captions of the buttons and of the menu bar (the pop-up texts' colours are the reader's own,
// dim on any texture, and draw no warning).
constexpr std::array<std::string_view, 3> kTexturedTexts = {"the title bar", "the button captions", "the pressed button captions"};

std::string rgbText(const std::array<std::uint8_t, 3>& c) {
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

double linear(std::uint8_t component6) {
    const double c = (component6 & 63) / 63.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

double contrastRatio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

std::string ratioText(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f:1", std::floor(ratio * 10) / 10);
    return text;
}

ShownInterface shownInterface(std::span<const Bitmap> textures, const Palette& screen) {
    ShownInterface shown;
    for (std::size_t k = 0; k < shown.shadeLuminance.size() && k < textures.size(); ++k) {
        const Bitmap& t = textures[k];
        double sum = 0;
        for (const std::uint8_t v : t.pixels) sum += relativeLuminance(screen[v * 3u], screen[v * 3u + 1], screen[v * 3u + 2]);
        shown.shadeLuminance[k] = t.pixels.empty() ? 0 : sum / static_cast<double>(t.pixels.size());
    }
    for (const InterfaceColour& c : interfaceColours) {
        if (std::find(kTexturedTexts.begin(), kTexturedTexts.end(), c.use) == kTexturedTexts.end()) continue;
        const std::size_t at = std::size_t{*c.index} * 3;
        const std::string use = c.use;
        shown.texts.push_back({use, {screen[at], screen[at + 1], screen[at + 2]}, use.find("captions") != std::string::npos});
    }
    return shown;
}

std::vector<ContrastFinding> interfaceContrast(const ShownInterface& shown) {
    std::vector<ContrastFinding> out;
    for (const auto& text : shown.texts) {
        const double l = relativeLuminance(text.rgb[0], text.rgb[1], text.rgb[2]);
        std::array<double, 3> ratio{};
        for (std::size_t k = 0; k < ratio.size(); ++k) ratio[k] = contrastRatio(l, shown.shadeLuminance[k]);
        // Every text lies on the face shade (the bevels of light and dark carry none).
        const double face = ratio[kFaceShade];
        if (face >= kContrastWarning) continue;
        const bool error = text.caption && face < kCaptionContrastError;
        out.push_back({"TEXTURE.SPP",
                       text.use + " " + rgbText(text.rgb) + " on the texture: contrast " + ratioText(face) +
                           " on its face shade (light " + ratioText(ratio[0]) + ", dark " + ratioText(ratio[2]) + ")" +
                           (error ? ", below 1.5:1: they cannot be read (--allow-low-contrast builds it all the same)"
                                  : ", below 3:1"),
                       error});
    }
    return out;
}

std::vector<ContrastFinding> articleContrast(const std::string& member, std::span<const std::string> lines,
                                             std::span<const std::array<std::uint8_t, 3>> colours,
                                             const std::array<std::uint8_t, 3>& background) {
    // Each colour used, with the first line that draws in it; every page starts in colour 7.
    std::map<std::uint8_t, long> used = {{kPageStartColour, 1}};
    for (std::size_t n = 0; n < lines.size(); ++n)
        for (std::size_t i = 0; i + 1 < lines[n].size(); ++i)
            if (static_cast<std::uint8_t>(lines[n][i]) == kArticleControlByte)
                used.emplace(static_cast<std::uint8_t>(lines[n][++i]) & 15, static_cast<long>(n + 1));
    std::vector<ContrastFinding> out;
    const double back = relativeLuminance(background[0], background[1], background[2]);
    for (const auto& [c, firstLine] : used) {
        if (c >= colours.size()) continue;
        const auto& rgb = colours[c];
        const double ratio = contrastRatio(relativeLuminance(rgb[0], rgb[1], rgb[2]), back);
        if (ratio >= kContrastWarning) continue;
        out.push_back({member, "colour " + std::to_string(c) + " " + rgbText(rgb) + " on the article window " + rgbText(background) +
                                   ": contrast " + ratioText(ratio) + ", below 3:1",
                       false, firstLine});
    }
    return out;
}

}  // namespace kalmir::tools
