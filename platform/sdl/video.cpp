// The SDL backend's window: the framebuffer shown through the DAC, scaled (whole-number or Fit)
// and centred in the window's real size, by SDL's renderer (the default present path) or, on
// a machine without a graphics device, into the window's surface (surface_presenter.cpp).
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/display_rgb.h"
#include "platform/sdl/sdl_state.h"

namespace kalmir::platform::sdl {
namespace {

// The part of an output of width × height pixels that the display really shows.
void clampToRealSize(int& width, int& height) {
    if (state.realWidth > 0) width = std::min(width, state.realWidth);
    if (state.realHeight > 0) height = std::min(height, state.realHeight);
}

// ---- the default path: SDL's renderer ---------------------------------------------------

// The texture to copy into the viewport: the screen itself when the viewport is a whole
// multiple (copied pixel for pixel), else, in Fit mode, the screen enlarged by a whole number
// into a second texture that is then smoothed down to the viewport (sharp, yet any size).
SDL_Texture* prescaledScreen(ScreenRenderer& r, const Viewport& viewport) {
    if (viewport.width % kScreenWidth == 0 && viewport.height % kScreenHeight == 0) return r.texture;
    if (state.settings.scale != ScaleMode::Fit || !SDL_RenderTargetSupported(r.renderer)) return r.texture;
    const int scale = fitPrescale(viewport);
    if (r.prescaled && r.prescale != scale) {
        SDL_DestroyTexture(r.prescaled);
        r.prescaled = nullptr;
    }
    if (!r.prescaled) {
        r.prescaled = SDL_CreateTexture(r.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                        kScreenWidth * scale, kScreenHeight * scale);
        if (!r.prescaled) return r.texture;
        r.prescale = scale;
        SDL_SetTextureBlendMode(r.prescaled, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(r.prescaled, SDL_ScaleModeLinear);
    }
    if (SDL_SetRenderTarget(r.renderer, r.prescaled) != 0) return r.texture;
    SDL_RenderCopy(r.renderer, r.texture, nullptr, nullptr);
    SDL_SetRenderTarget(r.renderer, nullptr);
    return r.prescaled;
}

}  // namespace

Viewport screenViewport(int outputWidth, int outputHeight) {
    clampToRealSize(outputWidth, outputHeight);
    return layoutViewport(outputWidth, outputHeight, state.settings.scale);
}

bool createScreenTexture(ScreenRenderer& r) {
    // RGB888 (the top byte unused) is what windows on most displays hold, so the software
    // renderer copies rows instead of converting every pixel.
    r.texture = SDL_CreateTexture(r.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                  kScreenHeight);
    if (!r.texture) return false;
    // Every pixel is opaque: copied, not blended (SDL blends textures with alpha by default).
    SDL_SetTextureBlendMode(r.texture, SDL_BLENDMODE_NONE);
    return true;
}

void destroyScreenRenderer(ScreenRenderer& r) {
    if (r.prescaled) SDL_DestroyTexture(r.prescaled);
    if (r.texture) SDL_DestroyTexture(r.texture);
    if (r.renderer) SDL_DestroyRenderer(r.renderer);
    r = ScreenRenderer{};
}

void drawThroughRenderer(ScreenRenderer& r, const RowRange& rows) {
    void* pixels = nullptr;
    int pitch = 0;
    const SDL_Rect area{0, rows.first, kScreenWidth, rows.last - rows.first + 1};
    if (SDL_LockTexture(r.texture, &area, &pixels, &pitch) != 0) {
        state.shown.mustPresent = true;  // try again at the next frame
        return;
    }
    const std::array<std::uint32_t, 256> rgb = dacToRgb(state.shown.dac);
    for (int y = rows.first; y <= rows.last; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                     std::ptrdiff_t{y - rows.first} * pitch);
        const std::uint8_t* source = state.shown.pixels.data() + std::size_t(y) * kScreenWidth;
        for (int x = 0; x < kScreenWidth; ++x) row[x] = 0xFF000000u | rgb[source[x]];
    }
    SDL_UnlockTexture(r.texture);

