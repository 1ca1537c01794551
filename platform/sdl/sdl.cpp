// SDL2 backend: a resizable window that shows the framebuffer through the DAC, whole-number
// scaled and centred; the pointer, keys and window close as the reader's events; an audio
// device at 11,025 Hz pulling the reader's samples; frames paced at 60 Hz from one start time.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/display_rgb.h"
#include "platform/key_tracker.h"
#include "platform/platform.h"
#include "platform/sdl/translate.h"
#include "platform/shown_screen.h"
#include "runtime/exit.h"

namespace kalmir::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kAudioBufferSamples = 512;
// A DOS program of this size saw at most about this much free heap (640 KB less the system
// and the reader itself); the reader compares it with what articles and modules need.
constexpr std::uint64_t kFreeMemoryCap = 600u * 1024u;
constexpr std::uint32_t kXmsPool = 16u * 1024u * 1024u;

struct SdlState {
    std::array<std::uint8_t, kFramebufferBytes> framebuffer{};
    std::array<std::uint8_t, kDacBytes> dac{};
    // What the window shows now, to present only what changed.
    ShownScreen shown;

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    // Without a graphics device the window's own surface is drawn into and only the rows that
    // changed are sent to the display; SDL's renderer would copy and send the whole window.
    bool surfaceMode = false;
    SDL_Surface* surface = nullptr;  // the surface drawn last; a new one is drawn whole
    int surfaceWidth = 0, surfaceHeight = 0;
    std::vector<std::uint16_t> columnOf;  // screen column shown by each viewport column
    int displayDescriptor = -1;
    bool displayDescriptorKnown = false;
    void* x11Display = nullptr;  // the X11 connection, when displayDescriptor is its socket
    bool fullscreen = false;

    Clock::time_point start{};
    std::int64_t lastPollFrame = -1;
    // The frame whose start a poll slept to and which no retrace wait has taken yet: a wait
    // made now is at that retrace, as a program polling without pause would have met it.
    std::int64_t pollWokeFrame = -1;
    // Something may have been drawn after a retrace wait and not yet presented.
    bool drawnAfterRetrace = false;

    PointerState pointer{};
    PointerHandler pointerHandler = nullptr;
    KeyHandler keyHandler = nullptr;
    CloseHandler closeHandler = nullptr;
    KeyTracker keys;
    bool swallowEnterRelease = false;
    bool delivering = false;
    bool closeHalted = false;
    std::int64_t lastPresentFrame = -1;

    SDL_AudioDeviceID audioDevice = 0;
    AudioCallback audio = nullptr;  // read by the audio thread under the device lock
};

SdlState state;

// ---- time -------------------------------------------------------------------------------

std::int64_t frameIndexAt(Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - state.start).count();
    return ns * kFramesPerSecond / 1'000'000'000;
}

Clock::time_point frameStart(std::int64_t frame) {
    return state.start + std::chrono::nanoseconds(frame * 1'000'000'000 / kFramesPerSecond);
}

// Sleeps until the next frame boundary; returns the frame that has begun.
std::int64_t sleepToNextFrame() {
    const std::int64_t next = frameIndexAt(Clock::now()) + 1;
    std::this_thread::sleep_until(frameStart(next));
    return next;
}

void handleEvent(const SDL_Event& event);

// A key pressed or a button pressed or let go: the reader should see it now, not at the next
// frame (a DOS program polling without pause saw it at once).
bool wakesTheReader(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: return event.key.repeat == 0;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_QUIT: return true;
        default: return false;
    }
}

