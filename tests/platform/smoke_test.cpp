// The built programs started as a user would: they must end by their report, never hang or
// die by a signal. Run in an empty folder, so the reader finds no issue to show once it tries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "runtime/version.h"
#include "tests/platform/process_runner.h"

namespace kalmir {
namespace {

using testing::programPath;
using testing::runProcess;
using testing::TempFolder;

// Status 0 and 1 both count as a proper end, so a run that stops with an error message passes as
// long as it still prints its report. The ASSERT leaves only this helper, not the calling test; it
// keeps the other fields from being judged when nothing was started.
void expectReportEnd(const testing::ProcessResult& run) {
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << "still running at the time limit";
    EXPECT_FALSE(run.signalled) << run.err;
    EXPECT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << "\n" << run.err;
    // The newline in front makes "Done." a line of its own, not the tail of another message. It
    // need not be the last line here.
    EXPECT_NE(run.out.find("\nDone.\n"), std::string::npos) << run.out;
}

TEST(SmokeTest, SdlReaderEndsWithItsReportUnderVirtualDrivers) {
    const auto program = programPath("kalmir");
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "built without the SDL reader";
    TempFolder folder;
    expectReportEnd(runProcess(program, {}, folder.path,
                               {{"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"},
                                {"XDG_CONFIG_HOME", folder.path.string()}}));
}

// Without a display SDL would fall back to a driver that draws nowhere: the reader says so and
// fails instead of running unseen; asked for by SDL_VIDEODRIVER (above) such a driver is used.
TEST(SmokeTest, SdlReaderWithoutADisplaySaysSoAndFails) {
    const auto program = programPath("kalmir");
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "built without the SDL reader";
    TempFolder folder;
    ::unsetenv("SDL_VIDEODRIVER");
    const testing::ProcessResult run =
        runProcess(program, {}, folder.path,
                   {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_CONFIG_HOME", folder.path.string()}});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 1) << run.err;
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
    // output ahead of the message fails it, while the reason after the colon is left open.
    EXPECT_EQ(run.err.rfind("kalmir: no display: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;  // one line
    // Status 1 is also allowed for a run that ends with its report, so the missing "Done." is what
    // tells this early refusal apart.
    EXPECT_EQ(run.out.find("Done."), std::string::npos) << run.out;
}

TEST(SmokeTest, SpptoolNamesAnUnknownCommand) {
    TempFolder folder;
    const testing::ProcessResult run = runProcess(programPath("spptool"), {"frobnicate"}, folder.path, {});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "spptool: unknown command 'frobnicate' (see spptool --help)\n");
}

// Status 2 for a wrong command line, on all three programs, also when --help or --version
// comes after the fault; the usage itself is status 0. Nothing runs: no report.
TEST(SmokeTest, WrongCommandLinesEndWithStatus2AndTheUsageWith0) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"kalmir", {"--scale", "--version"}, 2},
        {"kalmir", {"--scale", "huge"}, 2},
        {"kalmir", {"--bogus"}, 2},
        {"kalmir", {"--fullscreen", "--window"}, 2},
        {"kalmir", {"a", "b"}, 2},
        {"kalmir", {"--help"}, 0},
        {"kalmir-headless", {"--time", "--help"}, 2},
        {"kalmir-headless", {"--script", "--version"}, 2},
        {"kalmir-headless", {"a", "b"}, 2},
        {"kalmir-headless", {"--help"}, 0},
        {"spptool", {}, 2},
        {"spptool", {"check"}, 2},
        {"spptool", {"mod", "info", "--bogus", "x"}, 2},
        {"spptool", {"block", "encode", "--method", "9"}, 2},
        {"spptool", {"--help"}, 0},
    };
    for (const Case& c : cases) {
        const auto program = programPath(c.program);
        if (!std::filesystem::exists(program)) continue;
        TempFolder folder;
        const testing::ProcessResult run =
            runProcess(program, c.args, folder.path,
                       {{"SDL_VIDEODRIVER", "offscreen"}, {"XDG_CONFIG_HOME", folder.path.string()}});
        std::string line = c.program;
        for (const std::string& a : c.args) line += " " + a;
        ASSERT_TRUE(run.started) << line;
        EXPECT_FALSE(run.timedOut) << line;
        EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
        EXPECT_EQ(run.out.find("Done."), std::string::npos) << line << "\n" << run.out;
        if (c.status == 2) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << line << "\n" << run.err;
        } else {
            EXPECT_EQ(run.err, "") << line;
            EXPECT_NE(run.out.find("--"), std::string::npos) << line;  // the usage, with its options
        }
    }
}

TEST(SmokeTest, EveryProgramTellsItsVersion) {
    for (const char* name : {"kalmir", "kalmir-headless", "spptool"}) {
        const auto program = programPath(name);
        // A program left out of the build is passed over with continue, because GTEST_SKIP would
        // end the test before the remaining names were tried.
        if (!std::filesystem::exists(program)) continue;
        TempFolder folder;
        const testing::ProcessResult run = runProcess(program, {"--version"}, folder.path, {});
        ASSERT_TRUE(run.started) << name;
        EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
        EXPECT_EQ(run.out, std::string(name) + " " + std::string(kalmir::kVersion) + "\n") << name;
    }
}

TEST(SmokeTest, HeadlessReaderEndsWithItsReport) {
    TempFolder folder;
    expectReportEnd(runProcess(programPath("kalmir-headless"), {"--time", "1996-05-17 12:00:00"}, folder.path, {}));
}

TEST(SmokeTest, BadOptionsEndBeforeAnythingRunsWithOneLine) {
    TempFolder folder;
    std::ofstream(folder.path / "bad.txt") << "# a comment\n\nwait 5\njump 3\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The messages are searched for as parts of the error line, so a case may give just the piece
    // that matters, such as the option's name for month 13.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--script", "bad.txt"}, "line 4: unknown command 'jump'"},
        {{"--script", "missing.txt"}, "cannot read 'missing.txt'"},
        {{"--free-memory", "lots"}, "--free-memory: 'lots' is not a number"},
        {{"--time", "1996-13-01 00:00:00"}, "--time"},
        {{"--shots", "no-such-folder"}, "is not a folder"},
        {{"--max-frames"}, "--max-frames needs a value"},
    };
    for (const Case& c : cases) {
        const auto run = runProcess(programPath("kalmir-headless"), c.args, folder.path, {});
        // Status 2 is kept apart from the 0 or 1 of a run that got going.
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_EQ(run.out, "") << c.args[0];
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(SmokeTest, AScriptMustBeARegularFileAndItsShotsPlainNames) {
    TempFolder folder;
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so the
    // reader has to check the file type before it opens the script.
    ASSERT_EQ(::mkfifo((folder.path / "fifo").c_str(), 0600), 0);
    // The length is given because a plain literal would stop at the NUL, after 13 characters: 7
    // for "wait 1" and its newline, 6 for "shot a". With the NUL, "b.png" and the last newline it
    // makes 20.
    std::ofstream(folder.path / "nul.txt", std::ios::binary) << std::string("wait 1\nshot a\0b.png\n", 20);
    std::ofstream(folder.path / "control.txt", std::ios::binary) << "shot \x1b[2J.png\n";
    struct Case {
        std::string script;
        std::string message;
    };
    // The control bytes are expected as visible text, backslash, x and two capital hex digits, so
    // a raw NUL or escape byte in the message would not match.
    const Case cases[] = {
        {".", "'.' is a folder"},
        {"fifo", "'fifo' is not a regular file"},
        {"/dev/null", "is not a regular file"},
        {"nul.txt", "line 2: 'shot' needs a plain file name ending in .png, not 'a\\x00b.png'"},
        {"control.txt", "not '\\x1B[2J.png'"},
    };
    for (const Case& c : cases) {
        const auto run = runProcess(programPath("kalmir-headless"), {"--script", c.script}, folder.path, {});
        // Checked first because a reader stuck on the FIFO would show up here as a timeout.
        EXPECT_FALSE(run.timedOut) << c.script;
        EXPECT_EQ(run.status, 2) << c.script;
        EXPECT_EQ(run.out, "") << c.script;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace
}  // namespace kalmir
