// SDL2 backend: a resizable window that shows the framebuffer through the DAC (video.cpp); the
// pointer, keys and window close as the reader's events, frames paced at 60 Hz (events.cpp);
// an audio device at 11,025 Hz pulling the reader's samples (audio.cpp); the command line and
// the remembered window (desktop.cpp). This file: the life cycle, the clock, memory and the
// console.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sdl/sdl_state.h"
#include "runtime/host_files.h"

namespace kalmir::platform {
namespace sdl {

SdlState state;

}  // namespace sdl

using namespace sdl;

namespace {

// A DOS program of this size saw at most about this much free heap (640 KB less the system
// and the reader itself); the reader compares it with what articles and modules need.
constexpr std::uint64_t kFreeMemoryCap = 600u * 1024u;
constexpr std::uint32_t kXmsPool = 16u * 1024u * 1024u;
// The issues a choice offers as buttons; more are named on the command line.
constexpr std::size_t kMaxChoiceButtons = 10;
// The status of a run that could not start for want of a display: a failure, not a usage error.
constexpr int kNoDisplayStatus = 1;
constexpr const char* kIssueArchiveName = "KALMIR#1.SPP";
constexpr const char* kDemoIssueFolder = "../share/kalmir/demo";

std::uint64_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") return kilobytes * 1024;
    }
    return kFreeMemoryCap;
}

// The demo issue the package installs (PREFIX/share/kalmir/demo beside PREFIX/bin/kalmir), when
// the current folder holds no issue; said on standard error. Empty otherwise.
std::string demoIssueUnlessOneIsHere() {
    host::resetIssueFiles();
    host::ReadHandle here;
    const host::HostError error = host::openIssueFile(host::caseFoldedIssueName(kIssueArchiveName), here);
    host::closeHandle(here);
    if (error == host::HostError::None) return {};
    char* base = SDL_GetBasePath();
    if (!base) return {};
    const std::filesystem::path demo = std::filesystem::path(base) / kDemoIssueFolder;
    SDL_free(base);
    host::ReadHandle archive;
    const host::HostError missing = host::openHostFile(demo / kIssueArchiveName, archive);
    host::closeHandle(archive);
    if (missing != host::HostError::None) return {};
    const std::string folder = demo.lexically_normal().string();
    std::fprintf(stderr, "kalmir: no issue in the current folder; opening the demo issue in %s\n", folder.c_str());
    return folder;
}

// The last bytes the console keeps for the failure box; a run that writes more keeps its end.
constexpr std::size_t kMaxConsoleKept = 64 * 1024;

}  // namespace

// ---- life cycle -------------------------------------------------------------------------

InitResult init(int argc, char** argv) {
    CommandLine line;
    if (const InitResult parsed = parseCommandLine(argc, argv, line); parsed != InitResult::Run) return parsed;
    state.fileSettings = loadSettings();
    state.settings = state.fileSettings;
    if (line.fullscreen) state.settings.fullscreen = *line.fullscreen;
    if (line.scale) state.settings.scale = *line.scale;
    state.line = line;
    state.fullscreenToggled = false;
    state.restart = false;
    state.console.clear();
    state.issue = line.issue.empty() ? demoIssueUnlessOneIsHere() : line.issue;

    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The backend paces the frames itself; a present that also waited for the display's
    // refresh could push a frame past its boundary.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "kalmir: cannot start SDL: %s\n", SDL_GetError());
        std::exit(kNoDisplayStatus);
    }
    // SDL falls back to drivers that draw nowhere when there is no display (as over SSH); the
    // reader would run unseen. Those are taken only when SDL_VIDEODRIVER asks for them.
    const bool asked = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
    // Wayland cannot be reached without its socket's folder; trying it anyway only gets a line
    // from its library on standard error. The rest are tried in SDL's order.
    const auto unset = [](const char* name) { return !SDL_getenv(name) || !*SDL_getenv(name); };
    if (!asked && unset("XDG_RUNTIME_DIR") && unset("WAYLAND_DISPLAY")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,kmsdrm,offscreen,dummy");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || (!asked && videoDriverIsVirtual())) {
        const std::string why = SDL_WasInit(SDL_INIT_VIDEO) ? std::string("SDL found only its ") +
                                                                  SDL_GetCurrentVideoDriver() + " driver"
                                                            : std::string(SDL_GetError());
        std::fprintf(stderr, "kalmir: no display: %s (is DISPLAY or WAYLAND_DISPLAY set?)\n", why.c_str());
        SDL_Quit();
        std::exit(kNoDisplayStatus);
    }
    state.start = Clock::now();
    return InitResult::Run;
}

void shutdown() {
    closeAudio();
    if (state.window) {
        noteWindowGeometry();
        saveSettings(settingsToSave(state.fileSettings, state.settings, state.line, state.fullscreenToggled));
    }
    closeWindow();
    SDL_Quit();
}

std::string issueArgument() { return state.issue; }

bool restartWanted() {
    if (!state.restart) return false;
    state.restart = false;
    state.console.clear();
    // The new run hooks its own close handler; until then a close request ends it orderly.
    state.events.closeHandler = nullptr;
    state.events.closeHalted = false;
    state.events.leavingHandler = nullptr;
    return true;
}

int chooseIssue(std::span<const std::string> choices) {
    // From a terminal the list the reader writes is read there; a virtual display has nobody
    // to answer.
    if (::isatty(STDOUT_FILENO) || videoDriverIsVirtual() || choices.empty()) return -1;
    std::vector<SDL_MessageBoxButtonData> buttons;
    const std::size_t shown = std::min<std::size_t>(choices.size(), kMaxChoiceButtons);
    for (std::size_t i = 0; i < shown; ++i) {
        buttons.push_back({i == 0 ? Uint32{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT} : 0u, static_cast<int>(i),
                           choices[i].c_str()});
    }
    buttons.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, -1, "Cancel"});
    std::string text = std::to_string(choices.size()) + " issues are there. Which one is to be opened?";
    if (choices.size() > shown) {
        text += "\n(the first " + std::to_string(shown) + " are offered; name another on the command line)";
    }
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_INFORMATION, nullptr, "kalmir", text.c_str(),
                                 static_cast<int>(buttons.size()), buttons.data(), nullptr};
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) return -1;
    return chosen;
}

// ---- clock, memory, console ----------------------------------------------------------

LocalTime localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

std::uint64_t milliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - state.start).count());
}

std::uint32_t freeMemoryBytes() { return static_cast<std::uint32_t>(std::min(availableMemory(), kFreeMemoryCap)); }

std::uint32_t xmsPoolBytes() { return kXmsPool; }

void consoleWrite(std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
    state.console += utf8;
    if (state.console.size() > kMaxConsoleKept) state.console.erase(0, state.console.size() - kMaxConsoleKept);
}

void showFailureReport(std::string_view utf8) {
    // Started from a terminal the report is already in sight; from a desktop it is not. A
    // virtual display (tests, CI) has nobody to click the box away.
    if (::isatty(STDOUT_FILENO) || videoDriverIsVirtual()) return;
    // Every line of this end (the reason comes before the report), not only the report.
    const std::string text = failureBoxText(state.console, utf8);
    // SDL turns these signals into a quit event that the box's own loop never reads: while it is
    // up they end the process, as they would any other program's.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "kalmir", text.c_str(), nullptr) != 0) {
        std::fprintf(stderr, "kalmir: cannot show the report in a box: %s\n", SDL_GetError());
    }
}

}  // namespace kalmir::platform
