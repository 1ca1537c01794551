// The demo issue's art as indexed PNG files, each with its palette (gen_art writes them, and
// spptool new puts them into a new issue):
//   title.png      640 x 480 title picture (its own 256 colours)
//   texture.png    64 x 64 tileable texture of the frame and the buttons
//   icon-first.png, icon-previous.png, icon-last.png, icon-next.png   scroll icons, 16 x 16
//   logo-0.png .. logo-5.png   the six pieces of the logo (K A L M I R)
//   digit-0.png .. digit-9.png the digits of the issue number
// Palettes are 6-bit values, written as 8-bit PNG colours (v << 2 | v >> 4). Colour 0 is
// transparent in icons and logo pieces. Nothing random: every run writes the same files.
#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/demo_art.h"

namespace {

using Rgb = std::array<std::uint8_t, 3>;  // 6-bit components

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<Rgb> palette;
    Image(int w, int h, std::size_t colours) : width(w), height(h), pixels(std::size_t(w) * h, 0), palette(colours) {}
    std::uint8_t& at(int x, int y) { return pixels[std::size_t(y) * width + x]; }
    std::uint8_t get(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return pixels[std::size_t(y) * width + x];
    }
    void set(int x, int y, std::uint8_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) at(x, y) = c;
    }
};

std::uint8_t six(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 63L)); }

std::vector<std::uint8_t> encodePng(const Image& image) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(image.width);
    ihdr.height = static_cast<std::uint32_t>(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_set_ihdr(ctx, &ihdr);
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(image.palette.size());
    for (std::size_t i = 0; i < image.palette.size(); ++i) {
        const auto up = [](std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); };
        plte.entries[i].red = up(image.palette[i][0]);
        plte.entries[i].green = up(image.palette[i][1]);
        plte.entries[i].blue = up(image.palette[i][2]);
        plte.entries[i].alpha = 255;
    }
    spng_set_plte(ctx, &plte);
    int rc = spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    int error = 0;
    void* data = rc == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
    spng_ctx_free(ctx);
    if (!data) throw std::runtime_error(std::string("a PNG of the demo art: ") + spng_strerror(rc ? rc : error));
    const std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    std::free(data);
    return bytes;
}

// ---- a 5 x 7 capital font for the logo and the title ----------------------------------

struct Glyph {
    char letter;
    std::array<std::string_view, 7> rows;
};

constexpr std::array<Glyph, 38> kGlyphs = {{
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
}};

const Glyph* glyphOf(char c) {
    for (const auto& g : kGlyphs)
        if (g.letter == c) return &g;
    return nullptr;
}

bool glyphCell(char c, int col, int row) {
    const Glyph* g = glyphOf(c);
    return g && col >= 0 && col < 5 && row >= 0 && row < 7 && g->rows[row][col] == '#';
}

// The pixel mask of a glyph drawn with cells of `cell` pixels. Outer corners are cut by
// `cut` pixels where the outline turns, and cells that touch only at a corner are joined by a
// filled wedge, so diagonal strokes read as one band.
bool glyphPixel(char c, int cell, int cut, int x, int y) {
    if (x < 0 || y < 0) return false;
    const int col = x / cell, row = y / cell;
    const int cx = x % cell, cy = y % cell;
    const int fx = cell - 1 - cx, fy = cell - 1 - cy;
    const auto on = [&](int dc, int dr) { return glyphCell(c, col + dc, row + dr); };
    if (on(0, 0)) {
        if (!on(0, -1) && !on(-1, 0) && !on(-1, -1) && cx + cy < cut) return false;
        if (!on(0, -1) && !on(1, 0) && !on(1, -1) && fx + cy < cut) return false;
        if (!on(0, 1) && !on(-1, 0) && !on(-1, 1) && cx + fy < cut) return false;
        if (!on(0, 1) && !on(1, 0) && !on(1, 1) && fx + fy < cut) return false;
        return true;
    }
    // An empty cell: fill the corner where two filled cells meet only diagonally.
    const int wedge = cell * 3 / 4;
    const bool left = on(-1, 0), right = on(1, 0), up = on(0, -1), down = on(0, 1);
    if (left && up && !on(-1, -1) && cx + cy < wedge) return true;
    if (right && up && !on(1, -1) && fx + cy < wedge) return true;
    if (left && down && !on(-1, 1) && cx + fy < wedge) return true;
    if (right && down && !on(1, 1) && fx + fy < wedge) return true;
    return false;
}

