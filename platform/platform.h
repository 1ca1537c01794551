#pragma once
// The machine, as the reader sees it. Only the backends touch a real device; three implement
// this contract, chosen at link time: SDL2 (kalmir), headless (kalmir-headless, the tests) and
// the web page (Emscripten). Every operation runs in the main flow unless it says otherwise.
//
// Display: one 8-bit framebuffer of 640 × 480 palette indices plus spare rows below row
// 479 (the cursor may reach ten rows below the screen; those rows are never shown). The
// backend does no clipping and no drawing of its own: it shows rows 0..479 through the
// 256-entry DAC of 6-bit components when `waitVerticalRetrace` presents a frame.
//
// Events: the backend collects pointer, key and window events and delivers them only from
// inside `pointerState`, `pollEvents`, `waitVerticalRetrace` and `delayMs`, so a handler never
// runs in the middle of a screen operation of the reader. A handler that itself calls one of
// these gets no nested delivery.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kalmir::platform {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kSpareRows = 16;
inline constexpr int kFramebufferRows = kScreenHeight + kSpareRows;
inline constexpr std::size_t kFramebufferBytes = std::size_t{kScreenWidth} * kFramebufferRows;
inline constexpr int kFramesPerSecond = 60;
inline constexpr int kAudioRate = 11025;
inline constexpr std::size_t kDacBytes = 768;

// ---- life cycle -------------------------------------------------------------------------

// What `init` found on the command line: run the reader; done already (--help or --version
// answered on standard output: status 0); wrong usage (a one-line error on standard error:
// status 2). Either of the last two ends the program before anything runs.
enum class InitResult { Run, Done, Wrong };

// Parses the backend's own command-line options and the optional ISSUE (see issueArgument)
// and prepares the backend.
InitResult init(int argc, char** argv);

// The ISSUE given on the command line, empty when none; after a restart (restartWanted), the
// issue the user asked for meanwhile.
std::string issueArgument();

// True, once, when the user asked for another issue while the reader ran (a folder or archive
// dropped on the window): the run ended orderly and the program starts again on it.
bool restartWanted();

// Several issues were found where the user pointed: asks which one to open, each given as the
// argument that opens it. Its index, or −1 when nobody chose or the backend cannot ask (a
// terminal is there to read the list the reader then writes).
int chooseIssue(std::span<const std::string> choices);

// Releases the window, the audio device and any capture files. Called once, last.
void shutdown();

// ---- display ----------------------------------------------------------------------------

// The framebuffer, kFramebufferBytes bytes, row after row of kScreenWidth bytes.
std::span<std::uint8_t, kFramebufferBytes> framebuffer();

// Writers that report every row they write (framebufferRowsWritten) switch this on, so a
// backend that shows only what changed need compare just those rows; off (the start), every
// row is compared, and the framebuffer may be written in any way.
void trackFramebufferWrites(bool on);
// Rows y .. y + count − 1 of the framebuffer were written.
void framebufferRowsWritten(int y, int count);

// The DAC: 256 entries of red, green, blue, 6-bit values (0..63); the display shows what it
// holds at the next present. Values above 63 are shown as their low 6 bits, as the DAC does.
std::span<std::uint8_t, kDacBytes> dac();

// Switches to the graphics display (opens or shows the window). False when that is impossible.
bool setGraphicsMode();

// Back to the text console (hides the window); the exit report follows on standard output.
void setTextMode();

// Presents the framebuffer through the DAC and returns when the next frame begins (60 Hz).
// Frame times derive from one start time, so pacing never drifts. Delivers pending events.
void waitVerticalRetrace();

// ---- pointer ----------------------------------------------------------------------------

struct PointerState {
    int x = 0;  // pixels, 0..639
    int y = 0;  // pixels, 0..479
    std::uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
};

// Delivers pending events and returns the pointer's current position and buttons. A poll that
// comes in the same frame as the previous poll waits for the next frame (presenting what the
// handlers drew meanwhile), so polling loops run at the frame rate and do not spin a core; a
// loop that both presents and polls once a pass still runs at 60 passes a second (headless: a
// poll with no frame passed since the previous poll is a frame).
PointerState pointerState();

// Called with the new position and buttons whenever the pointer moves (not on button changes).
using PointerHandler = void (*)(int x, int y, std::uint16_t buttons);
void setPointerHandler(PointerHandler handler);

// ---- keys -------------------------------------------------------------------------------

// Called once per key press or release with the set-1 scan byte: the make code for a press,
// the make code OR 80h for a release. Grey keys come as their keypad twins and right Ctrl/Alt
// as the left ones, without the E0h prefix.
using KeyHandler = void (*)(std::uint8_t scanByte);
void setKeyHandler(KeyHandler handler);

// Called when the user asks to close the window (or the headless script says `close`, or
// ends). Without a handler the request ends the program orderly (code 0), the first time.
using CloseHandler = void (*)();
void setCloseHandler(CloseHandler handler);

// Called when the machine goes away without a close request the program could answer: the
// web page is hidden for good (pagehide). It runs between two turns of the waiting program and
// must not wait itself. The desktop and headless backends always end through a close request
// or the program's own end, so they store the handler and never call it.
using LeavingHandler = void (*)();
void setLeavingHandler(LeavingHandler handler);

// Delivers pending events without waiting.
void pollEvents();

// ---- audio ------------------------------------------------------------------------------

// Fills `out` with the next unsigned 8-bit mono samples at 11,025 Hz. Runs on the audio thread
// (SDL) or inside the frame advance (headless), always with the audio lock held.
using AudioCallback = void (*)(std::span<std::uint8_t> out);

// Starts pulling samples from `callback`. Returns false when no audio device could be opened;
// nothing fails then, the samples are simply not heard. A second call replaces the callback.
bool openAudio(AudioCallback callback);

// Stops pulling samples; safe when nothing is open.
void closeAudio();

// True while a real stream is open (headless: always, once opened).
bool audioOpen();

// The lock that the main flow takes around its writes to state that the callback reads.
void lockAudio();
void unlockAudio();

// ---- clock, memory, console ----------------------------------------------------------

struct LocalTime {
    int year = 1980;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;
    int second = 0;
    int dayOfWeek = 0;  // 0 = Sunday
};

LocalTime localTime();

// Milliseconds since `init`, for pacing (headless: virtual time).
std::uint64_t milliseconds();

// Waits `ms` milliseconds, delivering events meanwhile (headless: advances virtual frames).
void delayMs(std::uint32_t ms);

// Free heap memory in bytes as the reader reports it (headless: --free-memory).
std::uint32_t freeMemoryBytes();

// Size of the extended-memory pool in bytes; 0 means no driver (headless: --xms).
std::uint32_t xmsPoolBytes();

// Writes UTF-8 text to the console (standard output).
void consoleWrite(std::string_view utf8);

// ---- the invalid-instruction trap ----------------------------------------------------------

// Catches the processor's invalid-instruction exception: writes `report` (UTF-8, at most 256
// bytes) to standard output and ends the process at once with status 1. Shared by the backends
// (platform/host/trap.cpp).
void installInstructionTrap(std::string_view report);

// Puts back what handled the exception before; safe when nothing is installed.
void removeInstructionTrap();

// Shown when the program ends any way but the orderly one: the SDL backend puts the report
// into a message box when standard output is not a terminal, so the reason is never lost.
void showFailureReport(std::string_view utf8);

}  // namespace kalmir::platform