// The display connection's descriptor while the window is on X11 (what SDL's X11 driver reads
// events from), or -1: then SDL's own wait is used, which polls the connection several times
// more on each call.
int displayDescriptor() {
    if (state.displayDescriptorKnown) return state.displayDescriptor;
    state.displayDescriptorKnown = true;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (state.window && SDL_GetWindowWMInfo(state.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        state.displayDescriptor = ConnectionNumber(info.info.x11.display);
        state.x11Display = info.info.x11.display;
    }
#endif
    return state.displayDescriptor;
}

// Whether events wait in SDL's queue or were already read from the display connection, where
// a wait on the socket would not see them. Neither check reads the connection.
bool eventsQueued() {
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (state.x11Display && QLength(static_cast<Display*>(state.x11Display)) > 0) return true;
#endif
    return false;
}

// Like sleepToNextFrame, but what arrives meanwhile is delivered as it comes, and a key or a
// button ends the wait early. Returns the frame now running.
std::int64_t waitForNextFrameOrInput() {
    const std::int64_t next = frameIndexAt(Clock::now()) + 1;
    const Clock::time_point boundary = frameStart(next);
    if (state.delivering || !state.window) {
        std::this_thread::sleep_until(boundary);
        return next;
    }
    state.delivering = true;
    struct Done {
        ~Done() { state.delivering = false; }
    } done;
    const int descriptor = displayDescriptor();
    bool arrived = descriptor < 0 || eventsQueued();
    for (;;) {
        SDL_Event event;
        bool woken = false;
        while (arrived && SDL_PollEvent(&event)) {
            handleEvent(event);
            woken = woken || wakesTheReader(event);
        }
        if (woken) return frameIndexAt(Clock::now());
        arrived = true;
        const auto left = boundary - Clock::now();
        if (left <= Clock::duration::zero()) return next;
        if (descriptor >= 0) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            pollfd connection{descriptor, POLLIN, 0};
            // Nothing came (or the wait failed): the frame has begun, or is slept to.
            if (::ppoll(&connection, 1, &timeout, nullptr) <= 0) break;
        } else {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
            if (ms < 1 || SDL_WaitEventTimeout(&event, static_cast<int>(ms)) == 0) break;
            handleEvent(event);
            if (wakesTheReader(event)) return frameIndexAt(Clock::now());
        }
    }
    std::this_thread::sleep_until(boundary);
    return next;
}

// ---- display ----------------------------------------------------------------------------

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