// ---- the logo pieces and digits -------------------------------------------------------

// Palette of KALMIRP: 0 transparent, 1 outline, 2 shadow, 3..14 a gold ramp top to bottom,
// 15 the highlight.
constexpr int kLogoCell = 9;
constexpr int kLogoShadow = 3;
constexpr int kLogoRamp = 12;

std::vector<Rgb> logoPalette() {
    std::vector<Rgb> p(16);
    p[0] = {0, 0, 0};
    p[1] = {10, 5, 2};
    p[2] = {4, 4, 10};
    for (int i = 0; i < kLogoRamp; ++i) {
        const double t = i / double(kLogoRamp - 1);
        p[3 + i] = {six(63 - 6 * t), six(58 - 34 * t), six(30 - 26 * t)};
    }
    p[15] = {63, 63, 52};
    return p;
}

Image logoPiece(char c) {
    const int w = 5 * kLogoCell + kLogoShadow + 2, h = 7 * kLogoCell + kLogoShadow + 2;
    Image img(w, h, 16);
    img.palette = logoPalette();
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && glyphPixel(c, kLogoCell, 5, x, y); };
    // The glyph sits at (1, 1), its outline around it, its shadow down and right.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int gx = x - 1, gy = y - 1;
            if (inside(gx, gy)) {
                std::uint8_t colour = static_cast<std::uint8_t>(3 + std::min(kLogoRamp - 1, gy * kLogoRamp / (7 * kLogoCell)));
                if (!inside(gx, gy - 1) && !inside(gx - 2, gy - 1) && !inside(gx + 2, gy - 1) && inside(gx - 2, gy) && inside(gx + 2, gy))
                    colour = 15;  // a light edge on the flat tops only
                img.at(x, y) = colour;
            } else if (inside(gx - 1, gy) || inside(gx + 1, gy) || inside(gx, gy - 1) || inside(gx, gy + 1)) {
                img.at(x, y) = 1;  // the outline, outside the letter
            } else if (inside(gx - kLogoShadow, gy - kLogoShadow)) {
                img.at(x, y) = 2;
            }
        }
    return img;
}

// ---- the texture ----------------------------------------------------------------------

// A periodic value: a sum of cosines whose periods divide 64, so the tile repeats seamlessly.
double periodic(double x, double y, int seed) {
    double v = 0, weight = 1, total = 0;
    for (int octave = 1; octave <= 16; octave *= 2) {
        for (int k = 0; k < 3; ++k) {
            const int fx = octave * ((seed + k * 7) % 3 + 1), fy = octave * ((seed + k * 5 + 1) % 3);
            const double phase = (seed * 13 + k * 29 + octave * 3) * 0.7;
            v += weight * std::cos(2 * std::numbers::pi * (fx * x + fy * y) / 64.0 + phase);
            total += weight;
        }
        weight *= 0.55;
    }
    return v / total;  // about -1 .. 1
}

constexpr int kTextureColours = 24;

Image texture() {
    Image img(64, 64, kTextureColours);
    // A blue-grey slate: the shades of the frame take 10, 20 and 30 off every component,
    // so the tile is kept bright enough for its darkest shade.
    for (int i = 0; i < kTextureColours; ++i) {
        const double t = i / double(kTextureColours - 1);
        img.palette[i] = {six(27 + 15 * t), six(29 + 15 * t), six(37 + 15 * t)};
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double grain = periodic(x, y, 1) * 0.6 + periodic(x * 1.0, y * 1.0, 4) * 0.25 +
                                 0.15 * std::cos(2 * std::numbers::pi * (x + 2 * y) * 4 / 64.0);
            const double t = std::clamp(0.5 + 0.8 * grain, 0.0, 1.0);
            img.at(x, y) = static_cast<std::uint8_t>(std::lround(t * (kTextureColours - 1)));
        }
    return img;
}

