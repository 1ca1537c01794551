// SDL2 backend: a resizable window that shows the framebuffer through the DAC (video.cpp); the
// pointer, keys and window close as the reader's events, frames paced at 60 Hz (events.cpp);
// an audio device at 11,025 Hz pulling the reader's samples (audio.cpp); the command line and
// the remembered window (desktop.cpp). This file: the life cycle, the clock, memory and the
// console.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/sdl/sdl_state.h"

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
// The status of a run that could not start for want of a display: a failure, not a usage error.
constexpr int kNoDisplayStatus = 1;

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

}  // namespace

// ---- life cycle -------------------------------------------------------------------------

bool init(int argc, char** argv) {
    CommandLine line;
    if (parseCommandLine(argc, argv, line) != CommandLineResult::Run) return false;
    state.settings = loadSettings();
    if (line.fullscreen) state.settings.fullscreen = *line.fullscreen;
    if (line.scale) state.settings.scale = *line.scale;
    state.issue = line.issue;

    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The backend paces the frames itself; a present that also waited for the display's
    // refresh could push a frame past its boundary.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "kalmir: cannot start SDL: %s\n", SDL_GetError());
        return false;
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
    return true;
}

void shutdown() {
    closeAudioDevice();
    if (state.window) {
        noteWindowGeometry();
        saveSettings(state.settings);
    }
    closeWindow();
    SDL_Quit();
}

std::string issueArgument() { return state.issue; }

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
}

void showFailureReport(std::string_view utf8) {
    // Started from a terminal the report is already in sight; from a desktop it is not. A
    // virtual display (tests, CI) has nobody to click the box away.
    if (::isatty(STDOUT_FILENO) || videoDriverIsVirtual()) return;
    std::string text(utf8);
    text.erase(0, text.find_first_not_of('\n'));
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "kalmir", text.c_str(), nullptr);
}

}  // namespace kalmir::platform
