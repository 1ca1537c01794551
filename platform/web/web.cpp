// Web backend (Emscripten): the reader in a browser page. The page (web/kalmir-page.js) hands
// every instance a host object, `Module.kalmirHost`, which owns the canvas, the console panel,
// the event queue and the audio worklet; this file is the reader's side of that bargain.
//
// The reader's loops block; here every wait (retrace, pointer poll, delay) suspends the whole
// call stack with Asyncify and gives the browser its turn, so events, painting and audio go on.
// A turn costs far more than a pass of the reader, so the backend takes as few as it can: while
// the screen stays still and no key or button is held, a wait sleeps until input arrives, the
// audio queue needs topping up, the wall clock's second turns (when the reader reads it) or a
// short bound passes. The frames slept through are then given to the reader at once, each with
// the events that arrived in it, so its frame count follows the display's exactly and a fade or
// the pop-up's pulse keeps the native pace. Only the rows that changed are converted through the
// DAC into RGBA, once per frame at most, and the page puts them on the canvas at its next
// animation frame. Audio is produced in the main flow: after every turn the backend pulls as
// many samples as the page's audio clock asks for and hands them to the worklet, so the
// callback never runs beside the reader and the lock is empty.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/display_rgb.h"
#include "platform/host/event_delivery.h"
#include "platform/key_tracker.h"
#include "platform/output_stage.h"
#include "platform/platform.h"
#include "platform/shown_screen.h"
#include "platform/host/touch_buttons.h"
#include "platform/web/page_calls.h"
#include "runtime/exit.h"

// ---- the page's side, called from here ---------------------------------------------------

// Suspends the reader for up to `ms` milliseconds (Asyncify); returns 1 when the page ended the
// wait early because input arrived. When the page has stopped this instance (a new issue was
// opened), the wait never ends and the instance is left to the garbage collector.
EM_ASYNC_JS(int, kalmir_web_wait, (double ms), {
    return await Module.kalmirHost.wait(ms) ? 1 : 0;
});

EM_JS(double, kalmir_web_now, (), { return performance.now(); });

// Milliseconds until the wall clock's second turns (what localTime shows changes).
EM_JS(double, kalmir_web_until_next_second, (), { return 1000 - Date.now() % 1000; });

EM_JS(int, kalmir_web_hidden, (), { return document.hidden ? 1 : 0; });

// Writes the oldest queued event that arrived before `before` (page clock, ms) as three ints
// at `out` and returns its kind (0: none).
EM_JS(int, kalmir_web_next_event, (int* out, double before), {
    return Module.kalmirHost.nextEvent(HEAP32, out >> 2, before);
});

// Hands the page rows first..first + count − 1 of the RGBA screen at `rgba`, shown in `frame`.
EM_JS(void, kalmir_web_present, (const std::uint8_t* rgba, int first, int count, double frame), {
    const rowBytes = 640 * 4;
    Module.kalmirHost.present(HEAPU8.subarray(rgba + first * rowBytes, rgba + (first + count) * rowBytes), first, count, frame);
});

EM_JS(void, kalmir_web_set_graphics, (int on), { Module.kalmirHost.setGraphics(on !== 0); });

// The reader has a close handler: a close request now ends it in order, settings written.
EM_JS(void, kalmir_web_close_handled, (int on), { Module.kalmirHost.closeHandled(on !== 0); });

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
// Milliseconds until the queue runs low and wants topping up; negative while nothing plays.
EM_JS(double, kalmir_web_audio_due, (), { return Module.kalmirHost.audioDue(); });
EM_JS(void, kalmir_web_audio_push, (const float* samples, int count), {
    Module.kalmirHost.audioPush(HEAPF32.subarray(samples >> 2, (samples >> 2) + count));
});

EM_JS(void, kalmir_web_ended, (), { Module.kalmirHost.ended(); });