// ---- the scroll icons -----------------------------------------------------------------

// Palette of UTILP: 0 transparent, 1 outline, 2..5 the fill from light to dark, 6 bar.
std::vector<Rgb> iconPalette() {
    return {{0, 0, 0}, {6, 6, 10}, {63, 62, 50}, {58, 55, 34}, {50, 44, 20}, {40, 32, 10}, {34, 63, 35}};
}

// A triangle pointing up or down, with a bar at its tip for the first and last page.
Image icon(bool down, bool bar) {
    constexpr int size = 16;
    Image img(size, size, 7);
    img.palette = iconPalette();
    const int top = bar ? 5 : 3, bottom = bar ? 14 : 12;  // the triangle's rows before a flip
    const auto inTriangle = [&](int x, int y) {
        if (y < top || y > bottom) return false;
        const double half = (y - top + 1) * 7.0 / (bottom - top + 1);
        return std::abs(x - 7.5) <= half;
    };
    const auto inBar = [&](int x, int y) { return bar && y >= 1 && y <= 3 && x >= 1 && x <= 14; };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int sy = down ? size - 1 - y : y;
            const auto shape = [&](int px, int py) {
                const int qy = down ? size - 1 - py : py;
                return inTriangle(px, qy) || inBar(px, qy);
            };
            if (inTriangle(x, sy) || inBar(x, sy)) {
                const bool edge = !shape(x - 1, y) || !shape(x + 1, y) || !shape(x, y - 1) || !shape(x, y + 1);
                img.at(x, y) = edge ? 1 : static_cast<std::uint8_t>(2 + std::min(3, y * 4 / size));
            }
        }
    return img;
}

// ---- the title picture ----------------------------------------------------------------