// Draws the shown rows first..last into the window's surface, scaled into the viewport, and
// sends those lines (or the whole window when it is new) to the display.
void drawToSurface(SDL_Surface* surface, const RowRange& rows, bool whole) {
    const sdl::Viewport view = sdl::fitViewport(surface->w, surface->h);
    if (state.columnOf.size() != static_cast<std::size_t>(view.width)) {
        state.columnOf.resize(static_cast<std::size_t>(view.width));
        for (int x = 0; x < view.width; ++x) {
            state.columnOf[static_cast<std::size_t>(x)] =
                static_cast<std::uint16_t>(sdl::screenPixelOf(x, view.width, kScreenWidth));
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
    const sdl::OutputSpan lines = sdl::outputSpanOf(rows.first, rows.last, view.height, kScreenHeight);
    auto* const base = static_cast<std::uint8_t*>(surface->pixels);
    const std::uint32_t* previous = nullptr;
    int previousRow = -1;
    for (int line = lines.first; line <= lines.last; ++line) {
        auto* out = reinterpret_cast<std::uint32_t*>(base + std::ptrdiff_t{view.y + line} * surface->pitch) + view.x;
        const int y = sdl::screenPixelOf(line, view.height, kScreenHeight);
        if (y == previousRow) {
            std::memcpy(out, previous, std::size_t(view.width) * sizeof *out);  // an enlarged row's copies
            continue;
        }
        const std::uint8_t* source = state.shown.pixels.data() + std::size_t(y) * kScreenWidth;
        if (view.width == kScreenWidth) {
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
        if (lines.last < lines.first) return;
        sent = {view.x, view.y + lines.first, view.width, lines.last - lines.first + 1};
    }
    if (SDL_UpdateWindowSurfaceRects(state.window, &sent, 1) != 0) state.shown.mustPresent = true;
}

void present() {
    if (!state.window) return;
    if (!state.surfaceMode && (!state.renderer || !state.texture)) return;
    if (!(SDL_GetWindowFlags(state.window) & SDL_WINDOW_SHOWN)) return;
    SDL_Surface* surface = nullptr;
    if (state.surfaceMode && !(surface = windowSurface())) return;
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
    const sdl::Viewport viewport = sdl::fitViewport(width, height);
    const SDL_Rect target{viewport.x, viewport.y, viewport.width, viewport.height};
    // The border is cleared only where the screen leaves one; the copy covers the rest.
    if (viewport.x != 0 || viewport.y != 0 || viewport.width != width || viewport.height != height) {
        SDL_SetRenderDrawColor(state.renderer, 0, 0, 0, 255);
        SDL_RenderClear(state.renderer);
    }
    SDL_RenderCopy(state.renderer, state.texture, nullptr, &target);
    SDL_RenderPresent(state.renderer);
}

// A loop that polls more slowly than the frame rate never waits in pointerState; what its
// handlers drew is still shown, at most once a frame.
void presentOncePerFrame() {
    if (frameIndexAt(Clock::now()) != state.lastPresentFrame) present();
}

void toggleFullscreen() {
    if (!state.window) return;
    state.fullscreen = !state.fullscreen;
    SDL_SetWindowFullscreen(state.window, state.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    state.shown.mustPresent = true;
}

sdl::ScreenPoint windowToScreen(int x, int y) {
    int windowWidth = 1, windowHeight = 1, outputWidth = 1, outputHeight = 1;
    SDL_GetWindowSize(state.window, &windowWidth, &windowHeight);
    if (state.surfaceMode) {
        SDL_GetWindowSizeInPixels(state.window, &outputWidth, &outputHeight);
    } else {
        SDL_GetRendererOutputSize(state.renderer, &outputWidth, &outputHeight);
    }
    // The renderer's output may have more pixels than the window has points (high DPI).
    const int ox = static_cast<int>(static_cast<long long>(x) * outputWidth / std::max(1, windowWidth));
    const int oy = static_cast<int>(static_cast<long long>(y) * outputHeight / std::max(1, windowHeight));
    return sdl::toScreen(sdl::fitViewport(outputWidth, outputHeight), ox, oy);
}

// ---- events -----------------------------------------------------------------------------

std::uint16_t buttonBit(std::uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_MIDDLE: return 4;
        default: return 0;
    }
}

void sendKey(std::uint8_t make, bool down) { trackKey(state.keys, state.keyHandler, make, down); }

void releaseAllKeys() { kalmir::platform::releaseAllKeys(state.keys, state.keyHandler); }

void requestClose() {
    if (state.closeHandler) {
        state.closeHandler();
    } else if (!state.closeHalted) {
        // Once: a second click while the program ends must not cut its clean-up short.
        state.closeHalted = true;
        haltProgram(kExitOrderly);
    }
}

void handleKey(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    if (down && key.repeat) return;
    const SDL_Scancode code = key.keysym.scancode;
    if (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) {
        if (down && (key.keysym.mod & KMOD_ALT)) {
            toggleFullscreen();
            state.swallowEnterRelease = true;
            return;
        }
        if (!down && state.swallowEnterRelease) {
            state.swallowEnterRelease = false;
            return;
        }
    }
    const std::uint8_t make = sdl::setOneMakeCode(code);
    if (make != 0) sendKey(make, down);
}

void handleEvent(const SDL_Event& event) {
    switch (event.type) {
        // Closing the only window comes as SDL_QUIT too (as do SIGINT and SIGTERM); the
        // window's own close event is left alone so that one click is one request.
        case SDL_QUIT: requestClose(); break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST: releaseAllKeys(); break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN: state.shown.mustPresent = true; break;
                default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: handleKey(event.key); break;
        case SDL_MOUSEMOTION: {
            if (!state.window) break;
            const sdl::ScreenPoint point = windowToScreen(event.motion.x, event.motion.y);
            if (point.x == state.pointer.x && point.y == state.pointer.y) break;
            state.pointer.x = point.x;
            state.pointer.y = point.y;
            if (state.pointerHandler) state.pointerHandler(point.x, point.y, state.pointer.buttons);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            state.pointer.buttons = static_cast<std::uint16_t>(state.pointer.buttons | buttonBit(event.button.button));
            break;
        case SDL_MOUSEBUTTONUP:
            state.pointer.buttons = static_cast<std::uint16_t>(state.pointer.buttons & ~buttonBit(event.button.button));
            break;
        default: break;
    }
}

// Delivers what has arrived; never from inside a handler that is already running.
void pumpEvents() {
    if (state.delivering) return;
    state.delivering = true;
    struct Done {
        ~Done() { state.delivering = false; }
    } done;
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
}

// ---- audio ------------------------------------------------------------------------------

void SDLCALL audioThunk(void*, Uint8* stream, int length) {
    const std::span<std::uint8_t> out(stream, static_cast<std::size_t>(length));
    if (state.audio) state.audio(out);
    else std::fill(out.begin(), out.end(), std::uint8_t{0x80});
}

// ---- memory -----------------------------------------------------------------------------

std::uint64_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") return kilobytes * 1024;
    }
    return kFreeMemoryCap;
}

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
// proprietary NVIDIA driver's). Without one, OpenGL can only run on the processor, and merely
// loading it maps tens of megabytes of compiler: go straight to SDL's software renderer.
bool hasGraphicsDevice() {
    std::error_code error;
    if (std::filesystem::exists("/dev/nvidia0", error)) return true;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    return false;
}

bool videoDriverIsVirtual() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
    return driver && (SDL_strcasecmp(driver, "dummy") == 0 || SDL_strcasecmp(driver, "offscreen") == 0);
}

}  // namespace

