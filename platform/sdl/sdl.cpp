// SDL2 backend: a resizable window that shows the framebuffer through the DAC (video.cpp); the
// pointer, keys and window close as the reader's events, frames paced at 60 Hz (events.cpp);
// an audio device at 11,025 Hz pulling the reader's samples (audio.cpp). This file: the life
// cycle, the clock, memory and the console.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs("Usage: kalmir\nThe reader of the issue in the current folder; it takes no options.\n"
                       "Alt+Enter switches between window and full screen.\n",
                       stdout);
        } else {
            std::fprintf(stderr, "kalmir: unknown option '%s' (the reader takes no options)\n", argv[i]);
        }
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The backend paces the frames itself; a present that also waited for the display's
    // refresh could push a frame past its boundary.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "kalmir: cannot start SDL: %s\n", SDL_GetError());
        return false;
    }
    state.start = Clock::now();
    return true;
}

void shutdown() {
    closeAudio();
    closeWindow();
    SDL_Quit();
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
