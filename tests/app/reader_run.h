#pragma once
// Runs the whole reader in this process on a fixture issue, with a headless script, and gives
// the console output, the status and the screen as the program left it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/entry.h"
#include "app/startup.h"
#include "graphics/mouse.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "runtime/exit.h"
#include "tests/app/issue_fixture.h"
#include "tests/platform/screen_reading.h"

namespace kalmir::testing_support {

namespace headless = platform::headless;

struct RunResult {
    int status = -1;
    std::string console;
    std::int16_t exitCode = 0;
};

inline std::filesystem::path freshDirectory(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kalmir-reader-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs programEntry in `dir` with `script`; the screen stays in platform::framebuffer().
inline RunResult runIn(const std::filesystem::path& dir, const std::string& script,
                       headless::Options options = {}) {
    if (!options.startTime) options.startTime = headless::DateTime{2026, 5, 5, 14, 7, 0};
    RunResult result;
    std::string error;
    EXPECT_TRUE(headless::reset(options, &error)) << error;
    headless::ScriptParse parse = headless::parseScript(script);
    EXPECT_TRUE(parse.ok()) << parse.error;
    headless::loadScript(std::move(parse.commands));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ::testing::internal::CaptureStdout();
    result.status = runProgram(programEntry);
    result.console = ::testing::internal::GetCapturedStdout();
    std::filesystem::current_path(previous);
    result.exitCode = exitState.exitCode;
    return result;
}

inline RunResult runIssue(const fixture::Issue& issue, const std::string& name, const std::string& script,
                          headless::Options options = {}) {
    const auto dir = freshDirectory(name);
    issue.writeTo(dir);
    RunResult r = runIn(dir, script, options);
    std::filesystem::remove_all(dir);
    return r;
}

// A point of a script: "x y".
inline std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// The main screen's button `number` as start-up lays it out.
inline Button buttonRecord(int number) {
    StartupState s;
    fillButtonRecords(s);
    return s.buttons[static_cast<std::size_t>(number)];
}
// The middle of button `number`.
inline std::string onButton(int number) {
    const Button b = buttonRecord(number);
    return at(b.x + b.width / 2, b.y + b.height / 2);
}

// True when the screen rectangle at (x, y) holds exactly the pixels of `b`, but where the
// mouse cursor covers it.
inline bool screenShows(int x, int y, const Bitmap& b) {
    const CursorState& cursor = cursorState;
    for (int r = 0; r < b.height; ++r) {
        for (int c = 0; c < b.width; ++c) {
            const int sx = x + c, sy = y + r;
            if (cursor.shown && sx >= cursor.x && sx < cursor.x + kCursorWidth && sy >= cursor.y &&
                sy < cursor.y + kCursorHeight) {
                continue;
            }
            if (screenAt(x + c, y + r) != b.pixels[static_cast<std::size_t>(r) * b.width + c]) return false;
        }
    }
    return true;
}

}  // namespace kalmir::testing_support