namespace kalmir::platform {
namespace {

constexpr std::size_t kShownBytes = std::size_t{kScreenWidth} * kScreenHeight;
// As the SDL backend: about what a DOS program of this size saw as free heap.
constexpr std::uint32_t kFreeMemory = 600u * 1024u;
constexpr std::uint32_t kXmsPool = 16u * 1024u * 1024u;
// The most samples pulled at one turn: a little more than the page ever asks for.
constexpr std::size_t kAudioChunk = 4096;
// pollEvents gives the browser a turn when this long has passed without one, so a loop that
// only polls still receives its events.
constexpr double kPollYieldMs = 1000.0 / kFramesPerSecond;
// The screen counts as still after this many frames without a change that shows.
constexpr std::int64_t kQuietFrames = 8;
// How long a still screen sleeps at most: a loop that waits for the retrace may animate
// something that shows again without input (a fade whose steps stay equal for a while), so it
// looks again soon; a loop that only polls changes nothing without input or the clock.
constexpr double kIdleRetraceMs = 250.0;
constexpr double kIdlePollMs = 1000.0;
// Frames slept through beyond this many are dropped, not given to the reader (a long stall
// of the page); within it each is counted.
constexpr std::int64_t kMostOwedFrames = 2 * kFramesPerSecond;
// A screen on which, for this long and without input, only the DAC has changed (the pulse of
// an open pop-up's highlighted item) is shown every kSlowAnimationFrames frames: the reader
// is given those frames at once, as after a sleep. A browser spends several times more on a
// frame it paints than the reader does, and a row repainted at 60 Hz cost a tenth of a core.
constexpr std::int64_t kSlowAnimationAfterFrames = 2 * kFramesPerSecond;
constexpr std::int64_t kSlowAnimationFrames = 6;

// Kinds of the page's queued events, with their three ints.
enum EventKind : int {
    kEventNone = 0,
    kEventMove = 1,     // x, y
    kEventButtons = 2,  // buttons, 1 from a touch or pen
    kEventKey = 3,      // make code, 1 down / 0 up
    kEventBlur = 4,     // the page lost the focus
    kEventClose = 5,    // the page asks the reader to end (a new issue is being opened)
};

// Which wait of the reader sleeps: a retrace wait or a pointer poll.
enum class Pace { Retrace, Poll };

struct WebState {
    std::array<std::uint8_t, kFramebufferBytes> framebuffer{};
    std::array<std::uint8_t, kDacBytes> dac{};
    ShownScreen shown;  // what the page shows, to convert and hand over only what changed
    std::array<std::uint32_t, kShownBytes> rgba{};
    bool graphics = false;

    double start = 0;  // ms of the page clock at init: frame 0 begins here
    // The reader's frame count: the frame its waits have brought it to. Frames up to owedUntil
    // have begun already (the page slept through them); waits return at once until it is reached.
    std::int64_t frame = 0;
    std::int64_t owedUntil = 0;
    std::int64_t lastPollFrame = -1;
    std::int64_t lastPresentFrame = -1;
    std::int64_t changedFrame = 0;  // the last frame whose present showed a change
    std::int64_t pixelsChangedFrame = 0;  // the last frame whose present showed other pixels
    std::int64_t inputFrame = 0;          // the last frame an event was delivered in
    bool clockRead = false;         // localTime was read since the last sleep
    bool wokeForClock = false;      // the last sleep ended at the clock's second
    double lastYield = 0;

    EventDelivery events;
    KeyTracker keys;
    TouchButtons touch;  // a touch's press and release, shown a frame after they came

