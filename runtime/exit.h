#pragma once
// The one exit path of the program. Every end, orderly or not, unwinds to the entry point
// (a `ProgramHalt` exception), which runs the clean-up chain: the steps the services
// registered, last registered first, each once. `exitReport` is registered first and so
// writes the report last.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir {

// Exit codes that the program raises itself.
inline constexpr std::int16_t kExitOrderly = 0;
inline constexpr std::int16_t kExitFileNotFound = 2;
inline constexpr std::int16_t kExitPathNotFound = 3;
inline constexpr std::int16_t kExitAccessDenied = 5;
inline constexpr std::int16_t kExitReadError = 100;
inline constexpr std::int16_t kExitWriteError = 101;
inline constexpr std::int16_t kExitFileNotOpen = 103;
inline constexpr std::int16_t kExitSectorNotFound = 158;
inline constexpr std::int16_t kExitStackOverflow = 202;
inline constexpr std::int16_t kExitOutOfMemory = 203;
inline constexpr std::int16_t kExitCtrlAltDel = 254;
inline constexpr std::int16_t kExitNoVesa = 256;
inline constexpr std::int16_t kExitBadFormat = 261;
inline constexpr std::int16_t kExitInvalidInstruction = 263;
inline constexpr std::int16_t kExitXmsBase = 1000;

// The process statuses of all three programs: an orderly end (and --help, --version), any
// other end of a run, a wrong command line (nothing was run).
inline constexpr int kStatusOrderly = 0;
inline constexpr int kStatusFailure = 1;
inline constexpr int kStatusWrongUsage = 2;

// Thrown by `haltProgram`; caught only by the entry point (and by tests).
struct ProgramHalt {
    std::int16_t code;
};

using CleanupStep = void (*)();

// The exit service's state. Reachable so that tests can set it up and reset it.
struct ExitState {
    std::int16_t exitCode = 0;
    bool fatalText = false;          // FatalError wrote its line: the end is not an orderly one
    std::string fatalLine;           // that line (code page 852), for a caller that reports it
    bool textMode = true;            // the display shows the text console
    std::vector<CleanupStep> chain;  // in registration order
    bool chainRun = false;
    // The name of the file whose operation is in progress (code page 852), empty otherwise;
    // the exit report prints it.
    std::string currentFileName;
    // Hook through which the display service returns to the text console (set by graphics).
    CleanupStep returnToTextMode = nullptr;
};

extern ExitState exitState;

// Back to the state at program start (tests); registers nothing.
void resetExit();

// Service initialisation: resetExit, then registers `exitReport`.
void exitInit();

// Appends one clean-up step to the chain.
void registerCleanup(CleanupStep step);

// Sets the exit code and unwinds to the entry point.
[[noreturn]] void haltProgram(std::int16_t code);

// Returns to the text console, writes `text` (code page 852) as one line, then ends with code 0.
[[noreturn]] void FatalError(std::string_view text);

// Runs the clean-up chain, last registered first, each step once; safe to call again.
void runCleanupChain();

// The last clean-up step: writes the report for `exitState.exitCode` and `exitState.currentFileName`.
void exitReport();

// The report's lines (code page 852), each ending in "\n"; what `exitReport` writes.
std::string exitReportText(std::int16_t code, std::string_view fileName);

// A file name (code page 852) as the report shows it: control bytes as \xHH, cut after 255
// bytes with "...".
std::string shownFileName(std::string_view name);

// The report line text of one exit code, after "Exit: " (code page 852).
std::string exitCodeText(std::int16_t code);

// The process status the program ends with: 0 for the orderly end only.
int processStatus();

// Runs `body` as the program: catches the unwinding of `haltProgram` (and out-of-memory,
// reported as code 203), runs the clean-up chain, and returns the process status.
int runProgram(void (*body)());

}  // namespace kalmir
