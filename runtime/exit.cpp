#include "runtime/exit.h"

#include <cstdio>
#include <new>

#include "platform/platform.h"
#include "runtime/codepage.h"

namespace kalmir {

ExitState exitState;

namespace {

// What the invalid-instruction trap writes: the report of code 263, built before it is needed.
constexpr char kTrapReport[] = "\nExit: Nieznana instrukcja dla procesora.\nDone.\n";

// A file name as the report shows it: control bytes as \xHH (a name from a damaged menu must
// not reach the terminal as escape sequences), cut after kMaxShownName bytes. The original
// printed the name as it was.
constexpr std::size_t kMaxShownName = 255;

// `number` is the exit code less kExitXmsBase, so code 1162 arrives as 162, which is 0xA2, the bad
// handle text.
std::string xmsText(int number) {
    switch (number) {
        case 1: return cp852("brak pamięci XMS.");
        case 2: return cp852("błąd komunikacji z pamięcią XMS.");
        case 3: return cp852("za dużo alokacji.");
        case 0x8E: return "general driver error.";
        case 0xA0: return cp852("brak pamięci XMS.");
        case 0xA1: return cp852("brak wolnych uchwytów.");
        case 0xA2: return cp852("zły uchwyt.");
        case 0xA3: return cp852("zły uchwyt (source).");
        case 0xA4: return cp852("zły offset (source).");
        case 0xA5: return cp852("zły uchwyt (destination).");
        case 0xA6: return cp852("zły offset (destination).");
        case 0xA7: return cp852("zła długość danych.");
        default: return "fatal error #" + std::to_string(number);
    }
}

}  // namespace

// Also drops the registered steps and the returnToTextMode hook, so both must be set again
// afterwards.
void resetExit() { exitState = ExitState{}; }

void exitInit() {
    resetExit();
    registerCleanup(exitReport);
    platform::installInstructionTrap(kTrapReport);
}

void registerCleanup(CleanupStep step) { exitState.chain.push_back(step); }

void haltProgram(std::int16_t code) {
    // Stored before the throw because runProgram ignores the value inside the exception and reads
    // only `exitState`.
    exitState.exitCode = code;
    throw ProgramHalt{code};
}

void FatalError(std::string_view text) {
    if (!exitState.textMode && exitState.returnToTextMode) exitState.returnToTextMode();
    exitState.textMode = true;
    exitState.fatalText = true;
    exitState.fatalLine = std::string(text);
    platform::consoleWrite(cp852ToUtf8(text) + "\n");
    haltProgram(kExitOrderly);
}

void runCleanupChain() {
    if (exitState.chainRun) return;
    // Set before the first step runs, so a step that calls this function again returns at once.
    exitState.chainRun = true;
    while (!exitState.chain.empty()) {
        CleanupStep step = exitState.chain.back();
        // Removed before it is called, so a step that throws is not run twice. A step registered
        // by a running step is picked up next.
        exitState.chain.pop_back();
        try {
            step();
        } catch (const ProgramHalt&) {
            // A step that fails while the program is ending does not stop the others.
        }
    }
}

std::string exitCodeText(std::int16_t code) {
    switch (code) {
        case kExitFileNotFound: return cp852("Brak pliku.");
        case kExitPathNotFound: return cp852("Brak katalogu.");
        case kExitAccessDenied: return cp852("Brak dostępu do pliku.");
        case kExitReadError: return cp852("Błąd odczytu z dysku.");
        case kExitWriteError: return cp852("Błąd zapisu na dysk.");
        case kExitFileNotOpen: return cp852("Plik nie otwarty.");
        case kExitSectorNotFound: return cp852("Sektor nie znaleziony.");
        case kExitStackOverflow: return "Stack overflow error.";
        case kExitOutOfMemory: return cp852("Brak pamięci.");
        case kExitCtrlAltDel: return "[CTRL+ALT+DEL]";
        case kExitNoVesa: return cp852("Brak karty zgodnej ze standardem VESA.");
        case kExitBadFormat: return cp852("Zły format pliku.");
        case kExitInvalidInstruction: return cp852("Nieznana instrukcja dla procesora.");
        default: break;
    }
    // Codes 1000 to 1255 get the XMS prefix and a text from xmsText; 1256 falls through to "Fatal
    // error #1256".
    if (code >= kExitXmsBase && code <= kExitXmsBase + 255) {
        return cp852("Błąd pamięci XMS - ") + xmsText(code - kExitXmsBase);
    }
    return "Fatal error #" + std::to_string(code);
}

std::string shownFileName(std::string_view name) {
    std::string shown;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The limit counts bytes of the name, not of the output: 255 bytes are shown whole, the
        // 256th brings the dots. Escapes can make the result up to four times longer.
        if (i == kMaxShownName) {
            shown += "...";
            break;
        }
        // Unsigned, since a byte from 80h on could be negative as a plain char and would then be
        // escaped as a control byte.
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x20 || b == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            shown += escaped;
        } else {
            shown += static_cast<char>(b);   // code page 852 has a glyph for every byte from 20h on
        }
    }
    return shown;
}

std::string exitReportText(std::int16_t code, std::string_view fileName) {
    std::string text = "\n";
    // Code 0 with no file name leaves just an empty line and "Done.".
    if (code != 0) text += "Exit: " + exitCodeText(code) + "\n";
    if (!fileName.empty()) text += "File name: " + shownFileName(fileName) + "\n";
    text += "Done.\n";
    return text;
}

void exitReport() {
    // The display has to be back in text mode before the report is written to the console.
    if (!exitState.textMode && exitState.returnToTextMode) exitState.returnToTextMode();
    exitState.textMode = true;
    const std::string report = cp852ToUtf8(exitReportText(exitState.exitCode, exitState.currentFileName));
    platform::consoleWrite(report);
    // Asks for the status rather than the code, so an end through FatalError is shown here too.
    if (processStatus() != 0) platform::showFailureReport(report);
    platform::removeInstructionTrap();
}

int processStatus() {
    return exitState.exitCode == kExitOrderly && !exitState.fatalText ? kStatusOrderly : kStatusFailure;
}

int runProgram(void (*body)()) {
    try {
        body();
    } catch (const ProgramHalt&) {
    } catch (const std::bad_alloc&) {
        // Running out of memory does not pass through haltProgram, so the code is set here for the
        // report to find.
        exitState.exitCode = kExitOutOfMemory;
    }
    // Runs before the status is read, because a step that halts replaces the exit code.
    runCleanupChain();
    return processStatus();
}

}  // namespace kalmir
