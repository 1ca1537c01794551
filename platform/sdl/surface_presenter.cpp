// The present path for machines without a graphics device: the shown rows that changed are
// drawn through the DAC into the window's own surface and only their lines are sent to the
// display. Fit mode at a size that is no whole multiple is smoothed by SDL's software renderer
// into the same surface, the way the window's renderer smooths it elsewhere.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/display_rgb.h"
#include "platform/sdl/sdl_state.h"

namespace kalmir::platform::sdl {
namespace {

// Fit mode's smooth step: SDL's software renderer on the surface, drawing the whole-number
// enlargement smoothed down to the viewport (drawThroughRenderer, as the window's renderer
// does). A new surface gets a renderer of its own. Sends the viewport, or the whole window.
void drawSmoothed(SDL_Surface* surface, const RowRange& rows, bool whole) {
    ScreenRenderer& r = state.surfaceSmoothing;
    RowRange copied = rows;
    if (whole || !r.renderer) {
        copied = {0, kScreenHeight - 1};  // a new texture holds nothing yet
        destroyScreenRenderer(r);
        r.renderer = SDL_CreateSoftwareRenderer(surface);
        if (!r.renderer || !createScreenTexture(r)) {
            destroyScreenRenderer(r);
            state.shown.mustPresent = true;
            return;
        }
    }
    drawThroughRenderer(r, copied);
    SDL_RenderPresent(r.renderer);  // runs the queued drawing; a surface's renderer sends nothing
    const Viewport view = screenViewport(surface->w, surface->h);
    const SDL_Rect sent = whole ? SDL_Rect{0, 0, surface->w, surface->h} : SDL_Rect{view.x, view.y, view.width, view.height};
    if (SDL_UpdateWindowSurfaceRects(state.window, &sent, 1) != 0) state.shown.mustPresent = true;
}

}  // namespace

// A surface other than the last one drawn (the first, or a new one after a resize) has to be
// drawn whole.
SDL_Surface* windowSurface() {
    SDL_Surface* surface = SDL_GetWindowSurface(state.window);
    if (!surface || surface->format->BytesPerPixel != 4) return nullptr;
    if (surface != state.surface || surface->w != state.surfaceWidth || surface->h != state.surfaceHeight) {
        state.surface = surface;
        state.surfaceWidth = surface->w;
        state.surfaceHeight = surface->h;
        state.shown.mustPresent = true;
    }
    return surface;
}

void releaseSurfacePresenter() {
    destroyScreenRenderer(state.surfaceSmoothing);
    state.surface = nullptr;
    state.surfaceWidth = state.surfaceHeight = 0;
}

// Draws the shown rows first..last into the window's surface, scaled into the viewport, and
// sends those lines (or the whole window when it is new) to the display.
void drawToSurface(SDL_Surface* surface, const RowRange& rows, bool whole) {
    const Viewport view = screenViewport(surface->w, surface->h);
    if (state.settings.scale == ScaleMode::Fit &&
        (view.width % kScreenWidth != 0 || view.height % kScreenHeight != 0)) {
        drawSmoothed(surface, rows, whole);
        return;
    }
    destroyScreenRenderer(state.surfaceSmoothing);
    if (state.columnOf.size() != static_cast<std::size_t>(view.width)) {
        state.columnOf.resize(static_cast<std::size_t>(view.width));
        for (int x = 0; x < view.width; ++x) {
            state.columnOf[static_cast<std::size_t>(x)] =
                static_cast<std::uint16_t>(screenPixelOf(x, view.width, kScreenWidth));
        }
    }
    const std::array<std::uint32_t, 256> rgb = dacToRgb(state.shown.dac);
    std::array<std::uint32_t, 256> colour{};
    for (std::size_t i = 0; i < colour.size(); ++i) {
        colour[i] = SDL_MapRGB(surface->format, static_cast<Uint8>(rgb[i] >> 16), static_cast<Uint8>(rgb[i] >> 8),
                               static_cast<Uint8>(rgb[i]));
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        state.shown.mustPresent = true;
        return;
    }
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const OutputSpan lines = outputSpanOf(rows.first, rows.last, view.height, kScreenHeight);
    auto* const base = static_cast<std::uint8_t*>(surface->pixels);
    const std::uint32_t* previous = nullptr;
    int previousRow = -1;
    // A surface smaller than the screen shows the middle of it at scale 1: the lines and
    // columns outside the surface are left out.
    const int firstLine = std::max(lines.first, -view.y), lastLine = std::min(lines.last, surface->h - 1 - view.y);
    const int firstColumn = std::max(0, -view.x), lastColumn = std::min(view.width, surface->w - view.x);
    const bool cropped = firstColumn > 0 || lastColumn < view.width;
    for (int line = firstLine; line <= lastLine; ++line) {
        auto* out = reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t{view.y + line} * surface->pitch) + view.x;
        const int y = screenPixelOf(line, view.height, kScreenHeight);
        if (y == previousRow) {
            std::memcpy(out, previous, std::size_t(view.width) * sizeof *out);  // an enlarged row's copies
            continue;
        }
        const std::uint8_t* source = state.shown.pixels.data() + std::size_t(y) * kScreenWidth;
        if (cropped) {
            for (int x = firstColumn; x < lastColumn; ++x) out[x] = colour[source[x]];
        } else if (view.width == kScreenWidth) {
            for (int x = 0; x < kScreenWidth; ++x) out[x] = colour[source[x]];
        } else {
            for (int x = 0; x < view.width; ++x) out[x] = colour[source[state.columnOf[static_cast<std::size_t>(x)]]];
        }
        previous = out;
        previousRow = y;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_Rect sent{0, 0, surface->w, surface->h};
    if (!whole) {
        if (lastLine < firstLine) return;
        const SDL_Rect changed{view.x, view.y + lines.first, view.width, lines.last - lines.first + 1};
        if (!SDL_IntersectRect(&changed, &sent, &sent)) return;
    }
    if (SDL_UpdateWindowSurfaceRects(state.window, &sent, 1) != 0) state.shown.mustPresent = true;
}

}  // namespace kalmir::platform::sdl
