// Headless backend: virtual frames of 1/60 s, no window, no real waiting. Input comes from a
// script, the screen leaves as PNG shots and the audio stream as an optional WAV file.
#include "platform/headless/headless.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "platform/host/event_delivery.h"
#include "platform/platform.h"
#include "platform/host/screenshot.h"
#include "runtime/exit.h"
#include "runtime/version.h"
#include "runtime/host_files.h"
#include "runtime/wav.h"

namespace kalmir::platform {
namespace headless {
namespace {

// Runs the reader against a simulated machine whose only clock is a frame counter. Time moves only
// in advanceFrame, which waitVerticalRetrace, delayMs and repeated pointerState calls reach; it
// produces that frame's audio and enforces the run's limits. deliver then plays the script steps
// that are due, calling the program's handlers on its own thread, and asks the program to close
// once the script has run out. init must come first, because it checks the options and the script,
// resets the shared state record and loads the steps; shutdown completes the WAV capture.
constexpr std::size_t kMaxSamplesPerFrame = kAudioRate / kFramesPerSecond + 1;

constexpr char kUsage[] =
    "Usage: kalmir-headless [options] [ISSUE]\n"
    "Runs the reader without a window, in virtual time (60 frames a second).\n"
    "ISSUE is a folder, an archive file (zip, 7z, tar, LHA, an ISO 9660 CD image...) or a folder\n"
    "inside one (collection.zip/nr2) holding KALMIR#1.SPP; without it the reader works in the\n"
    "current folder. Exit status: 0 orderly end, 1 any other end, 2 wrong usage.\n"
    "  --script FILE        input script (without one the program is asked to close at once)\n"
    "  --shots DIR          folder for the script's shots (default: the current folder)\n"
    "  --wav FILE           capture the audio stream as 8-bit mono 11025 Hz WAV\n"
    "  --time \"YYYY-MM-DD HH:MM:SS\"  start of the clock (default: the local time now)\n"
    "  --free-memory BYTES  free memory the reader sees (default 400000)\n"
    "  --xms BYTES          extended-memory pool (default 16777216; 0 = no driver)\n"
    "  --max-frames N       end the run with an error after N frames (default 1000000)\n"
    "  --version            the program's version\n"
    "  --still-clock        the clock stays at the start time (--time) for the whole run\n"
    "Script commands, one a line (# starts a comment):\n"
    "  wait N | move X Y | press left|right|middle | release left|right|middle\n"
    "  click X Y | key down HEX | key up HEX | tap HEX | shot NAME.png | close\n";

// One primitive event of the script; click and tap are expanded into these when loaded.
enum class StepKind { Wait, Move, Button, Key, Shot, Close };

// Only the fields of the step's own kind mean anything: frames for Wait, x and y for Move, button
// and down for Button, scan and down for Key, name for Shot. The script line is kept for the
// message when a shot fails.
struct Step {
    StepKind kind = StepKind::Wait;
    int line = 0;
    std::uint64_t frames = 0;
    int x = 0, y = 0;
    std::uint16_t button = 0;
    bool down = false;
    std::uint8_t scan = 0;
    std::string name;
};

// The screen lives beside the state record, so that resetting the record stays small.
std::array<std::uint8_t, kFramebufferBytes> screen{};
std::array<std::uint8_t, kDacBytes> dacRegisters{};

// Everything that belongs to one run. reset replaces the whole record, so handlers, the audio
// callback and the script must be set again afterwards.
struct HeadlessState {
    Options options;
    std::uint64_t frame = 0;
    // Starts at a value no frame reaches, so that the first pointerState call does not count as a
    // repeated poll.
    std::uint64_t lastPollFrame = ~std::uint64_t{0};
    EventDelivery events;

    AudioCallback audio = nullptr;
    bool audioIsOpen = false;
    int audioLockDepth = 0;
    // One frame's samples. 11025 / 60 is 183.75, so a frame needs 183 or 184 and the buffer holds
    // 184.
    std::array<std::uint8_t, kMaxSamplesPerFrame> samples{};