    AudioCallback audio = nullptr;
    bool audioDevice = false;
    std::array<std::uint8_t, kAudioChunk> audioBuffer{};
    std::array<float, kAudioChunk> hostAudio{};
    // As the AC-coupled cards' line out, started softly; the page's worklet fades a stop.
    OutputStage output = makeOutputStage(kAudioRate);
};

WebState state;

// ---- time -------------------------------------------------------------------------------

double now() { return kalmir_web_now(); }

std::int64_t frameIndexAt(double t) {
    return static_cast<std::int64_t>(std::floor((t - state.start) * kFramesPerSecond / 1000.0));
}

double frameStart(std::int64_t frame) { return state.start + static_cast<double>(frame) * 1000.0 / kFramesPerSecond; }

// Frames the page slept through and has not yet given to the reader.
bool behind() { return state.frame < state.owedUntil; }

// ---- audio ------------------------------------------------------------------------------

// The reader's unsigned 8-bit samples as the host's: floats in −1..1 through the output stage.
// The one place where the stream changes form on its way to the browser.
void toHostSamples(std::span<const std::uint8_t> in, std::span<float> out) { renderOutput(state.output, in, out); }

void pumpAudio() {
    if (!state.audio) return;
    const int wanted = kalmir_web_audio_wanted(static_cast<int>(kAudioChunk));
    if (wanted <= 0) return;
    const auto count = static_cast<std::size_t>(wanted);
    const std::span<std::uint8_t> out(state.audioBuffer.data(), count);
    state.audio(out);
    toHostSamples(out, std::span<float>(state.hostAudio.data(), count));
    kalmir_web_audio_push(state.hostAudio.data(), wanted);
}

// Gives the browser its turn: painting, input, timers. Audio is topped up on the way back.
// True when the page ended the turn early because input arrived.
bool yieldFor(double ms) {
    web::forwardScreenDescription();
    const bool interrupted = kalmir_web_wait(std::max(0.0, ms)) != 0;
    state.lastYield = now();
    pumpAudio();
    return interrupted;
}

// Nothing held and nothing held back: no key or button repeats or drags once a frame.
bool nothingHeld() { return state.keys.down.none() && state.events.pointer.buttons == 0 && !touchPending(state.touch); }

// Whether a retrace wait may sleep several frames although the screen changes: for a while
// only the DAC has changed, and nothing came from the user.
bool mayAnimateSlowly() {
    return state.graphics && nothingHeld() && state.frame - state.pixelsChangedFrame >= kSlowAnimationAfterFrames &&
           state.frame - state.inputFrame >= kSlowAnimationAfterFrames;
}

// Whether the reader may sleep past the next frame: nothing shown has changed for a while and
// no key or button is held (a held one repeats or drags once a frame). A hidden page always may.
bool mayIdle() {
    if (kalmir_web_hidden() != 0) return true;
    return state.graphics && state.frame - state.changedFrame >= kQuietFrames && nothingHeld();
}

// Brings the reader to its next frame. A frame the page has slept through is given at once:
// counted, not lost. Otherwise it sleeps to the next frame's start or, when the reader may
// idle, until input, the audio queue, the clock's second or the idle bound, whichever is first.
// After such a sleep in a retrace wait the frames passed are owed, and the waits that follow give
// them one by one (a fade or the pulse keeps its pace). After one in a poll they are counted as
// passed at once: a polling pass with no input and an unchanged clock repeats the one before,
// so running them again would only cost. A hidden page gives none of them: the reader waits,
// and only the music goes on.
void nextFrame(Pace pace) {
    if (behind()) {
        ++state.frame;
        return;
    }
    double t = now();
    state.frame = std::max(state.frame, frameIndexAt(t));
    const double earliest = frameStart(state.frame + 1);
    double wake = earliest;
    bool forClock = false;
    const bool idle = mayIdle();
    if (!idle && pace == Pace::Retrace && mayAnimateSlowly()) {
        double until = frameStart(state.frame + kSlowAnimationFrames);
        const double due = kalmir_web_audio_due();
        if (due >= 0 && t + due < until) until = t + due;
        wake = std::max(earliest, until);
    }
    if (idle) {
        double until = t + (pace == Pace::Retrace ? kIdleRetraceMs : kIdlePollMs);
        if (state.clockRead) {
            const double second = t + kalmir_web_until_next_second();
            if (second < until) {
                until = second;
                forClock = true;
            }
        }
        const double due = kalmir_web_audio_due();
        if (due >= 0 && t + due < until) {
            until = t + due;
            forClock = false;
        }
        wake = std::max(earliest, until);
    }
    state.clockRead = false;
    for (;;) {
        if (yieldFor(wake - t)) {
            wake = earliest;  // input: no longer than this frame
            forClock = false;
        }
        t = now();
        if (t >= wake) break;
        const double due = kalmir_web_audio_due();
        if (due >= 0 && t + due < wake) {
            wake = std::max(earliest, t + due);
            forClock = false;  // woken for the audio queue now, not for the clock
        }
    }
    state.wokeForClock = forClock;
    const std::int64_t reached = frameIndexAt(t);
    if (kalmir_web_hidden() != 0) {
        ++state.frame;
        state.owedUntil = state.frame;
    } else if (idle && pace == Pace::Poll) {
        state.frame = std::max(state.frame + 1, reached);
        state.owedUntil = state.frame;
    } else {
        ++state.frame;
        state.owedUntil = std::min(reached, state.frame + kMostOwedFrames);
    }
}

// ---- display ----------------------------------------------------------------------------

// Whether the framebuffer's rows differ from what is shown (not only their colours).
bool pixelsDiffer(const RowRange& rows) {
    const std::size_t from = std::size_t(rows.first) * kScreenWidth;
    const std::size_t count = std::size_t(rows.last - rows.first + 1) * kScreenWidth;
    return state.shown.mustPresent || std::memcmp(state.framebuffer.data() + from, state.shown.pixels.data() + from, count) != 0;
}

// Shows what changed. Skipped while the reader is given frames the page slept through (nobody
// sees them) and while the page is hidden; the shown screen then simply stays behind.
void present() {
    if (behind() || kalmir_web_hidden() != 0) return;
    state.lastPresentFrame = state.frame;
    if (!state.graphics) return;
    const RowRange rows = rowsToRedraw(state.shown, state.framebuffer, state.dac);
    if (!rows.empty() && pixelsDiffer(rows)) state.pixelsChangedFrame = state.frame;
    takeShownRows(state.shown, state.framebuffer, state.dac, rows);
    if (rows.empty()) return;
    // The clock's new second, when that is what the sleep waited for, leaves the screen still.
    if (!state.wokeForClock) state.changedFrame = state.frame;
    state.wokeForClock = false;

    // ImageData wants bytes R, G, B, A: as a little-endian word, A B G R.
    std::array<std::uint32_t, 256> colour = dacToRgb(state.shown.dac);
    for (std::uint32_t& c : colour) {
        c = 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
    }
    const std::size_t from = std::size_t(rows.first) * kScreenWidth;
    const std::size_t end = std::size_t(rows.last + 1) * kScreenWidth;
    for (std::size_t i = from; i < end; ++i) state.rgba[i] = colour[state.shown.pixels[i]];
    kalmir_web_present(reinterpret_cast<const std::uint8_t*>(state.rgba.data()), rows.first, rows.last - rows.first + 1,
                       static_cast<double>(state.frame));
}

// A loop that polls more slowly than the frame rate never waits in pointerState; what its
// handlers drew is still shown, at most once a frame.
void presentOncePerFrame() {
    if (state.frame != state.lastPresentFrame) present();
}

// ---- events -----------------------------------------------------------------------------

void sendKey(std::uint8_t make, bool down) { trackKey(state.keys, state.events.keyHandler, make, down); }

void releaseAllKeys() { kalmir::platform::releaseAllKeys(state.keys, state.events.keyHandler); }

void handleEvent(int kind, const std::array<int, 3>& value) {
    switch (kind) {
        case kEventMove: {
            const int x = std::clamp(value[0], 0, kScreenWidth - 1);
            const int y = std::clamp(value[1], 0, kScreenHeight - 1);
            if (x == state.events.pointer.x && y == state.events.pointer.y) break;
            movePointer(state.events, x, y);
            break;
        }
        case kEventButtons: {
            const auto buttons = static_cast<std::uint16_t>(value[0] & 7);
            if (value[1] != 0) setTouchButtons(state.events, state.touch, buttons, state.frame);
            else state.events.pointer.buttons = buttons;
            break;
        }
        case kEventKey: sendKey(static_cast<std::uint8_t>(value[0]), value[1] != 0); break;
        case kEventBlur:
            releaseAllKeys();
            forgetTouches(state.touch);
            state.events.pointer.buttons = 0;
            break;
        case kEventClose: requestClose(state.events); break;
        default: break;
    }
}

// Delivers what has arrived by the end of the reader's frame (while it is given frames the
// page slept through, later events wait for their frame); never from inside a handler that is
// already running.
void pumpEvents() {
    const DeliveryScope scope(state.events);
    if (!scope) return;
    const double before = behind() ? frameStart(state.frame + 1) : now() + 1.0;
    deliverTouchButtons(state.events, state.touch, state.frame);
    std::array<int, 3> value{};
    for (int kind = kalmir_web_next_event(value.data(), before); kind != kEventNone;
         kind = kalmir_web_next_event(value.data(), before)) {
        handleEvent(kind, value);
        state.inputFrame = state.frame;
    }
}

}  // namespace

// ---- life cycle -------------------------------------------------------------------------

InitResult init(int, char**) {
    state.start = now();
    state.lastYield = state.start;
    return InitResult::Run;
}

// The page opens the issue itself (the picker, a drop, ?issue=) and starts the reader in its
// folder, so the reader is given none.
std::string issueArgument() { return {}; }
// The page restarts the reader itself, and lists the issues of a collection for a choice.
bool restartWanted() { return false; }
int chooseIssue(std::span<const std::string>) { return -1; }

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
    state.changedFrame = state.frame;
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
    nextFrame(Pace::Retrace);
    pumpEvents();
}

