// The SDL backend's events and frame pacing: SDL's pointer, key and window events delivered as
// the reader's, only from inside its waits and polls, with frames paced at 60 Hz from one start
// time. On X11 a frame wait sleeps on the display connection itself, so a key ends it at once.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/sdl/sdl_state.h"

namespace kalmir::platform::sdl {

std::int64_t frameIndexAt(Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - state.start).count();
    return ns * kFramesPerSecond / 1'000'000'000;
}

Clock::time_point frameStart(std::int64_t frame) {
    return state.start + std::chrono::nanoseconds(frame * 1'000'000'000 / kFramesPerSecond);
}

namespace {

// Sleeps until the next frame boundary; returns the frame that has begun.
std::int64_t sleepToNextFrame() {
    const std::int64_t next = frameIndexAt(Clock::now()) + 1;
    std::this_thread::sleep_until(frameStart(next));
    return next;
}

// A key pressed or a button pressed or let go: the reader should see it now, not at the next
// frame (a DOS program polling without pause saw it at once).
bool wakesTheReader(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: return event.key.repeat == 0;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_DROPFILE:
        case SDL_QUIT: return true;
        default: return false;
    }
}

std::uint16_t buttonBit(std::uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_MIDDLE: return 4;
        default: return 0;
    }
}

void handleKey(const SDL_KeyboardEvent& key) {
    const bool down = key.type == SDL_KEYDOWN;
    if (down && key.repeat) return;
    const SDL_Scancode code = key.keysym.scancode;
    // The backend's own keys: the reader never sees them. F12 as well, as desktops (openbox,
    // GNOME, KDE) take PrintScreen for their own screenshot tools.
    if (code == SDL_SCANCODE_PRINTSCREEN || code == SDL_SCANCODE_F12) {
        if (down) takeScreenshot();
        return;
    }
    if (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) {
        if (down && (key.keysym.mod & KMOD_ALT)) {
            toggleFullscreen();
            state.fullscreenToggled = true;
            state.swallowEnterRelease = true;
            return;
        }
        if (!down && state.swallowEnterRelease) {
            state.swallowEnterRelease = false;
            return;
        }
    }
    trackKey(state.keys, state.events.keyHandler, setOneMakeCode(code), down);
}

std::int64_t currentFrame() { return frameIndexAt(Clock::now()); }

void handleEvent(const SDL_Event& event) {
    switch (event.type) {
        // Closing the only window comes as SDL_QUIT too (as do SIGINT and SIGTERM); the
        // window's own close event is left alone so that one click is one request.
        case SDL_QUIT: requestClose(state.events); break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    releaseAllKeys(state.keys, state.events.keyHandler);
                    forgetTouches(state.touch);
                    break;
                case SDL_WINDOWEVENT_EXPOSED: state.shown.mustPresent = true; break;
                case SDL_WINDOWEVENT_MOVED: keepFrameOnDisplays(); break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                    keepFrameOnDisplays();
                    windowChanged();
                    break;
                default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: handleKey(event.key); break;
        case SDL_DROPFILE: {
            // A folder or archive dropped on the window: the run ends orderly (its settings
            // written) and the reader starts again on it.
            const std::string dropped = event.drop.file ? event.drop.file : "";
            SDL_free(event.drop.file);
            if (dropped.empty()) break;
            state.issue = dropped;
            state.restart = true;
            requestClose(state.events);
            break;
        }
        case SDL_MOUSEMOTION: {
            if (!state.window) break;
            const ScreenPoint point = windowToScreen(event.motion.x, event.motion.y);
            if (point.x == state.events.pointer.x && point.y == state.events.pointer.y) break;
            movePointer(state.events, point.x, point.y);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.which == SDL_TOUCH_MOUSEID) pressTouch(state.touch, buttonBit(event.button.button), currentFrame());
            else pressButtons(state.events, buttonBit(event.button.button));
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID)
                releaseTouch(state.events, state.touch, buttonBit(event.button.button), currentFrame());
            else releaseButtons(state.events, buttonBit(event.button.button));
            break;
        default: break;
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
    const DeliveryScope scope(state.events);
    if (!scope || !state.window) {
        std::this_thread::sleep_until(boundary);
        return next;
    }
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

}  // namespace

void pumpEvents() {
    const DeliveryScope scope(state.events);
    if (!scope) return;
    deliverTouchButtons(state.events, state.touch, currentFrame());
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
}

void forgetDisplayConnection() {
    state.displayDescriptor = -1;
    state.displayDescriptorKnown = false;
    state.x11Display = nullptr;
}

}  // namespace kalmir::platform::sdl

namespace kalmir::platform {

using namespace sdl;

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
        return state.events.pointer;
    }
    state.lastPollFrame = frameIndexAt(Clock::now());
    pumpEvents();
    presentOncePerFrame();
    return state.events.pointer;
}

void setPointerHandler(PointerHandler handler) { state.events.pointerHandler = handler; }
void setKeyHandler(KeyHandler handler) { state.events.keyHandler = handler; }
void setCloseHandler(CloseHandler handler) { state.events.closeHandler = handler; }
void setLeavingHandler(LeavingHandler handler) { state.events.leavingHandler = handler; }

void pollEvents() {
    pumpEvents();
    presentOncePerFrame();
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

}  // namespace kalmir::platform