    std::vector<Step> steps;
    std::size_t nextStep = 0;
    std::uint64_t waitLeft = 0;  // frames left of the Wait at nextStep, once it has been reached
    bool waitArmed = false;
    bool scriptLoaded = false;
    bool closeSent = false;
    std::uint64_t closeFrame = 0;
    // Set once the backend itself ends the run, so that frames passing during the clean-up do not
    // trigger a limit again.
    bool halting = false;

    std::int64_t startSeconds = 0;  // the clock at frame 0, seconds since 1970-01-01 (local)

    WavCapture wav;

    std::string console;  // what the program wrote, with Options::keepConsole
};

HeadlessState state;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // gives -400 / 400 = -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    // With March as month 0, (153 * mp + 2) / 5 is the number of days before month mp.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. That date gives
    // era 4 and doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // The corrections take out the leap days before dividing by 365. The last one matters on the
    // final day of an era: for doe 146096 the sum is 145999 and the year 399, where without it
    // 146000 / 365 would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Turns the March-based month back: 0 becomes March, 9 December, 10 January and 11 February.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Treats the local time as a plain count with 86400 seconds in each day, without time zones or
// daylight saving. localTime undoes exactly this.
std::int64_t toSeconds(const DateTime& t) {
    return daysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// Read from the host only when reset has no start time; after that the clock follows the frame
// counter.
DateTime realLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string wavWriteError(const std::filesystem::path& path, host::HostError error) {
    return "--wav: cannot write '" + host::printableName(path.string()) + "': " + host::errorText(error);
}

// Closes the capture; false (after one line) when its last writes failed.
bool finishWav() {
    if (!state.wav.open()) return true;
    const std::filesystem::path path = state.wav.stream.path;
    if (const host::HostError error = finishWavCapture(state.wav); error != host::HostError::None) {
        std::fprintf(stderr, "kalmir-headless: %s\n", wavWriteError(path, error).c_str());
        return false;
    }
    return true;
}

// The flag has to be set before haltProgram, since clean-up steps may wait for frames and so come
// back through advanceFrame.
[[noreturn]] void haltFromBackend(std::int16_t code, const std::string& why) {
    state.halting = true;
    std::fprintf(stderr, "kalmir-headless: %s\n", why.c_str());
    std::fflush(stderr);
    haltProgram(code);
}

void advanceAudio() {
    const std::size_t count = samplesInFrame(state.frame);
    const std::span<std::uint8_t> out(state.samples.data(), count);
    if (state.audioIsOpen && state.audio) {
        ++state.audioLockDepth;
        state.audio(out);
        --state.audioLockDepth;
    } else {
        std::fill(out.begin(), out.end(), std::uint8_t{0x80});  // the stream runs on in silence
    }
    if (state.wav.open() && state.wav.dataBytes <= kMaxWavData - count) {
        host::HostError error = appendWavSamples(state.wav, out);
        // Keep the file valid once a second, in case the process dies without shutdown.
        if (error == host::HostError::None && state.frame % kFramesPerSecond == 0) error = updateWavHeader(state.wav);
        if (error != host::HostError::None) {
            // A capture cut short (a full disk, a file-size limit) ends the run failed, at once.
            const std::filesystem::path path = state.wav.stream.path;
            host::closeWriteStream(state.wav.stream);
            state.wav = WavCapture{};
            haltFromBackend(host::writeExitCode(error), wavWriteError(path, error));
        }
    }
}

void advanceFrame() {
    ++state.frame;
    advanceAudio();
    // Only a wait that deliver has already reached counts down, so frames that pass before then do
    // not shorten it.
    if (state.waitArmed && state.waitLeft > 0) --state.waitLeft;
    if (state.halting) return;
    if (state.frame >= state.options.maxFrames) {
        haltFromBackend(kFrameLimitExitCode,
                        "stopped after " + std::to_string(state.frame) + " frames (--max-frames)");
    }
    // The grace period starts when deliver finds the script at its end, whether or not its last
    // step was a close.
    if (state.closeSent && state.frame >= state.closeFrame + kCloseGraceFrames) {
        haltFromBackend(kExitOrderly, "the program did not end within " + std::to_string(kCloseGraceFrames) +
                                          " frames of the script's end; ending it");
    }
}

void runStep(const Step& step) {
    switch (step.kind) {
        case StepKind::Move:
            movePointer(state.events, step.x, step.y);
            break;
        case StepKind::Button:
            // Changes only the button state and calls no handler. The program sees it at its next
            // pointerState, or with the next pointer move.
            if (step.down) pressButtons(state.events, step.button);
            else releaseButtons(state.events, step.button);
            break;
        case StepKind::Key:
            // A release is the scan code with bit 7 set: 1E hex goes down as 1E and comes up as
            // 9E.
            if (state.events.keyHandler) state.events.keyHandler(step.down ? step.scan : static_cast<std::uint8_t>(step.scan | 0x80));
            break;
        case StepKind::Shot: {
            std::string error;
            if (!writeScreenshotFile(state.options.shotsDir / step.name, screen, dacRegisters, error)) {
                // A run whose shots are missing has not done what it was asked: it ends failed.
                haltFromBackend(kExitWriteError, "script line " + std::to_string(step.line) + ": shot " +
                                                     host::printableName(step.name) + ": " + error);
            }
            break;
        }
        case StepKind::Close: requestClose(state.events); break;
        case StepKind::Wait: break;
    }
}

// Runs every script step that is due, up to the next wait that still has frames to go.
void deliver() {
    if (!state.scriptLoaded) return;
    // A handler that polls or waits gets back here while a step is still running. It then returns
    // at once, so steps keep their order and never nest, although frames may still pass.
    const DeliveryScope scope(state.events);
    if (!scope) return;
    while (state.nextStep < state.steps.size()) {
        const Step& step = state.steps[state.nextStep];
        if (step.kind == StepKind::Wait) {
            // Arms the wait the first time it is reached. A wait of 2 reached in frame 10 holds
            // the script in frames 10 and 11 and lets it go on in frame 12; a wait of 0 passes at
            // once.
            if (!state.waitArmed) {
                state.waitArmed = true;
                state.waitLeft = step.frames;
            }
            if (state.waitLeft > 0) return;
            state.waitArmed = false;
            ++state.nextStep;
            continue;
        }
        ++state.nextStep;  // before running it: a step that ends the program is not run again
        runStep(step);
    }
    if (!state.closeSent) {
        // Set before the request, because the close handler may poll and must not cause a second
        // one.
        state.closeSent = true;
        state.closeFrame = state.frame;
        // A script that ends in its own close has just made the request, so it is not repeated.
        const bool closedLast = !state.steps.empty() && state.steps.back().kind == StepKind::Close;
        if (!closedLast) requestClose(state.events);
    }
}

Step wait(int line, std::uint64_t frames) {
    Step step;
    step.kind = StepKind::Wait;
    step.line = line;
    step.frames = frames;
    return step;
}

}  // namespace

// Takes the difference of two rounded-down running totals, so the fractions never add up to drift.
// Frames 1 to 4 give 183, 184, 184 and 184, together the exact 735 samples of four frames. Frame 0
// is handled apart because frame - 1 would wrap around.
std::size_t samplesInFrame(std::uint64_t frame) {
    if (frame == 0) return 0;
    const auto total = [](std::uint64_t n) { return n * kAudioRate / kFramesPerSecond; };
    return static_cast<std::size_t>(total(frame) - total(frame - 1));
}

// Replaces the current script and starts from its first step, allowing one more close request at
// its end. A click becomes move, press, wait 2 and release; a tap becomes key down, wait 2 and key
// up.
void loadScript(std::vector<ScriptCommand> commands) {
    std::vector<Step> steps;
    steps.reserve(commands.size() * 2);
    for (ScriptCommand& command : commands) {
        Step step;
        step.line = command.line;
        switch (command.kind) {
            case CommandKind::Wait: steps.push_back(wait(command.line, command.frames)); break;
            case CommandKind::Move:
            case CommandKind::Click:
                step.kind = StepKind::Move;
                step.x = command.x;
                step.y = command.y;
                steps.push_back(step);
                if (command.kind == CommandKind::Click) {
                    Step press;
                    press.kind = StepKind::Button;
                    press.line = command.line;
                    press.button = 1;
                    press.down = true;
                    steps.push_back(press);
                    // Without a wait, one delivery would run press and release together, and a
                    // program that polls would never see the button down.
                    steps.push_back(wait(command.line, 2));
                    press.down = false;
                    steps.push_back(press);
                }
                break;
            case CommandKind::Press:
            case CommandKind::Release:
                step.kind = StepKind::Button;
                step.button = command.button;
                step.down = command.kind == CommandKind::Press;
                steps.push_back(step);
                break;
            case CommandKind::KeyDown:
            case CommandKind::KeyUp:
            case CommandKind::Tap:
                step.kind = StepKind::Key;
                step.scan = command.scan;
                step.down = command.kind != CommandKind::KeyUp;
                steps.push_back(step);
                if (command.kind == CommandKind::Tap) {
                    steps.push_back(wait(command.line, 2));
                    step.down = false;
                    steps.push_back(step);
                }
                break;
            case CommandKind::Shot:
                step.kind = StepKind::Shot;
                step.name = std::move(command.name);
                steps.push_back(std::move(step));
                break;
            case CommandKind::Close:
                step.kind = StepKind::Close;
                steps.push_back(step);
                break;
        }
    }
    state.steps = std::move(steps);
    state.nextStep = 0;
    state.waitArmed = false;
    state.waitLeft = 0;
    state.scriptLoaded = true;
    state.closeSent = false;
}

// On a parse error the script already loaded stays as it is. The error pointer may be null.
bool loadScriptText(std::string_view text, std::string* error) {
    ScriptParse parse = parseScript(text);
    if (!parse.ok()) {
        if (error) *error = parse.error;
        return false;
    }
    loadScript(std::move(parse.commands));
    return true;
}

// True as soon as the last step has been started, so also while its handler is still running, and
// true when no script is loaded.
bool scriptFinished() { return state.nextStep >= state.steps.size(); }

bool reset(const Options& options, std::string* error) {
    finishWav();
    state = HeadlessState{};
    state.options = options;
    screen.fill(0);
    dacRegisters.fill(0);
    state.startSeconds = toSeconds(options.startTime ? *options.startTime : realLocalTime());
    if (!options.wavPath.empty()) {
        if (const host::HostError failure = openWavCapture(options.wavPath, state.wav); failure != host::HostError::None) {
            state.wav = WavCapture{};
            if (error) {
                *error = "--wav: cannot create '" + host::printableName(options.wavPath.string()) +
                         "': " + host::errorText(failure);
            }
            return false;
        }
    }
    return true;
}

std::uint64_t frameCount() { return state.frame; }

std::string takeConsoleText() { return std::exchange(state.console, {}); }

}  // namespace headless

using namespace headless;

InitResult init(int argc, char** argv) {
    Options options;
    std::string error;
    bool help = false;
    bool version = false;
    if (!parseOptions(argc, argv, options, error, help, &version)) {
        std::fprintf(stderr, "kalmir-headless: %s\n", error.c_str());
        return InitResult::Wrong;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return InitResult::Done;
    }
    if (version) {
        std::printf("kalmir-headless %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
        return InitResult::Done;
    }
    if (!checkShotsFolder(options.shotsDir, error)) {
        std::fprintf(stderr, "kalmir-headless: %s\n", error.c_str());
        return InitResult::Wrong;
    }
    ScriptParse script;
    if (!options.scriptPath.empty()) {
        std::string text;
        if (!readScriptFile(options.scriptPath, text, error)) {
            std::fprintf(stderr, "kalmir-headless: %s\n", error.c_str());
            return InitResult::Wrong;
        }
        script = parseScript(text);
        if (!script.ok()) {
            std::fprintf(stderr, "kalmir-headless: %s: %s\n", host::printableName(options.scriptPath).c_str(),
                         script.error.c_str());
            return InitResult::Wrong;
        }
    }
    if (!reset(options, &error)) {
        std::fprintf(stderr, "kalmir-headless: %s\n", error.c_str());
        return InitResult::Wrong;
    }
    // Without a script file the script is empty: the program is asked to close at once.
    loadScript(std::move(script.commands));
    return InitResult::Run;
}

std::string issueArgument() { return state.options.issue; }
bool restartWanted() { return false; }
// A script cannot answer a question: the reader lists the issues and ends.
int chooseIssue(std::span<const std::string>) { return -1; }

void shutdown() {
    // The capture's last writes come after the exit report; when they fail the run has failed.
    if (!finishWav()) {
        std::fflush(nullptr);
        std::exit(1);
    }
}

// The same bytes the shots are taken from. The array lies outside the state record, so a span
// stays valid across reset, which only clears the contents.
std::span<std::uint8_t, kFramebufferBytes> framebuffer() { return screen; }
// Frames are kept whole here (screenshots), so what was written needs no tracking.
void trackFramebufferWrites(bool) {}
void framebufferRowsWritten(int, int) {}
std::span<std::uint8_t, kDacBytes> dac() { return dacRegisters; }
bool setGraphicsMode() { return true; }
void setTextMode() {}

// Passes exactly one frame without sleeping, then runs the steps due in the new frame.
void waitVerticalRetrace() {
    advanceFrame();
    deliver();
}

PointerState pointerState() {
    // A second poll within one frame moves time on. Otherwise a loop that only watches the mouse
    // would stay in the same frame for ever and the script's waits would never end.
    if (state.lastPollFrame == state.frame) advanceFrame();
    state.lastPollFrame = state.frame;
    deliver();
    return state.events.pointer;
}

void setPointerHandler(PointerHandler handler) { state.events.pointerHandler = handler; }
void setKeyHandler(KeyHandler handler) { state.events.keyHandler = handler; }
void setCloseHandler(CloseHandler handler) { state.events.closeHandler = handler; }
void setLeavingHandler(LeavingHandler handler) { state.events.leavingHandler = handler; }
void pollEvents() { deliver(); }

// Only notes the callback, which is first called when the next frame passes.
bool openAudio(AudioCallback callback) {
    state.audio = callback;
    state.audioIsOpen = true;
    return true;
}

void closeAudio() {
    state.audio = nullptr;
    state.audioIsOpen = false;
}

bool audioOpen() { return state.audioIsOpen; }
void lockAudio() { ++state.audioLockDepth; }
void unlockAudio() {
    // An unlock without a matching lock leaves the depth at 0.
    if (state.audioLockDepth > 0) --state.audioLockDepth;
}

LocalTime localTime() {
    const std::int64_t passed = state.options.stillClock ? 0 : static_cast<std::int64_t>(state.frame / kFramesPerSecond);
    const std::int64_t now = state.startSeconds + passed;
    std::int64_t days = now / 86400;
    std::int64_t seconds = now % 86400;
    // Division truncates towards zero, so a time before 1970 is moved into the day before: -1
    // second becomes day -1 and 86399 seconds, which is 23:59:59.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    LocalTime t;
    civilFromDays(days, t.year, t.month, t.day);
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    // Sunday is 0. The second remainder keeps days before 1970 in range: day -5 gives -1, then 6,
    // a Saturday.
    t.dayOfWeek = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    return t;
}

// Multiplied before dividing, so rounding does not build up: frame 1 is at 16 ms and frame 3 at 50
// ms.
std::uint64_t milliseconds() { return state.frame * 1000 / kFramesPerSecond; }

void delayMs(std::uint32_t ms) {
    // Rounded up, so a delay is never shorter than asked: 10 ms takes 1 frame, 50 ms exactly 3 and
    // 55 ms 4. A delay of 0 passes no frame but still delivers what is due.
    const std::uint64_t frames = (std::uint64_t{ms} * kFramesPerSecond + 999) / 1000;
    deliver();
    for (std::uint64_t i = 0; i < frames; ++i) {
        advanceFrame();
        deliver();
    }
}

std::uint32_t freeMemoryBytes() { return state.options.freeMemory; }
std::uint32_t xmsPoolBytes() { return state.options.xms; }

void consoleWrite(std::string_view utf8) {
    if (state.options.keepConsole) {
        state.console.append(utf8);
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

// The report is already on standard output, which is all a headless run has.
void showFailureReport(std::string_view) {}

}  // namespace kalmir::platform
