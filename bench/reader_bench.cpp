// The reader's own drawing, measured inside a real session: the demo issue started on the
// headless backend (virtual time, so every frame wait costs only the frame's audio and
// script work), then the benchmark loop runs where the main loop would.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/entry.h"
#include "app/startup.h"
#include "bench/bench_data.h"
#include "graphics/buttons.h"
#include "graphics/display.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/menu.h"
#include "platform/headless/headless.h"
#include "runtime/exit.h"

namespace kalmir::bench {
namespace {

namespace headless = platform::headless;
namespace fs = std::filesystem;

// A script that never ends (its end would ask the program to close).
constexpr const char* kNoInput = "wait 100000000\n";

// The console text of the reader ("Moment...", the exit report) kept out of the results.
struct QuietConsole {
    int saved = -1;
    int savedError = -1;
    QuietConsole() {
        std::fflush(stdout);
        std::fflush(stderr);
        saved = ::dup(STDOUT_FILENO);
        savedError = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietConsole() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved, STDOUT_FILENO);
        ::dup2(savedError, STDERR_FILENO);
        ::close(saved);
        ::close(savedError);
    }
};

struct InIssue {
    fs::path previous = fs::current_path();
    InIssue() { fs::current_path(issueDir()); }
    ~InIssue() { fs::current_path(previous); }
};

bool issueBuilt(benchmark::State& state) {
    if (fs::exists(issueDir() / "KALMIR#1.SPP")) return true;
    state.SkipWithError("no demo issue: run scripts/build-issue first");
    return false;
}

// Runs `body` through the program's exit path with a fresh headless backend.
int runReader(void (*body)(), std::uint64_t maxFrames) {
    headless::Options options;
    options.startTime = headless::DateTime{2026, 5, 5, 14, 7, 0};
    options.maxFrames = maxFrames;
    if (!headless::reset(options)) return -1;
    headless::loadScriptText(kNoInput);
    InIssue in;
    QuietConsole quiet;
    return runProgram(body);
}

benchmark::State* session = nullptr;
void (*sessionLoop)(benchmark::State&) = nullptr;

bool sessionDone = false;

void sessionProgram() {
    initServices();
    startup();
    sessionLoop(*session);
    sessionDone = true;
    haltProgram(kExitOrderly);
}

void inSession(benchmark::State& state, void (*loop)(benchmark::State&)) {
    if (!issueBuilt(state)) return;
    session = &state;
    sessionLoop = loop;
    sessionDone = false;
    runReader(sessionProgram, 1ull << 40);
    if (!sessionDone) {
        // The reader ended under the benchmark; say why before the library gives up.
        std::fprintf(stderr, "the reader ended with code %d (file '%s')\n", exitState.exitCode, exitState.currentFileName.c_str());
    }
}

// ---- start-up -------------------------------------------------------------------------

void startupProgram() {
    initServices();
    startup();
    haltProgram(kExitOrderly);
}

// From the entry point to the faded-in main screen, the 120 fade frames in virtual time.
void startupWhole(benchmark::State& state) {
    if (!issueBuilt(state)) return;
    for (auto _ : state) runReader(startupProgram, 1ull << 40);
}

// From the entry point to the first frame of the title picture: the backend ends the run
// at its first frame (the exit chain included).
void startupFirstFrame(benchmark::State& state) {
    if (!issueBuilt(state)) return;
    for (auto _ : state) runReader(startupProgram, 1);
}

// ---- drawing --------------------------------------------------------------------------

void renderPage(benchmark::State& state) {
    inSession(state, [](benchmark::State& s) {
        // The longest article, paged between its first two pages.
        loadArticle("MODULY.SPP");
        std::uint16_t top = 1;
        for (auto _ : s) {
            renderArticlePage(top);
            top = top == 1 ? 18 : 1;
        }
        s.counters["lines"] = static_cast<double>(articleState.lineCount);
    });
}

void buttonImage(benchmark::State& state) {
    inSession(state, [](benchmark::State& s) {
        const Button& b = startupState.buttons[2];  // "MUZYKA"
        Bitmap image = makeBitmap(b.width, b.height);
        bool pressed = false;
        for (auto _ : s) {
            buildButtonImage(b.x, b.y, b.width, b.height, b.bevel, image, b.caption, b.icon, pressed);
            benchmark::DoNotOptimize(image.pixels.data());
            pressed = !pressed;
        }
    });
}

// A pop-up of the first menu section: composed, the screen under it saved, shown, a few
// pulse frames, closed by a click, the screen restored.
void popup(benchmark::State& state) {
    inSession(state, [](benchmark::State& s) {
        const MenuEntry& entry = menuState.menuEntries[1];
        if (!entry.captions || !entry.details) {
            s.SkipWithError("the demo issue has no first section");
            return;
        }
        for (auto _ : s) {
            headless::loadScriptText(std::string("release left\nwait 3\npress left\n") + kNoInput);
            benchmark::DoNotOptimize(runPopupMenu(entry.heading, *entry.captions, *entry.details));
        }
        headless::loadScriptText(std::string("release left\n") + kNoInput);
        s.counters["items"] = static_cast<double>(entry.captions->count());
    });
}

void picture(benchmark::State& state) {
    inSession(state, [](benchmark::State& s) {
        for (auto _ : s) drawPicture(0, 0, startupState.titlePicture);
        s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * 640 * 480);
    });
}

const int registered = [] {
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("reader/startup/firstFrame", startupFirstFrame)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("reader/startup/whole", startupWhole)->Unit(kMillisecond);
    benchmark::RegisterBenchmark("reader/renderArticlePage", renderPage)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("reader/buildButtonImage", buttonImage)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("reader/popup", popup)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("reader/drawPicture", picture)->Unit(benchmark::kMicrosecond);
    return 0;
}();

}  // namespace
}  // namespace kalmir::bench
