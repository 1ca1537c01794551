// The SDL backend's window: the framebuffer shown through the DAC, scaled (whole-number or Fit)
// and centred in the window's real size, by one of three present paths chosen when it opens.
#include <SDL.h>
#include <SDL_syswm.h>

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

Viewport screenViewport(int outputWidth, int outputHeight) {
    clampToRealSize(outputWidth, outputHeight);
    return layoutViewport(outputWidth, outputHeight, state.settings.scale);
}

// ---- the window surface path ----------------------------------------------------------

// The window's surface, or null when there is none to draw into now; a surface other than
// the last one drawn (the first, or a new one after a resize) has to be drawn whole.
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

// Fit mode into the window's surface, at a size that is no whole multiple: each output pixel
// blends the screen pixels the enlarged picture's linear sampling would (as the renderer path
// does on the graphics device). Draws the output lines that show rows first..last (all when
// `whole`) and returns them, empty when none.
OutputSpan drawSmoothly(SDL_Surface* surface, const Viewport& view, const std::array<std::uint32_t, 256>& colour,
                        const RowRange& rows, bool whole) {
    const int prescale = fitPrescale(view);
    const auto width = static_cast<std::size_t>(view.width);
    if (state.smoothColumns.size() != width) {
        state.smoothColumns.resize(width);
        for (int x = 0; x < view.width; ++x) {
            state.smoothColumns[static_cast<std::size_t>(x)] = sharpSampleOf(x, view.width, kScreenWidth, prescale);
        }
        state.smoothRows.resize(2 * width);
    }
    const auto blendRow = [&](int y, std::uint32_t* out) {
        const std::uint8_t* source = state.shown.pixels.data() + std::size_t(y) * kScreenWidth;
        for (std::size_t x = 0; x < width; ++x) {
            const SharpSample sample = state.smoothColumns[x];
            const std::uint32_t left = colour[source[sample.first]];
            out[x] = sample.weight ? blendPixels(left, colour[source[sample.first + 1]],
                                                 static_cast<std::uint32_t>(sample.weight))
                                   : left;
        }
    };
    OutputSpan drawn{view.height, -1};
    auto* const base = static_cast<std::uint8_t*>(surface->pixels);
    std::uint32_t* const upper = state.smoothRows.data();
    std::uint32_t* const lower = upper + width;
    int upperRow = -1, lowerRow = -1;
    for (int line = 0; line < view.height; ++line) {
        const SharpSample sample = sharpSampleOf(line, view.height, kScreenHeight, prescale);
        const int next = sample.weight ? sample.first + 1 : sample.first;
        if (!whole && (next < rows.first || sample.first > rows.last)) continue;
        if (upperRow != sample.first) {
            if (lowerRow == sample.first) std::copy(lower, lower + width, upper);
            else blendRow(sample.first, upper);
            upperRow = sample.first;
        }
        if (sample.weight && lowerRow != next) {
            blendRow(next, lower);
            lowerRow = next;
        }
        auto* out = reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t{view.y + line} * surface->pitch) + view.x;
        if (!sample.weight) {
            std::copy(upper, upper + width, out);
        } else {
            const auto weight = static_cast<std::uint32_t>(sample.weight);
            for (std::size_t x = 0; x < width; ++x) out[x] = blendPixels(upper[x], lower[x], weight);
        }
        drawn.first = std::min(drawn.first, line);
        drawn.last = line;
    }
    return drawn;
}