// ---- life cycle -------------------------------------------------------------------------

bool init(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs("Usage: kalmir\nThe reader of the issue in the current folder; it takes no options.\n"
                       "Alt+Enter switches between window and full screen.\n",
                       stdout);
        } else {
            std::fprintf(stderr, "kalmir: unknown option '%s' (the reader takes no options)\n", argv[i]);
        }
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The backend paces the frames itself; a present that also waited for the display's
    // refresh could push a frame past its boundary.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "kalmir: cannot start SDL: %s\n", SDL_GetError());
        return false;
    }
    state.start = Clock::now();
    return true;
}

// The reader here takes no ISSUE yet: always the current folder.
std::string issueArgument() { return {}; }

void shutdown() {
    closeAudio();
    if (state.texture) SDL_DestroyTexture(state.texture);
    if (state.renderer) SDL_DestroyRenderer(state.renderer);
    if (state.window) SDL_DestroyWindow(state.window);
    state.texture = nullptr;
    state.renderer = nullptr;
    state.window = nullptr;
    state.surfaceMode = false;
    state.surface = nullptr;
    state.surfaceWidth = state.surfaceHeight = 0;
    state.columnOf.clear();
    state.displayDescriptor = -1;
    state.displayDescriptorKnown = false;
    state.x11Display = nullptr;
    state.shown.trackingWrites = false;
    SDL_Quit();
}

// ---- display ----------------------------------------------------------------------------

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
    // The first window is the largest whole multiple of the screen that fits the desktop well.
    int scale = 1;
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        scale = std::max(1, std::min(desktop.w * 9 / 10 / kScreenWidth, desktop.h * 9 / 10 / kScreenHeight));
    }
    auto openWindow = [&] {
        state.window = SDL_CreateWindow("kalmir", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                                        kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
    };
    // The user's own choice of renderer (SDL_RENDER_DRIVER) is left alone; KALMIR_SDL_PRESENT
    // ("surface" or "renderer") overrides the choice below.
    const char* presentChoice = SDL_getenv("KALMIR_SDL_PRESENT");
    const bool softwareOnly = presentChoice ? SDL_strcasecmp(presentChoice, "surface") == 0
                                            : !SDL_getenv("SDL_RENDER_DRIVER") && !videoDriverIsVirtual() && !hasGraphicsDevice();
    if (softwareOnly) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    openWindow();
    if (state.window && !softwareOnly) {
        state.renderer = SDL_CreateRenderer(state.window, -1, 0);
        if (state.renderer && renderingInSoftwareGl() && !presentChoice) {
            // OpenGL drawn by the processor (a virtual display, no graphics driver) costs many
            // times what drawing into the window's own surface does for a screen this small.
            SDL_DestroyRenderer(state.renderer);
            SDL_DestroyWindow(state.window);
            state.renderer = nullptr;
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            SDL_GL_UnloadLibrary();
            openWindow();
            state.surfaceMode = true;
        }
    }
    if (state.window && softwareOnly) state.surfaceMode = true;
    // A surface of other than 32 bits a pixel is drawn through SDL's software renderer instead.
    if (state.surfaceMode && !windowSurface()) {
        state.surfaceMode = false;
        state.surface = nullptr;
        SDL_DestroyWindow(state.window);
        openWindow();
    }
    if (state.window && !state.surfaceMode && !state.renderer) state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
    if (state.renderer) {
        // RGB888 (the top byte unused) is what windows on most displays hold, so the software
        // renderer copies rows instead of converting every pixel.
        state.texture = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                          kScreenWidth, kScreenHeight);
    }
    // Every pixel is opaque: copied, not blended (SDL blends textures with alpha by default).
    if (state.texture) SDL_SetTextureBlendMode(state.texture, SDL_BLENDMODE_NONE);
    if (!state.texture && !state.surfaceMode) {
        std::fprintf(stderr, "kalmir: cannot open the window: %s\n", SDL_GetError());
        if (state.renderer) SDL_DestroyRenderer(state.renderer);
        if (state.window) SDL_DestroyWindow(state.window);
        state.renderer = nullptr;
        state.window = nullptr;
        return false;
    }
    SDL_SetWindowMinimumSize(state.window, kScreenWidth / 2, kScreenHeight / 2);
    SDL_ShowCursor(SDL_DISABLE);  // the reader draws its own
    SDL_StopTextInput();          // keys only: no input-method window
    state.shown.mustPresent = true;
    return true;
}

