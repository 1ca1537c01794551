// SDL2 backend (first cut: shares the headless behaviour until the window lands).
// (First cut: options, script, screenshots and WAV capture come next.)
#include <array>
#include <cstdio>

#include "platform/platform.h"

namespace kalmir::platform {
namespace {

struct HeadlessState {
    std::array<std::uint8_t, kFramebufferBytes> framebuffer{};
    std::array<std::uint8_t, kDacBytes> dac{};
    std::uint64_t frame = 0;
    std::uint64_t lastPollFrame = ~std::uint64_t{0};
    PointerState pointer{};
    PointerHandler pointerHandler = nullptr;
    KeyHandler keyHandler = nullptr;
    CloseHandler closeHandler = nullptr;
    AudioCallback audio = nullptr;
    std::uint32_t freeMemory = 400u * 1024u;
    std::uint32_t xms = 16u * 1024u * 1024u;
};

HeadlessState state;

void advanceFrame() { ++state.frame; }

}  // namespace

bool init(int, char**) {
    state = HeadlessState{};
    return true;
}
void shutdown() {}
std::span<std::uint8_t, kFramebufferBytes> framebuffer() { return state.framebuffer; }
std::span<std::uint8_t, kDacBytes> dac() { return state.dac; }
bool setGraphicsMode() { return true; }
void setTextMode() {}
void waitVerticalRetrace() { advanceFrame(); }
PointerState pointerState() {
    if (state.lastPollFrame == state.frame) advanceFrame();
    state.lastPollFrame = state.frame;
    return state.pointer;
}
void setPointerHandler(PointerHandler handler) { state.pointerHandler = handler; }
void setKeyHandler(KeyHandler handler) { state.keyHandler = handler; }
void setCloseHandler(CloseHandler handler) { state.closeHandler = handler; }
void pollEvents() {}
bool openAudio(AudioCallback callback) {
    state.audio = callback;
    return true;
}
void closeAudio() { state.audio = nullptr; }
bool audioOpen() { return state.audio != nullptr; }
void lockAudio() {}
void unlockAudio() {}
LocalTime localTime() { return {}; }
std::uint64_t milliseconds() { return state.frame * 1000 / kFramesPerSecond; }
void delayMs(std::uint32_t ms) {
    const std::uint64_t end = milliseconds() + ms;
    while (milliseconds() < end) advanceFrame();
}
std::uint32_t freeMemoryBytes() { return state.freeMemory; }
std::uint32_t xmsPoolBytes() { return state.xms; }
void consoleWrite(std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}
void showFailureReport(std::string_view) {}

}  // namespace kalmir::platform
