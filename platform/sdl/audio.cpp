// The SDL backend's sound: an audio device at 11,025 Hz pulling the reader's 8-bit samples on
// SDL's audio thread, under the device lock, and handing them to the host through the output
// stage (as floating point; SDL converts to whatever the device plays). Closing the stream
// stops pulling the reader's samples at once; the device plays the output stage's fade of
// what was playing, then closes.
#include <SDL.h>

#include <algorithm>
#include <array>

#include "platform/output_stage.h"
#include "platform/sdl/sdl_state.h"

namespace kalmir::platform::sdl {
namespace {

constexpr std::uint16_t kAudioBufferSamples = 512;
// How long a fade still playing may hold the device open when the stream closes.
constexpr Uint32 kMostFadeWaitMs = 200;
constexpr Uint32 kFadePollMs = 5;

// Read and written by the audio thread, and by the main flow under the device lock.
OutputStage stage = makeOutputStage(kAudioRate);
std::array<std::uint8_t, kAudioBufferSamples> samples{};

void SDLCALL audioThunk(void*, Uint8* stream, int length) {
    const std::span<float> out(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float));
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t count = std::min(samples.size(), out.size() - done);
        const std::span<std::uint8_t> chunk(samples.data(), state.audio ? count : 0);
        if (state.audio) state.audio(chunk);
        renderOutput(stage, chunk, out.subspan(done, count));
        done += count;
    }
}

}  // namespace

}  // namespace kalmir::platform::sdl

namespace kalmir::platform {

using namespace sdl;

bool openAudio(AudioCallback callback) {
    if (state.audioDevice != 0) {
        SDL_LockAudioDevice(state.audioDevice);
        startOutput(stage);
        state.audio = callback;
        SDL_UnlockAudioDevice(state.audioDevice);
        return true;
    }
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = kAudioRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = kAudioBufferSamples;
    wanted.callback = audioThunk;
    state.audio = callback;
    stage = makeOutputStage(kAudioRate);
    startOutput(stage);
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the device really plays.
    state.audioDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (state.audioDevice == 0) {
        state.audio = nullptr;
        return false;
    }
    SDL_PauseAudioDevice(state.audioDevice, 0);
    return true;
}

void closeAudio() {
    if (state.audioDevice == 0) return;
    SDL_LockAudioDevice(state.audioDevice);
    stopOutput(stage);
    state.audio = nullptr;
    SDL_UnlockAudioDevice(state.audioDevice);
    // The fade is rendered within a buffer or two, then given one buffer's time to be played.
    const Uint32 begin = SDL_GetTicks();
    bool faded = false;
    for (;;) {
        SDL_LockAudioDevice(state.audioDevice);
        const bool silent = outputSilent(stage);
        SDL_UnlockAudioDevice(state.audioDevice);
        if (silent || SDL_GetTicks() - begin > kMostFadeWaitMs) break;
        faded = true;
        SDL_Delay(kFadePollMs);
    }
    if (faded) SDL_Delay(kAudioBufferSamples * 1000u / kAudioRate);
    SDL_CloseAudioDevice(state.audioDevice);
    state.audioDevice = 0;
}

bool audioOpen() { return state.audioDevice != 0; }

void lockAudio() {
    if (state.audioDevice != 0) SDL_LockAudioDevice(state.audioDevice);
}

void unlockAudio() {
    if (state.audioDevice != 0) SDL_UnlockAudioDevice(state.audioDevice);
}

}  // namespace kalmir::platform
