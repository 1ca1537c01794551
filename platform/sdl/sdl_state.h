#pragma once
// The SDL backend's one state record and the calls its files make of each other: video.cpp
// (the window and the default present path, SDL's renderer), present_path.cpp (which path a
// machine takes), surface_presenter.cpp (the path for machines without a graphics device),
// x11_window_size.cpp (a workaround for SDL's idea of the window's size), events.cpp (frame pacing, SDL's events as
// the reader's), audio.cpp (the device), sdl.cpp (life cycle, clock, console); desktop.cpp
// (command line, settings file, screenshot files) and translate.cpp need no SDL state.
#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/event_delivery.h"
#include "platform/key_tracker.h"
#include "platform/platform.h"
#include "platform/sdl/desktop.h"
#include "platform/sdl/translate.h"
#include "platform/shown_screen.h"
#include "platform/host/touch_buttons.h"

namespace kalmir::platform::sdl {

using Clock = std::chrono::steady_clock;

// How frames reach the window; see choosePresentPath (present_path.cpp) for when each is taken.
enum class PresentPath {
    Renderer,       // the default: SDL's renderer (its software renderer when no other starts)
    WindowSurface,  // no graphics device: the changed rows drawn into the window's own surface
};

// A renderer with the screen as a streaming texture, and for Fit mode the whole-number
// enlargement that the renderer then smooths down to the viewport.
struct ScreenRenderer {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Texture* prescaled = nullptr;
    int prescale = 0;
};

struct SdlState {
    std::array<std::uint8_t, kFramebufferBytes> framebuffer{};
    std::array<std::uint8_t, kDacBytes> dac{};
    // What the window shows now, to present only what changed.
    ShownScreen shown;

    SDL_Window* window = nullptr;
    PresentPath path = PresentPath::Renderer;
    ScreenRenderer screen;  // the window's renderer (Renderer)
    SDL_Surface* surface = nullptr;  // the window surface drawn last; a new one is drawn whole
    int surfaceWidth = 0, surfaceHeight = 0;
    std::vector<std::uint16_t> columnOf;  // screen column shown by each viewport column
    // WindowSurface in Fit mode at a size that is no whole multiple: SDL's software renderer
    // drawing into the window's surface, smoothing as the window's renderer would.
    ScreenRenderer surfaceSmoothing;
    int displayDescriptor = -1;
    bool displayDescriptorKnown = false;
    void* x11Display = nullptr;  // the X11 connection, when displayDescriptor is its socket
    bool fullscreen = false;
    // The window's size as the display really has it, in output pixels (0: as SDL says). SDL
    // keeps its own idea, which without a window manager stays the full-screen size after
    // Alt+Enter although the window never changed.
    int realWidth = 0, realHeight = 0;
    // The settings, from the file and the command line; the window's geometry is noted in them.
    WindowSettings settings;
    WindowSettings fileSettings;  // as the file had them: what one-run options leave saved
    CommandLine line;
    bool fullscreenToggled = false;  // Alt+Enter was pressed during the run
    bool framePending = false;       // a remembered place is still to be checked with the decorations
    // Full screen made by the backend itself (no window manager to ask): a borderless window of
    // the display's size, and the window's place and size to return to.
    bool ownFullscreen = false;
    SDL_Rect beforeOwnFullscreen{};
    std::string issue;
    // An issue was dropped on the window: the run ends and the reader starts again on `issue`.
    bool restart = false;
    // What the reader wrote to the console since its run began, for the failure box.
    std::string console;

    Clock::time_point start{};
    std::int64_t lastPollFrame = -1;
    // The frame whose start a poll slept to and which no retrace wait has taken yet: a wait
    // made now is at that retrace, as a program polling without pause would have met it.
    std::int64_t pollWokeFrame = -1;
    // Something may have been drawn after a retrace wait and not yet presented.
    bool drawnAfterRetrace = false;
    std::int64_t lastPresentFrame = -1;

    EventDelivery events;
    KeyTracker keys;
    TouchButtons touch;  // a touch's press and release, shown a frame after they came
    bool swallowEnterRelease = false;

    SDL_AudioDeviceID audioDevice = 0;
    AudioCallback audio = nullptr;  // read by the audio thread under the device lock
};

extern SdlState state;

// ---- time (events.cpp) ------------------------------------------------------------------
std::int64_t frameIndexAt(Clock::time_point t);
Clock::time_point frameStart(std::int64_t frame);

// ---- events (events.cpp) ----------------------------------------------------------------
// Delivers what has arrived; never from inside a handler that is already running.
void pumpEvents();
// Forgets the display connection found for the window (the window is gone).
void forgetDisplayConnection();

// ---- video (video.cpp) ------------------------------------------------------------------
// The screen's place in an output of width × height pixels, in the settings' scale mode.
Viewport screenViewport(int outputWidth, int outputHeight);
// The screen texture of `r`, made for its renderer; false when the renderer cannot make one.
bool createScreenTexture(ScreenRenderer& r);
void destroyScreenRenderer(ScreenRenderer& r);
// Copies the shown rows into r's texture and the texture (enlarged and smoothed in Fit mode)
// into the viewport of the renderer's output; the caller presents.
void drawThroughRenderer(ScreenRenderer& r, const RowRange& rows);
void destroyRendererAndWindow();

// ---- the present path (present_path.cpp) ------------------------------------------------
// Opens the window with the present path that suits the machine; false when none opens.
bool choosePresentPath(int x, int y, int width, int height);

// ---- without a graphics device (surface_presenter.cpp) ----------------------------------
// The window's surface, or null when there is none to draw into now.
SDL_Surface* windowSurface();
// Draws the shown rows `rows` (all when `whole`) into the surface and sends them to the display.
void drawToSurface(SDL_Surface* surface, const RowRange& rows, bool whole);
void releaseSurfacePresenter();

// ---- the window's real size (x11_window_size.cpp) ---------------------------------------
// Notes in state.realWidth and realHeight the size the display gives the window, where SDL's
// own idea may be wrong; 0 and 0 when SDL's is right.
void noteRealWindowSize();

void present();
// A loop that polls more slowly than the frame rate never waits in pointerState; what its
// handlers drew is still shown, at most once a frame.
void presentOncePerFrame();
void toggleFullscreen();
// Notes the window's real size again (it may have changed).
void windowChanged();
// Saves the frame as a PNG in the screenshot folder and names it on standard error.
void takeScreenshot();
// ---- the window's place (window_place.cpp) ---------------------------------------------
// True when a window manager runs on the window's X11 display (or the display is not X11).
bool windowManagerRunning();
// The top left corner of the window's frame, decorations included.
SDL_Point framePosition();
std::vector<DesktopRect> displayBounds();
// The window's frame, decorations included, moved (and shrunk) onto the displays when it
// reaches past them.
void keepFrameOnDisplays();
// Full screen as a borderless window of the display's size, or back (no window manager).
void setOwnFullscreen(bool on);
// The window's size, place and full screen, noted in state.settings.
void noteWindowGeometry();
// A pointer position in window points as a screen position.
ScreenPoint windowToScreen(int x, int y);
void closeWindow();
// True when SDL's video driver (the one running, or the one asked for) draws nowhere.
bool videoDriverIsVirtual();

}  // namespace kalmir::platform::sdl
