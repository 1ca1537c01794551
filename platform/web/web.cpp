// Web backend (Emscripten): the reader in a browser page. The page (web/kalmir-page.js) hands
// every instance a host object, `Module.kalmirHost`, which owns the canvas, the console panel,
// the event queue and the audio worklet; this file is the reader's side of that bargain.
//
// The reader's loops block; here every wait (retrace, pointer poll, delay) suspends the whole
// call stack with Asyncify and gives the browser its turn, so events, painting and audio go on.
// Events queue up in the page and are delivered only from inside the waits and polls, as the
// contract says. The rows that changed are converted through the DAC into RGBA once per frame
// at most, and the page puts them on the canvas at its next animation frame. Audio is produced in the main
// flow: at every wait the backend pulls as many samples as the page's audio clock asks for and
// hands them to the worklet, so the callback never runs beside the reader and the lock is empty.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/display_rgb.h"
#include "platform/event_delivery.h"
#include "platform/key_tracker.h"
#include "platform/platform.h"
#include "platform/shown_screen.h"
#include "runtime/exit.h"

// ---- the page's side, called from here ---------------------------------------------------

// Suspends the reader for `ms` milliseconds (Asyncify). When the page has stopped this
// instance (a new issue was opened), the wait never ends and the instance is left to the
// garbage collector.
EM_ASYNC_JS(void, kalmir_web_wait, (double ms), {
    await Module.kalmirHost.wait(ms);
});

EM_JS(double, kalmir_web_now, (), { return performance.now(); });

// Writes the oldest queued event as three ints at `out` and returns its kind (0: none).
EM_JS(int, kalmir_web_next_event, (int* out), {
    return Module.kalmirHost.nextEvent(HEAP32, out >> 2);
});

// Hands the page rows first..first + count − 1 of the RGBA screen at `rgba`.
EM_JS(void, kalmir_web_present, (const std::uint8_t* rgba, int first, int count), {
    const rowBytes = 640 * 4;
    Module.kalmirHost.present(HEAPU8.subarray(rgba + first * rowBytes, rgba + (first + count) * rowBytes), first, count);
});

EM_JS(void, kalmir_web_set_graphics, (int on), { Module.kalmirHost.setGraphics(on !== 0); });

EM_JS(void, kalmir_web_console, (const char* text, int length), {
    Module.kalmirHost.consoleWrite(UTF8ToString(text, length));
});

EM_JS(void, kalmir_web_failure, (const char* text, int length), {
    Module.kalmirHost.failureReport(UTF8ToString(text, length));
});

EM_JS(int, kalmir_web_audio_open, (), { return Module.kalmirHost.audioOpen() ? 1 : 0; });
EM_JS(void, kalmir_web_audio_close, (), { Module.kalmirHost.audioClose(); });
// Samples the audio clock wants now to stay a little ahead of what is playing.
EM_JS(int, kalmir_web_audio_wanted, (int most), { return Module.kalmirHost.audioWanted(most); });
EM_JS(void, kalmir_web_audio_push, (const std::uint8_t* samples, int count), {
    Module.kalmirHost.audioPush(HEAPU8.subarray(samples, samples + count));
});

EM_JS(void, kalmir_web_ended, (), { Module.kalmirHost.ended(); });

namespace kalmir::platform {
namespace {

constexpr std::size_t kShownBytes = std::size_t{kScreenWidth} * kScreenHeight;
// As the SDL backend: about what a DOS program of this size saw as free heap.
constexpr std::uint32_t kFreeMemory = 600u * 1024u;
constexpr std::uint32_t kXmsPool = 16u * 1024u * 1024u;
// The most samples pulled at one wait: a little more than the page ever asks for.
constexpr std::size_t kAudioChunk = 4096;
// pollEvents gives the browser a turn when this long has passed without one, so a loop that
// only polls still receives its events.
constexpr double kPollYieldMs = 1000.0 / kFramesPerSecond;

// Kinds of the page's queued events, with their three ints.
enum EventKind : int {
    kEventNone = 0,
    kEventMove = 1,     // x, y
    kEventButtons = 2,  // buttons
    kEventKey = 3,      // make code, 1 down / 0 up
    kEventBlur = 4,     // the page lost the focus
    kEventClose = 5,    // the page asks the reader to end (a new issue is being opened)
};

struct WebState {
    std::array<std::uint8_t, kFramebufferBytes> framebuffer{};
    std::array<std::uint8_t, kDacBytes> dac{};
    ShownScreen shown;  // what the page shows, to convert and hand over only what changed
    std::array<std::uint32_t, kShownBytes> rgba{};
    bool graphics = false;