// Draws the shown rows first..last into the window's surface, scaled into the viewport, and
// sends those lines (or the whole window when it is new) to the display.
void drawToSurface(SDL_Surface* surface, const RowRange& rows, bool whole) {
    const Viewport view = screenViewport(surface->w, surface->h);
    // Fit mode blends bytes: only for surfaces of three 8-bit colours (nearly every one).
    const SDL_PixelFormat& format = *surface->format;
    const bool smooth = state.settings.scale == ScaleMode::Fit &&
                        (view.width % kScreenWidth != 0 || view.height % kScreenHeight != 0) &&
                        format.Rloss == 0 && format.Gloss == 0 && format.Bloss == 0 && format.Rshift % 8 == 0 &&
                        format.Gshift % 8 == 0 && format.Bshift % 8 == 0;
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
    const OutputSpan lines = smooth ? drawSmoothly(surface, view, colour, rows, whole)
                                    : outputSpanOf(rows.first, rows.last, view.height, kScreenHeight);
    auto* const base = static_cast<std::uint8_t*>(surface->pixels);
    const std::uint32_t* previous = nullptr;
    int previousRow = -1;
    // A surface smaller than the screen shows the middle of it at scale 1: the lines and
    // columns outside the surface are left out.
    const int firstLine = std::max(lines.first, -view.y), lastLine = std::min(lines.last, surface->h - 1 - view.y);
    const int firstColumn = std::max(0, -view.x), lastColumn = std::min(view.width, surface->w - view.x);
    const bool cropped = firstColumn > 0 || lastColumn < view.width;
    for (int line = firstLine; line <= lastLine && !smooth; ++line) {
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
        if (lastLine < firstLine && !smooth) return;
        if (lines.last < lines.first) return;
        const SDL_Rect changed{view.x, view.y + lines.first, view.width, lines.last - lines.first + 1};
        if (!SDL_IntersectRect(&changed, &sent, &sent)) return;
    }
    if (SDL_UpdateWindowSurfaceRects(state.window, &sent, 1) != 0) state.shown.mustPresent = true;
}

// ---- the renderer paths (the default, and SDL's software renderer) --------------------

// The texture to copy into the viewport: the screen itself when the viewport is a whole
// multiple (copied pixel for pixel), else, in Fit mode, the screen enlarged by a whole number
// into a second texture that is then smoothed down to the viewport (sharp, yet any size).
SDL_Texture* prescaledScreen(const Viewport& viewport) {
    if (viewport.width % kScreenWidth == 0 && viewport.height % kScreenHeight == 0) return state.texture;
    if (state.settings.scale != ScaleMode::Fit || !SDL_RenderTargetSupported(state.renderer)) return state.texture;
    const int scale = fitPrescale(viewport);
    if (state.prescaled && state.prescale != scale) {
        SDL_DestroyTexture(state.prescaled);
        state.prescaled = nullptr;
    }
    if (!state.prescaled) {
        state.prescaled = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                            kScreenWidth * scale, kScreenHeight * scale);
        if (!state.prescaled) return state.texture;
        state.prescale = scale;
        SDL_SetTextureBlendMode(state.prescaled, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(state.prescaled, SDL_ScaleModeLinear);
    }
    if (SDL_SetRenderTarget(state.renderer, state.prescaled) != 0) return state.texture;
    SDL_RenderCopy(state.renderer, state.texture, nullptr, nullptr);
    SDL_SetRenderTarget(state.renderer, nullptr);
    return state.prescaled;
}

void drawWithRenderer(const RowRange& rows) {
    void* pixels = nullptr;
    int pitch = 0;
    const SDL_Rect area{0, rows.first, kScreenWidth, rows.last - rows.first + 1};
    if (SDL_LockTexture(state.texture, &area, &pixels, &pitch) != 0) {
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
    SDL_UnlockTexture(state.texture);

    int width = 0, height = 0;
    SDL_GetRendererOutputSize(state.renderer, &width, &height);
    const Viewport viewport = screenViewport(width, height);
    const SDL_Rect target{viewport.x, viewport.y, viewport.width, viewport.height};
    // The border is cleared only where the screen leaves one; the copy covers the rest.
    if (viewport.x != 0 || viewport.y != 0 || viewport.width != width || viewport.height != height) {
        SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
        SDL_RenderClear(state.renderer);
    }
    SDL_RenderCopy(state.renderer, prescaledScreen(viewport), nullptr, &target);
    SDL_RenderPresent(state.renderer);
}

// ---- choosing the path ----------------------------------------------------------------

// True when the renderer draws through an OpenGL that runs on the processor (Mesa's llvmpipe,
// softpipe or swrast), as on a virtual X display.
bool renderingInSoftwareGl() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(state.renderer, &info) != 0 || !info.name) return false;
    if (SDL_strncasecmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    if (!name) return false;
    const std::string renderer(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
        if (renderer.find(soft) != std::string::npos) return true;
    }
    return false;
}

