/*
 * Checks how a run ends: the report text built from an exit code and file name, then the cleanup
 * chain and the status handed back. The report tests compare returned strings and register no
 * cleanups. The chain tests share one log, so each run first calls resetExit and clears it, then
 * registers its steps and ends the program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/codepage.h"
#include "runtime/exit.h"

namespace kalmir {
namespace {

// At namespace scope so that the cleanup lambdas can append to it without captures.
std::vector<std::string> ran;

TEST(ExitReport, TextForCodes) {
    struct Case {
        std::int16_t code;
        const char* line;  // UTF-8
    };
    const Case cases[] = {
        {2, "Exit: Brak pliku."},
        {100, "Exit: Błąd odczytu z dysku."},
        {152, "Exit: Fatal error #152"},
        {254, "Exit: [CTRL+ALT+DEL]"},
        {261, "Exit: Zły format pliku."},
        {1001, "Exit: Błąd pamięci XMS - brak pamięci XMS."},
        {1099, "Exit: Błąd pamięci XMS - fatal error #99"},
        {1160, "Exit: Błąd pamięci XMS - brak pamięci XMS."},
        {1164, "Exit: Błąd pamięci XMS - zły offset (source)."},
    };
    // The report comes back in code page 852, so it is converted before being compared with the
    // UTF-8 table. Codes above 1000 can show their remainder: 1099 ends in "fatal error #99".
    for (const auto& c : cases) {
        EXPECT_EQ(cp852ToUtf8(exitReportText(c.code, "")), std::string("\n") + c.line + "\nDone.\n") << c.code;
    }
}

TEST(ExitReport, OrderlyEndAndFileName) {
    EXPECT_EQ(exitReportText(0, ""), "\nDone.\n");
    EXPECT_EQ(exitReportText(2, "KALMIR#1.SPP:MENU.SPP"),
              "\nExit: " + cp852("Brak pliku.") + "\nFile name: KALMIR#1.SPP:MENU.SPP\nDone.\n");
}

TEST(ExitReport, AFileNameReachesTheTerminalOnlyAsPrintableText) {
    // A joined name from a damaged menu: control bytes come out escaped, a very long one cut.
    const struct {
        // May hold a NUL, so that case passes its length, 16; a plain literal would stop after the
        // A.
        std::string name;
        std::string shown;
    } cases[] = {
        {"KALMIR#1.SPP:MENU.SPP", "KALMIR#1.SPP:MENU.SPP"},
        {std::string("KALMIR#1.SPP:A\0B", 16), "KALMIR#1.SPP:A\\x00B"},
        {"KALMIR#1.SPP:\x1b]0;owned\x07\x1b[2J", "KALMIR#1.SPP:\\x1B]0;owned\\x07\\x1B[2J"},
        {"\x7f\x9b\xa5", "\\x7F\x9b\xa5"},   // 9Bh and A5h are letters of code page 852
        {std::string(300, 'N'), std::string(255, 'N') + "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownFileName(c.name), c.shown);
        EXPECT_EQ(exitReportText(2, c.name), "\nExit: Brak pliku.\nFile name: " + c.shown + "\nDone.\n");
    }
}

TEST(CleanupChain, RunsLastRegisteredFirstOnceEach) {
    resetExit();
    ran.clear();
    registerCleanup([] { ran.push_back("first"); });
    registerCleanup([] { ran.push_back("second"); });
    registerCleanup([] { ran.push_back("third"); });
    runCleanupChain();
    // The second call must add nothing to the log.
    runCleanupChain();
    EXPECT_EQ(ran, (std::vector<std::string>{"third", "second", "first"}));
}

TEST(CleanupChain, HaltUnwindsAndGivesStatus) {
    struct Case {
        void (*body)();
        // Not the exit code itself: 261 gives 1, and FatalError gives 1 while the code stays 0.
        int status;
        std::int16_t code;
    };
    const Case cases[] = {
        {[] { haltProgram(0); }, 0, 0},
        {[] { haltProgram(261); }, 1, 261},
        {[] { FatalError("x"); }, 1, 0},
    };
    for (const auto& c : cases) {
        // Without this, the 261 of the second case could still be there when FatalError's 0 is
        // checked.
        resetExit();
        ran.clear();
        registerCleanup([] { ran.push_back("step"); });
        EXPECT_EQ(runProgram(c.body), c.status);
        EXPECT_EQ(exitState.exitCode, c.code);
        EXPECT_EQ(ran.size(), 1u);
    }
}

}  // namespace
}  // namespace kalmir