    double start = 0;  // ms of the page clock at init: frame 0 begins here
    std::int64_t lastPollFrame = -1;
    std::int64_t lastPresentFrame = -1;
    double lastYield = 0;

    PointerState pointer{};
    PointerHandler pointerHandler = nullptr;
    KeyHandler keyHandler = nullptr;
    EventDelivery events;
    KeyTracker keys;

    AudioCallback audio = nullptr;
    bool audioDevice = false;
    std::array<std::uint8_t, kAudioChunk> audioBuffer{};
};

WebState state;

// ---- time -------------------------------------------------------------------------------

double now() { return kalmir_web_now(); }

std::int64_t frameIndexAt(double t) {
    return static_cast<std::int64_t>(std::floor((t - state.start) * kFramesPerSecond / 1000.0));
}

double frameStart(std::int64_t frame) { return state.start + static_cast<double>(frame) * 1000.0 / kFramesPerSecond; }

// ---- audio ------------------------------------------------------------------------------

void pumpAudio() {
    if (!state.audio) return;
    const int wanted = kalmir_web_audio_wanted(static_cast<int>(kAudioChunk));
    if (wanted <= 0) return;
    const std::span<std::uint8_t> out(state.audioBuffer.data(), static_cast<std::size_t>(wanted));
    state.audio(out);
    kalmir_web_audio_push(out.data(), wanted);
}

// Gives the browser its turn: painting, input, timers. Audio is topped up on the way back.
void yieldFor(double ms) {
    kalmir_web_wait(std::max(0.0, ms));
    state.lastYield = now();
    pumpAudio();
}

// Sleeps until the next frame boundary; returns the frame that has begun. A late caller
// (a hidden tab, a long load) simply gets the next boundary after now: nothing is caught up.
std::int64_t sleepToNextFrame() {
    double t = now();
    const std::int64_t next = frameIndexAt(t) + 1;
    do {
        yieldFor(frameStart(next) - t);
        t = now();
    } while (t < frameStart(next));
    return next;
}

// ---- display ----------------------------------------------------------------------------

void present() {
    state.lastPresentFrame = frameIndexAt(now());
    if (!state.graphics) return;
    const RowRange rows = rowsToRedraw(state.shown, state.framebuffer, state.dac);
    takeShownRows(state.shown, state.framebuffer, state.dac, rows);
    if (rows.empty()) return;

    // ImageData wants bytes R, G, B, A: as a little-endian word, A B G R.
    std::array<std::uint32_t, 256> colour = dacToRgb(state.shown.dac);
    for (std::uint32_t& c : colour) {
        c = 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
    }
    const std::size_t from = std::size_t(rows.first) * kScreenWidth;
    const std::size_t end = std::size_t(rows.last + 1) * kScreenWidth;
    for (std::size_t i = from; i < end; ++i) state.rgba[i] = colour[state.shown.pixels[i]];
    kalmir_web_present(reinterpret_cast<const std::uint8_t*>(state.rgba.data()), rows.first, rows.last - rows.first + 1);
}

// A loop that polls more slowly than the frame rate never waits in pointerState; what its
// handlers drew is still shown, at most once a frame.
void presentOncePerFrame() {
    if (frameIndexAt(now()) != state.lastPresentFrame) present();
}

// ---- events -----------------------------------------------------------------------------

void sendKey(std::uint8_t make, bool down) { trackKey(state.keys, state.keyHandler, make, down); }

void releaseAllKeys() { kalmir::platform::releaseAllKeys(state.keys, state.keyHandler); }

void handleEvent(int kind, const std::array<int, 3>& value) {
    switch (kind) {
        case kEventMove: {
            const int x = std::clamp(value[0], 0, kScreenWidth - 1);
            const int y = std::clamp(value[1], 0, kScreenHeight - 1);
            if (x == state.pointer.x && y == state.pointer.y) break;
            state.pointer.x = x;
            state.pointer.y = y;
            if (state.pointerHandler) state.pointerHandler(x, y, state.pointer.buttons);
            break;
        }
        case kEventButtons: state.pointer.buttons = static_cast<std::uint16_t>(value[0] & 7); break;
        case kEventKey: sendKey(static_cast<std::uint8_t>(value[0]), value[1] != 0); break;
        case kEventBlur:
            releaseAllKeys();
            state.pointer.buttons = 0;
            break;
        case kEventClose: requestClose(state.events); break;
        default: break;
    }
}

// Delivers what has arrived; never from inside a handler that is already running.
void pumpEvents() {
    const DeliveryScope scope(state.events);
    if (!scope) return;
    std::array<int, 3> value{};
    for (int kind = kalmir_web_next_event(value.data()); kind != kEventNone;
         kind = kalmir_web_next_event(value.data())) {
        handleEvent(kind, value);
    }
}

}  // namespace

// ---- life cycle -------------------------------------------------------------------------

bool init(int, char**) {
    state.start = now();
    state.lastYield = state.start;
    return true;
}

// The page opens the issue itself (the picker, a drop, ?issue=) and starts the reader in its
// folder, so the reader is given none.
std::string issueArgument() { return {}; }

void shutdown() {
    closeAudio();
    kalmir_web_ended();
}

// ---- display ----------------------------------------------------------------------------

std::span<std::uint8_t, kFramebufferBytes> framebuffer() { return state.framebuffer; }
void trackFramebufferWrites(bool on) { trackWrites(state.shown, on); }
void framebufferRowsWritten(int y, int count) { markRowsWritten(state.shown, y, count); }
std::span<std::uint8_t, kDacBytes> dac() { return state.dac; }

bool setGraphicsMode() {
    state.graphics = true;
    state.shown.mustPresent = true;
    kalmir_web_set_graphics(1);
    return true;
}

void setTextMode() {
    state.graphics = false;
    kalmir_web_set_graphics(0);
}

void waitVerticalRetrace() {
    pumpEvents();
    present();
    sleepToNextFrame();
    pumpEvents();
}

// ---- pointer, keys ----------------------------------------------------------------------

PointerState pointerState() {
    // A poll in the same frame as the previous one waits for the next frame, so a polling
    // loop runs at the frame rate and gives the browser its turn; what a pointer handler drew
    // meanwhile is shown then.
    if (frameIndexAt(now()) == state.lastPollFrame) {
        state.lastPollFrame = sleepToNextFrame();
        pumpEvents();
        present();
    } else {
        state.lastPollFrame = frameIndexAt(now());
        // A loop whose passes take longer than a frame never waits here; it still gives the
        // browser its turn, or no event would ever arrive.
        if (now() - state.lastYield > kPollYieldMs) yieldFor(0);
    }
    pumpEvents();
    presentOncePerFrame();
    return state.pointer;
}

void setPointerHandler(PointerHandler handler) { state.pointerHandler = handler; }
void setKeyHandler(KeyHandler handler) { state.keyHandler = handler; }
void setCloseHandler(CloseHandler handler) { state.events.closeHandler = handler; }

void pollEvents() {
    if (now() - state.lastYield > kPollYieldMs) yieldFor(0);
    pumpEvents();
    presentOncePerFrame();
}

// ---- audio ------------------------------------------------------------------------------

bool openAudio(AudioCallback callback) {
    if (!state.audioDevice) state.audioDevice = kalmir_web_audio_open() != 0;
    if (!state.audioDevice) return false;
    state.audio = callback;
    return true;
}

void closeAudio() {
    if (state.audioDevice) kalmir_web_audio_close();
    state.audioDevice = false;
    state.audio = nullptr;
}

bool audioOpen() { return state.audioDevice; }

// One flow: the callback runs only inside the waits, never beside the reader.
void lockAudio() {}
void unlockAudio() {}

// ---- clock, memory, console ----------------------------------------------------------

LocalTime localTime() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

std::uint64_t milliseconds() { return static_cast<std::uint64_t>(std::max(0.0, now() - state.start)); }

void delayMs(std::uint32_t ms) {
    const double end = now() + ms;
    pumpEvents();
    do {
        const double t = now();
        yieldFor(std::min(end, frameStart(frameIndexAt(t) + 1)) - t);
        pumpEvents();
        present();
    } while (now() < end);
}

std::uint32_t freeMemoryBytes() { return kFreeMemory; }

std::uint32_t xmsPoolBytes() { return kXmsPool; }

void consoleWrite(std::string_view utf8) { kalmir_web_console(utf8.data(), static_cast<int>(utf8.size())); }

// The report is already in the page's console panel; the page marks it as a failure.
void showFailureReport(std::string_view utf8) {
    kalmir_web_failure(utf8.data(), static_cast<int>(utf8.size()));
}

}  // namespace kalmir::platform