// ---- pointer, keys ----------------------------------------------------------------------

PointerState pointerState() {
    // A poll in the same frame as the previous one waits for the next frame, so a polling
    // loop runs at the frame rate and gives the browser its turn; what a pointer handler drew
    // meanwhile is shown then.
    if (state.frame == state.lastPollFrame) {
        present();
        nextFrame(Pace::Poll);
        state.lastPollFrame = state.frame;
        pumpEvents();
        present();
    } else {
        state.lastPollFrame = state.frame;
        // A loop whose passes take longer than a frame never waits here; it still gives the
        // browser its turn, or no event would ever arrive.
        if (!behind() && now() - state.lastYield > kPollYieldMs) yieldFor(0);
    }
    pumpEvents();
    presentOncePerFrame();
    return state.events.pointer;
}

void setPointerHandler(PointerHandler handler) { state.events.pointerHandler = handler; }
void setKeyHandler(KeyHandler handler) { state.events.keyHandler = handler; }
void setCloseHandler(CloseHandler handler) {
    state.events.closeHandler = handler;
    kalmir_web_close_handled(handler != nullptr ? 1 : 0);
}
void setLeavingHandler(LeavingHandler handler) { state.events.leavingHandler = handler; }

void pollEvents() {
    if (!behind() && now() - state.lastYield > kPollYieldMs) yieldFor(0);
    pumpEvents();
    presentOncePerFrame();
}

// ---- audio ------------------------------------------------------------------------------

bool openAudio(AudioCallback callback) {
    if (!state.audioDevice) state.audioDevice = kalmir_web_audio_open() != 0;
    if (!state.audioDevice) return false;
    if (!state.audio) {
        // A new stream: from the middle, brought to its level softly. What played before was
        // faded out by the page when it was closed.
        state.output = makeOutputStage(kAudioRate);
        startOutput(state.output);
    }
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
    state.clockRead = true;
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
        state.frame = std::max(state.frame, frameIndexAt(now()));
        state.owedUntil = state.frame;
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

// ---- what the page calls, between two turns of the waiting reader --------------------------

// The page is going away (pagehide): the handler the program set runs now (the reader writes
// its settings, as the orderly end that a closed window gets would); the page stores the file
// it finds.
extern "C" EMSCRIPTEN_KEEPALIVE void kalmir_web_page_leaving() {
    if (kalmir::platform::state.events.leavingHandler) kalmir::platform::state.events.leavingHandler();
}
