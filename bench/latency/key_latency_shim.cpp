// Preloaded into the SDL reader by scripts/measure-latency: times each page key from the
// moment the reader could first have seen it to the present that follows. Wraps two SDL
// calls by name (no SDL headers: the reader's own code is the only user of those):
//   SDL_PollEvent      notes when the last empty poll was and when a key-down arrives;
//   SDL_RenderPresent  for every present within 50 ms of a key-down, writes one line to the
//                      file named by KALMIR_LATENCY_LOG: "<key number> <present - key seen>
//                      <present - last empty poll>" in milliseconds. The key reached the
//                      process after that last empty poll, so the last figure bounds the
//                      key-to-screen time from above. The script takes the first present
//                      after each key: the new page.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::uint32_t kKeyDown = 0x300;  // SDL_KEYDOWN
constexpr std::size_t kScancodeAt = 16;     // SDL_KeyboardEvent.keysym.scancode
constexpr std::int32_t kPageUp = 75;        // SDL_SCANCODE_PAGEUP
constexpr std::int32_t kPageDown = 78;      // SDL_SCANCODE_PAGEDOWN

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

constexpr double kWindowMs = 50;

double lastEmptyPoll = 0;
double keySeen = -1e9;
double keyAfterPoll = 0;
int keys = 0;

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int SDL_PollEvent(void* event) {
    static const auto next = real<int (*)(void*)>("SDL_PollEvent");
    const int got = next(event);
    const double t = nowMs();
    if (got == 0) {
        lastEmptyPoll = t;
        return 0;
    }
    if (event) {
        std::uint32_t type = 0;
        std::memcpy(&type, event, sizeof type);
        std::int32_t scancode = 0;
        std::memcpy(&scancode, static_cast<const char*>(event) + kScancodeAt, sizeof scancode);
        if (type == kKeyDown && (scancode == kPageUp || scancode == kPageDown)) {
            ++keys;
            keySeen = t;
            keyAfterPoll = lastEmptyPoll;
        }
    }
    return got;
}

extern "C" void SDL_RenderPresent(void* renderer) {
    static const auto next = real<void (*)(void*)>("SDL_RenderPresent");
    next(renderer);
    const double t = nowMs();
    if (t - keySeen > kWindowMs) return;
    if (const char* path = std::getenv("KALMIR_LATENCY_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%d %.3f %.3f\n", keys, t - keySeen, t - keyAfterPoll);
            std::fclose(log);
        }
    }
}
