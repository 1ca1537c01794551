// Preloaded into the SDL reader by scripts/measure-latency: notes when each page key reaches
// the reader and when frames are presented, in CLOCK_MONOTONIC milliseconds, one line each in
// the file named by KALMIR_LATENCY_LOG:
//   "K <time>"  a Page Down or Page Up key-down came out of SDL_PollEvent;
//   "P <time>"  a frame was presented (SDL_RenderPresent or SDL_UpdateWindowSurfaceRects
//               returned) within 50 ms of the last such key.
// The script matches them with the moments its sender pushed the keys into the X server.
// Wraps the SDL calls by name (no SDL headers: the reader's own code is the only user).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::uint32_t kKeyDown = 0x300;  // SDL_KEYDOWN
constexpr std::size_t kRepeatAt = 13;       // SDL_KeyboardEvent.repeat
constexpr std::size_t kScancodeAt = 16;     // SDL_KeyboardEvent.keysym.scancode
constexpr std::int32_t kPageUp = 75;        // SDL_SCANCODE_PAGEUP
constexpr std::int32_t kPageDown = 78;      // SDL_SCANCODE_PAGEDOWN
constexpr double kWindowMs = 50;

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double keySeen = -1e9;

void note(char what, double t) {
    if (const char* path = std::getenv("KALMIR_LATENCY_LOG")) {
        if (std::FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%c %.3f\n", what, t);
            std::fclose(log);
        }
    }
}

void presented() {
    const double t = nowMs();
    if (t - keySeen <= kWindowMs) note('P', t);
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int SDL_PollEvent(void* event) {
    static const auto next = real<int (*)(void*)>("SDL_PollEvent");
    const int got = next(event);
    if (got == 0 || !event) return got;
    std::uint32_t type = 0;
    std::memcpy(&type, event, sizeof type);
    std::int32_t scancode = 0;
    std::memcpy(&scancode, static_cast<const char*>(event) + kScancodeAt, sizeof scancode);
    const auto repeat = static_cast<const unsigned char*>(event)[kRepeatAt];
    if (type == kKeyDown && repeat == 0 && (scancode == kPageUp || scancode == kPageDown)) {
        keySeen = nowMs();
        note('K', keySeen);
    }
    return got;
}

extern "C" void SDL_RenderPresent(void* renderer) {
    static const auto next = real<void (*)(void*)>("SDL_RenderPresent");
    next(renderer);
    presented();
}

extern "C" int SDL_UpdateWindowSurfaceRects(void* window, const void* rects, int count) {
    static const auto next = real<int (*)(void*, const void*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = next(window, rects, count);
    presented();
    return result;
}