// Palette: 0..95 sky, 96..143 sea, 144..175 sun, 176..207 grid, 208..239 gold letters,
// 240..255 greys for the small print.
Image titlePicture() {
    Image img(640, 480, 256);
    auto& p = img.palette;
    for (int i = 0; i < 96; ++i) {  // night blue at the top to a warm rose at the horizon
        const double t = i / 95.0;
        p[i] = {six(4 + 52 * t * t), six(3 + 18 * t * t), six(16 + 22 * t)};
    }
    for (int i = 0; i < 48; ++i) {  // the sea, dark to a dim violet towards the horizon
        const double t = i / 47.0;
        p[96 + i] = {six(4 + 18 * t), six(2 + 6 * t), six(12 + 18 * t)};
    }
    for (int i = 0; i < 32; ++i) {  // the sun: yellow above, deep orange below
        const double t = i / 31.0;
        p[144 + i] = {63, six(60 - 36 * t), six(30 - 26 * t)};
    }
    for (int i = 0; i < 32; ++i) {  // grid lines, fading into the distance
        const double t = i / 31.0;
        p[176 + i] = {six(20 + 43 * t), six(8 + 12 * t), six(30 + 30 * t)};
    }
    const auto gold = logoPalette();
    for (int i = 0; i < 16; ++i) p[208 + i] = gold[i];
    for (int i = 0; i < 16; ++i) p[240 + i] = {six(i * 4.2), six(i * 4.2), six(i * 4.2 + 2)};

    constexpr int horizon = 300;
    // Sky with faint stars.
    std::uint32_t seed = 7;
    for (int y = 0; y < horizon; ++y)
        for (int x = 0; x < 640; ++x) img.at(x, y) = static_cast<std::uint8_t>(y * 95 / (horizon - 1));
    for (int i = 0; i < 180; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int x = int((seed >> 8) % 640);
        seed = seed * 1103515245u + 12345u;
        const int y = int((seed >> 8) % 200);
        img.at(x, y) = static_cast<std::uint8_t>(248 + (seed >> 28) % 8);
    }
    // The sun, cut by widening bands towards the horizon.
    const int sx = 320, sy = 250, radius = 110;
    for (int y = sy - radius; y < horizon; ++y)
        for (int x = sx - radius; x <= sx + radius; ++x) {
            const int dx = x - sx, dy = y - sy;
            if (dx * dx + dy * dy > radius * radius) continue;
            const int below = y - (sy - 20);
            if (below > 0 && (below % 16) < 2 + below / 12) continue;
            img.at(x, y) = static_cast<std::uint8_t>(144 + std::clamp((y - (sy - radius)) * 31 / (horizon - (sy - radius)), 0, 31));
        }
    // The sea and a perspective grid on it.
    for (int y = horizon; y < 480; ++y) {
        const double depth = (y - horizon + 1) / double(480 - horizon);
        for (int x = 0; x < 640; ++x) img.at(x, y) = static_cast<std::uint8_t>(96 + std::lround((1 - depth) * 47));
        const double z = 1.0 / depth;  // distance of this row
        const bool rowLine = std::fmod(z * 4.0, 1.0) < 0.12 * depth * 4;
        const std::uint8_t line = static_cast<std::uint8_t>(176 + std::lround(std::min(1.0, depth * 1.5) * 31));
        for (int x = 0; x < 640; ++x) {
            const double u = (x - 320) * z / 80.0;  // column in grid units
            const bool colLine = std::abs(u - std::round(u)) < 0.05 * z;
            if (rowLine || colLine) img.at(x, y) = line;
        }
    }
    // The name in gold blocks, and the line under it.
    const auto drawText = [&](std::string_view text, int cell, int cut, int x0, int y0, bool shadow) {
        const int advance = 6 * cell;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ' ') continue;
            const int gx0 = x0 + int(i) * advance;
            for (int y = -1; y < 7 * cell + 4; ++y)
                for (int x = -1; x < 5 * cell + 4; ++x) {
                    const bool in = x >= 0 && y >= 0 && glyphPixel(c, cell, cut, x, y);
                    const auto at = [&](int px, int py) { return glyphPixel(c, cell, cut, px, py); };
                    if (in) {
                        std::uint8_t colour = static_cast<std::uint8_t>(208 + 3 + std::min(11, y * 12 / (7 * cell)));
                        if (!at(x, y - 1) && !at(x - 2, y - 1) && !at(x + 2, y - 1) && at(x - 2, y) && at(x + 2, y)) colour = 208 + 15;
                        img.set(gx0 + x, y0 + y, colour);
                    } else if (at(x - 1, y) || at(x + 1, y) || at(x, y - 1) || at(x, y + 1)) {
                        img.set(gx0 + x, y0 + y, 208 + 1);
                    } else if (shadow && x >= 4 && y >= 4 && glyphPixel(c, cell, cut, x - 4, y - 4)) {
                        img.set(gx0 + x, y0 + y, 208 + 2);
                    }
                }
        }
    };
    const std::string_view name = "KALMIR";
    const int cell = 14;
    drawText(name, cell, 8, 320 - int(name.size()) * 6 * cell / 2 + cell / 2, 60, true);
    const std::string_view line = "MAGAZYN DYSKOWY - NUMER 1";
    drawText(line, 3, 1, 320 - int(line.size()) * 18 / 2, 200, false);
    return img;
}

}  // namespace

namespace kalmir::tools {

std::vector<GeneratedFile> drawDemoArt() {
    std::vector<GeneratedFile> files = {
        {"title.png", encodePng(titlePicture())},
        {"texture.png", encodePng(texture())},
        {"icon-first.png", encodePng(icon(false, true))},
        {"icon-previous.png", encodePng(icon(false, false))},
        {"icon-last.png", encodePng(icon(true, true))},
        {"icon-next.png", encodePng(icon(true, false))},
    };
    const std::string_view logo = "KALMIR";
    for (std::size_t i = 0; i < logo.size(); ++i) files.push_back({"logo-" + std::to_string(i) + ".png", encodePng(logoPiece(logo[i]))});
    for (char d = '0'; d <= '9'; ++d) files.push_back({std::string("digit-") + d + ".png", encodePng(logoPiece(d))});
    return files;
}

}  // namespace kalmir::tools