    int width = 0, height = 0;
    SDL_GetRendererOutputSize(r.renderer, &width, &height);
    const Viewport viewport = screenViewport(width, height);
    const SDL_Rect target{viewport.x, viewport.y, viewport.width, viewport.height};
    // The border is cleared only where the screen leaves one; the copy covers the rest.
    if (viewport.x != 0 || viewport.y != 0 || viewport.width != width || viewport.height != height) {
        SDL_SetRenderDrawColor(r.renderer, 0, 0, 0, 255);
        SDL_RenderClear(r.renderer);
    }
    SDL_RenderCopy(r.renderer, prescaledScreen(r, viewport), nullptr, &target);
}

void destroyRendererAndWindow() {
    destroyScreenRenderer(state.screen);
    releaseSurfacePresenter();
    if (state.window) SDL_DestroyWindow(state.window);
    state.window = nullptr;
}

void present() {
    if (!state.window) return;
    if (state.path == PresentPath::Renderer && !state.screen.texture) return;
    if (!(SDL_GetWindowFlags(state.window) & SDL_WINDOW_SHOWN)) return;
    SDL_Surface* surface = nullptr;
    if (state.path == PresentPath::WindowSurface && !(surface = windowSurface())) return;
    state.lastPresentFrame = frameIndexAt(Clock::now());
    state.drawnAfterRetrace = false;
    const bool whole = state.shown.mustPresent;
    const RowRange rows = rowsToRedraw(state.shown, state.framebuffer, state.dac);
    // A DAC change that no shown pixel uses leaves the picture as it is: nothing to present.
    takeShownRows(state.shown, state.framebuffer, state.dac, rows);
    if (rows.empty()) return;
    if (surface) {
        drawToSurface(surface, rows, whole);
        return;
    }
    drawThroughRenderer(state.screen, rows);
    SDL_RenderPresent(state.screen.renderer);
}

void presentOncePerFrame() {
    if (frameIndexAt(Clock::now()) != state.lastPresentFrame) present();
}

void toggleFullscreen() {
    if (!state.window) return;
    noteWindowGeometry();
    state.fullscreen = !state.fullscreen;
    if (state.ownFullscreen || !windowManagerRunning()) setOwnFullscreen(state.fullscreen);
    else SDL_SetWindowFullscreen(state.window, state.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    windowChanged();
}

void windowChanged() {
    state.shown.mustPresent = true;
    noteRealWindowSize();
}

void noteWindowGeometry() {
    if (!state.window) return;
    state.settings.fullscreen = state.fullscreen;
    if (state.fullscreen) return;  // the window's own size and place are what it returns to
    SDL_GetWindowSize(state.window, &state.settings.width, &state.settings.height);
    // The frame's place, which is what a window manager puts back where it is asked to: the
    // position of the window's inside would move it by its decorations at every start.
    const SDL_Point frame = framePosition();
    state.settings.x = frame.x;
    state.settings.y = frame.y;
}

ScreenPoint windowToScreen(int x, int y) {
    int windowWidth = 1, windowHeight = 1, outputWidth = 1, outputHeight = 1;
    SDL_GetWindowSize(state.window, &windowWidth, &windowHeight);
    if (state.path == PresentPath::WindowSurface) {
        SDL_GetWindowSizeInPixels(state.window, &outputWidth, &outputHeight);
    } else {
        SDL_GetRendererOutputSize(state.screen.renderer, &outputWidth, &outputHeight);
    }
    // The renderer's output may have more pixels than the window has points (high DPI).
    const int ox = static_cast<int>(static_cast<long long>(x) * outputWidth / std::max(1, windowWidth));
    const int oy = static_cast<int>(static_cast<long long>(y) * outputHeight / std::max(1, windowHeight));
    return toScreen(screenViewport(outputWidth, outputHeight), ox, oy);
}

void takeScreenshot() {
    std::string error;
    const std::filesystem::path path = saveScreenshot(state.framebuffer, state.dac, error);
    if (path.empty()) std::fprintf(stderr, "kalmir: no screenshot: %s\n", error.c_str());
    else std::fprintf(stderr, "kalmir: screenshot %s\n", path.c_str());
}

void closeWindow() {
    destroyRendererAndWindow();
    state.ownFullscreen = false;
    state.framePending = false;
    state.path = PresentPath::Renderer;
    state.columnOf.clear();
    forgetDisplayConnection();
    state.shown.trackingWrites = false;
}

bool videoDriverIsVirtual() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
    return driver && (SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0);
}

}  // namespace kalmir::platform::sdl

namespace kalmir::platform {

using namespace sdl;

std::span<std::uint8_t, kFramebufferBytes> framebuffer() { return state.framebuffer; }
std::span<std::uint8_t, kDacBytes> dac() { return state.dac; }

void trackFramebufferWrites(bool on) { trackWrites(state.shown, on); }
void framebufferRowsWritten(int y, int count) { markRowsWritten(state.shown, y, count); }

bool setGraphicsMode() {
    if (state.window) {
        SDL_ShowWindow(state.window);
        state.shown.mustPresent = true;
        return true;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "kalmir: cannot start the display: %s\n", SDL_GetError());
        return false;
    }
    // The first window is the largest whole multiple of the screen that fits the desktop well;
    // later ones are as the settings remember them, never smaller than the screen.
    WindowSettings& settings = state.settings;
    int width = settings.width, height = settings.height;
    if (width <= 0 || height <= 0) {
        int scale = 1;
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            scale = std::max(1, std::min(desktop.w * 9 / 10 / kScreenWidth, desktop.h * 9 / 10 / kScreenHeight));
        }
        width = kScreenWidth * scale;
        height = kScreenHeight * scale;
    }
    width = std::max(width, kScreenWidth);
    height = std::max(height, kScreenHeight);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (settings.x && settings.y) {
        // A place remembered on a display that is gone (or smaller now) is moved onto one.
        const std::vector<DesktopRect> displays = displayBounds();
        const DesktopRect placed = placeOnDisplays({*settings.x, *settings.y, width, height}, displays);
        x = placed.x;
        y = placed.y;
        width = placed.width;
        height = placed.height;
    }
    if (!choosePresentPath(x, y, width, height)) {
        std::fprintf(stderr, "kalmir: cannot open the window: %s\n", SDL_GetError());
        destroyRendererAndWindow();
        return false;
    }
    SDL_SetWindowMinimumSize(state.window, kScreenWidth, kScreenHeight);
    state.framePending = settings.x && settings.y;
    keepFrameOnDisplays();
    state.fullscreen = false;
    if (settings.fullscreen) toggleFullscreen();
    windowChanged();
    SDL_ShowCursor(SDL_DISABLE);  // the reader draws its own
    SDL_StopTextInput();          // keys only: no input-method window
    state.shown.mustPresent = true;
    return true;
}

void setTextMode() {
    // Kept in sight when the reader starts again on a dropped issue at once.
    if (state.window && !state.restart) SDL_HideWindow(state.window);
}

}  // namespace kalmir::platform
