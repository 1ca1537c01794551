#pragma once
// The headless backend's own controls: what `init` builds from the command line, reachable
// directly so that a test can run the reader's code with scripted input in its own process.
//
// Virtual time moves in frames of 1/60 s. A frame passes at every `waitVerticalRetrace`, at a
// `pointerState` poll made when no frame has passed since the previous poll, and for every
// whole frame of a `delayMs`. With each frame the audio stream advances by that frame's share
// of 11,025 samples a second, and the script advances: its events are delivered only inside
// `pointerState`, `pollEvents`, `waitVerticalRetrace` and `delayMs`.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kalmir::platform::headless {

inline constexpr std::uint32_t kDefaultFreeMemory = 400'000;
inline constexpr std::uint32_t kDefaultXms = 16u * 1024u * 1024u;
inline constexpr std::uint64_t kDefaultMaxFrames = 1'000'000;
// Frames the program gets to end after the script's final close before the backend ends it.
inline constexpr std::uint64_t kCloseGraceFrames = 600;
// The exit code of a run stopped at --max-frames (reported as "Fatal error #255").
inline constexpr std::int16_t kFrameLimitExitCode = 255;
// Longest single `wait` a script may ask for (about 19 virtual days).
inline constexpr std::uint64_t kMaxWaitFrames = 100'000'000;

// ---- script -----------------------------------------------------------------------------

enum class CommandKind { Wait, Move, Press, Release, Click, KeyDown, KeyUp, Tap, Shot, Close };

struct ScriptCommand {
    CommandKind kind = CommandKind::Wait;
    int line = 0;                // 1-based line of the script text
    std::uint64_t frames = 0;    // Wait
    int x = 0, y = 0;            // Move, Click
    std::uint16_t button = 0;    // Press, Release: the button's bit (1 left, 2 right, 4 middle)
    std::uint8_t scan = 0;       // KeyDown, KeyUp, Tap: the make code 00h..7Fh
    std::string name;            // Shot: a plain file name ending in .png
};

struct ScriptParse {
    std::vector<ScriptCommand> commands;
    int errorLine = 0;   // 0 when the text is good
    std::string error;   // "line N: ..." when it is not
    bool ok() const { return errorLine == 0; }
};

// Reads a script text: one command a line, blank lines and `#` comments allowed.
ScriptParse parseScript(std::string_view text);

// Replaces the script: its commands run from the current frame on. When the last one has run,
// the backend asks the program to close (the close handler), and ends the program itself with
// code 0 if it has not ended kCloseGraceFrames frames later.
void loadScript(std::vector<ScriptCommand> commands);

// parseScript, then loadScript; false (with the "line N: ..." message) for a malformed text,
// which leaves the loaded script as it was.
bool loadScriptText(std::string_view text, std::string* error = nullptr);

// True once every command of the loaded script has been delivered (or none is loaded).
bool scriptFinished();

// ---- options and state ------------------------------------------------------------------

// A wall-clock time without time zone.
struct DateTime {
    int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct Options {
    std::string scriptPath;                       // empty: no script file
    std::filesystem::path shotsDir = ".";
    std::filesystem::path wavPath;                // empty: no capture
    std::optional<DateTime> startTime;            // empty: the real local time at start
    std::uint32_t freeMemory = kDefaultFreeMemory;
    std::uint32_t xms = kDefaultXms;
    std::uint64_t maxFrames = kDefaultMaxFrames;
    std::string issue;                            // the ISSUE argument; empty: the current folder
    bool stillClock = false;                      // the clock shows startTime all the run
    bool keepConsole = false;                     // console text kept (takeConsoleText), not printed
};

// The longest script file taken (a soak run of millions of frames stays far below it).
inline constexpr std::uint64_t kMaxScriptBytes = 256u * 1024u * 1024u;

// The text of the script file `path`: a regular file of at most kMaxScriptBytes (a folder,
// FIFO or device is refused at once). False with a one-line message in `error`.
bool readScriptFile(const std::string& path, std::string& text, std::string& error);

// True when `dir` is a folder shots can go to; false with a one-line message in `error`.
bool checkShotsFolder(const std::filesystem::path& dir, std::string& error);

// Reads the command line, options and at most one ISSUE, into `options`. False with a one-line
// message in `error` when an option or value is wrong; `help` is set (and true returned) for
// --help, `*version` for --version.
bool parseOptions(int argc, char** argv, Options& options, std::string& error, bool& help, bool* version = nullptr);

// Parses "YYYY-MM-DD HH:MM:SS" into a valid calendar time.
std::optional<DateTime> parseDateTime(std::string_view text);

// A fresh backend with these options and no script, as `init` leaves it before it loads the
// script file. Opens the WAV capture when one is asked for; false (with `error`) if it cannot.
bool reset(const Options& options, std::string* error = nullptr);

// Frames passed since the last `init` or `reset`.
std::uint64_t frameCount();

// The console text written since the last call (or `reset`), with Options::keepConsole.
std::string takeConsoleText();

// Samples the audio stream advances by in frame `frame` (1-based: the frame that ends when
// the frame count becomes `frame`): 183 or 184, any 60 consecutive frames summing to 11,025.
std::size_t samplesInFrame(std::uint64_t frame);

}  // namespace kalmir::platform::headless