void setTextMode() {
    if (state.window) SDL_HideWindow(state.window);
}

void waitVerticalRetrace() {
    pumpEvents();
    present();
    // Right after a poll woke (at a frame's start, or for a key) the retrace is now, also when
    // the next frame has begun meanwhile (a key just before a boundary); otherwise the next one.
    const std::int64_t sinceWake = frameIndexAt(Clock::now()) - state.pollWokeFrame;
    if (state.pollWokeFrame >= 0 && sinceWake <= 1) {
        state.pollWokeFrame = -1;
    } else {
        state.pollWokeFrame = -1;
        sleepToNextFrame();
    }
    state.drawnAfterRetrace = true;
    pumpEvents();
}

// ---- pointer, keys ----------------------------------------------------------------------

PointerState pointerState() {
    // A poll in the same frame as the previous one waits for the next frame, so a polling
    // loop runs at the frame rate; what a pointer handler drew meanwhile is shown then.
    if (frameIndexAt(Clock::now()) == state.lastPollFrame) {
        // What was drawn after this frame's retrace belongs to this frame: shown before the wait.
        if (state.drawnAfterRetrace) present();
        state.lastPollFrame = waitForNextFrameOrInput();
        state.pollWokeFrame = state.lastPollFrame;
        pumpEvents();
        present();
        return state.pointer;
    }
    state.lastPollFrame = frameIndexAt(Clock::now());
    pumpEvents();
    presentOncePerFrame();
    return state.pointer;
}

void setPointerHandler(PointerHandler handler) { state.pointerHandler = handler; }
void setKeyHandler(KeyHandler handler) { state.keyHandler = handler; }
void setCloseHandler(CloseHandler handler) { state.closeHandler = handler; }
void pollEvents() {
    pumpEvents();
    presentOncePerFrame();
}

// ---- audio ------------------------------------------------------------------------------

bool openAudio(AudioCallback callback) {
    if (state.audioDevice != 0) {
        SDL_LockAudioDevice(state.audioDevice);
        state.audio = callback;
        SDL_UnlockAudioDevice(state.audioDevice);
        return true;
    }
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = kAudioRate;
    wanted.format = AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = kAudioBufferSamples;
    wanted.callback = audioThunk;
    state.audio = callback;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the device really plays.
    state.audioDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (state.audioDevice == 0) {
        state.audio = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(state.audioDevice, 0);
    return true;
}

void closeAudio() {
    if (state.audioDevice != 0) SDL_CloseAudioDevice(state.audioDevice);
    state.audioDevice = 0;
    state.audio = nullptr;
}

bool audioOpen() { return state.audioDevice != 0; }

void lockAudio() {
    if (state.audioDevice != 0) SDL_LockAudioDevice(state.audioDevice);
}

void unlockAudio() {
    if (state.audioDevice != 0) SDL_UnlockAudioDevice(state.audioDevice);
}

// ---- clock, memory, console ----------------------------------------------------------

LocalTime localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

std::uint64_t milliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - state.start).count());
}

void delayMs(std::uint32_t ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    pumpEvents();
    while (Clock::now() < end) {
        const Clock::time_point boundary = frameStart(frameIndexAt(Clock::now()) + 1);
        std::this_thread::sleep_until(std::min(end, boundary));
        pumpEvents();
        present();
    }
}

std::uint32_t freeMemoryBytes() { return static_cast<std::uint32_t>(std::min(availableMemory(), kFreeMemoryCap)); }

std::uint32_t xmsPoolBytes() { return kXmsPool; }

void consoleWrite(std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

void showFailureReport(std::string_view utf8) {
    // Started from a terminal the report is already in sight; from a desktop it is not. A
    // virtual display (tests, CI) has nobody to click the box away.
    if (::isatty(STDOUT_FILENO) || videoDriverIsVirtual()) return;
    std::string text(utf8);
    text.erase(0, text.find_first_not_of('\n'));
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "kalmir", text.c_str(), nullptr);
}

}  // namespace kalmir::platform