// True when the machine has a device an OpenGL driver could draw with (a DRI node, or the
// proprietary NVIDIA driver's). Without one, OpenGL can only run on the processor.
bool hasGraphicsDevice() {
    std::error_code error;
    if (std::filesystem::exists("/dev/nvidia0", error)) return true;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    return false;
}

void destroyRendererAndWindow() {
    if (state.prescaled) SDL_DestroyTexture(state.prescaled);
    state.prescaled = nullptr;
    state.prescale = 0;
    if (state.texture) SDL_DestroyTexture(state.texture);
    if (state.renderer) SDL_DestroyRenderer(state.renderer);
    if (state.window) SDL_DestroyWindow(state.window);
    state.texture = nullptr;
    state.renderer = nullptr;
    state.window = nullptr;
    state.surface = nullptr;
    state.surfaceWidth = state.surfaceHeight = 0;
}

// Opens the window with the one way of presenting frames that suits the machine:
//  - Renderer (the default): SDL's accelerated renderer; the graphics device scales the picture.
//  - WindowSurface: no graphics device (no DRI node, no NVIDIA driver), or the renderer turned
//    out to be OpenGL drawn by the processor (llvmpipe on a virtual X display). The window's own
//    surface is drawn into and only the rows that changed are sent to the display; loading
//    OpenGL there maps tens of megabytes for nothing, and SDL's renderer would copy and send
//    the whole window every frame.
//  - SoftwareRenderer: the window surface is not 32 bits a pixel, or no accelerated renderer
//    could be made; SDL's software renderer converts.
// KALMIR_SDL_PRESENT ("surface" or "renderer") overrides the choice; the user's own choice of
// renderer (SDL_RENDER_DRIVER) is left alone. docs/PERFORMANCE.md has the measured costs.
bool choosePresentPath(int x, int y, int width, int height) {
    const auto openWindow = [&] {
        state.window = SDL_CreateWindow("kalmir", x, y, width, height, SDL_WINDOW_RESIZABLE);
        return state.window != nullptr;
    };
    const char* choice = SDL_getenv("KALMIR_SDL_PRESENT");
    const bool surfaceFirst = choice ? SDL_strcasecmp(choice, "surface") == 0
                                     : !SDL_getenv("SDL_RENDER_DRIVER") && !videoDriverIsVirtual() && !hasGraphicsDevice();
    state.path = PresentPath::Renderer;
    if (surfaceFirst) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        state.path = PresentPath::WindowSurface;
    }
    if (!openWindow()) return false;
    if (state.path == PresentPath::Renderer) {
        state.renderer = SDL_CreateRenderer(state.window, -1, 0);
        if (state.renderer && !choice && renderingInSoftwareGl()) {
            destroyRendererAndWindow();
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            SDL_GL_UnloadLibrary();
            if (!openWindow()) return false;
            state.path = PresentPath::WindowSurface;
        }
    }
    if (state.path == PresentPath::WindowSurface) {
        if (windowSurface()) return true;
        destroyRendererAndWindow();
        if (!openWindow()) return false;
    }
    if (!state.renderer) {
        state.path = PresentPath::SoftwareRenderer;
        state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (state.renderer) {
        // RGB888 (the top byte unused) is what windows on most displays hold, so the software
        // renderer copies rows instead of converting every pixel.
        state.texture = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                          kScreenWidth, kScreenHeight);
    }
    if (!state.texture) return false;
    // Every pixel is opaque: copied, not blended (SDL blends textures with alpha by default).
    SDL_SetTextureBlendMode(state.texture, SDL_BLENDMODE_NONE);
    return true;
}

}  // namespace

void present() {
    if (!state.window) return;
    if (state.path != PresentPath::WindowSurface && (!state.renderer || !state.texture)) return;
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
    } else {
        drawWithRenderer(rows);
    }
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
    state.realWidth = state.realHeight = 0;
    if (!state.window) return;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(state.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) {
            state.realWidth = attributes.width;
            state.realHeight = attributes.height;
        }
    }
#endif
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
        SDL_GetRendererOutputSize(state.renderer, &outputWidth, &outputHeight);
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
    state.smoothColumns.clear();
    state.smoothRows.clear();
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
