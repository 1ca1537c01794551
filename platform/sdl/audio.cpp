// The SDL backend's sound: an audio device at 11,025 Hz pulling the reader's 8-bit samples on
// SDL's audio thread, under the device lock, and handing them to the host through the DC
// blocker (as floating point; SDL converts to whatever the device plays).
#include <SDL.h>

#include <algorithm>
#include <array>

#include "platform/dc_blocker.h"
#include "platform/sdl/sdl_state.h"

namespace kalmir::platform::sdl {
namespace {

constexpr std::uint16_t kAudioBufferSamples = 512;

// Read and written by the audio thread only (and by openAudio before the device runs).
DcBlocker blocker;
std::array<std::uint8_t, kAudioBufferSamples> samples{};

void SDLCALL audioThunk(void*, Uint8* stream, int length) {
    const std::span<float> out(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float));
    for (std::size_t done = 0; done < out.size();) {
        const std::span<std::uint8_t> chunk(samples.data(), std::min(samples.size(), out.size() - done));
        if (state.audio) state.audio(chunk);
        else std::fill(chunk.begin(), chunk.end(), std::uint8_t{0x80});
        dcBlock(blocker, chunk, out.subspan(done));
        done += chunk.size();
    }
}

}  // namespace
}  // namespace kalmir::platform::sdl

namespace kalmir::platform {

using namespace sdl;

bool openAudio(AudioCallback callback) {
    if (state.audioDevice != 0) {
        SDL_LockAudioDevice(state.audioDevice);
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
    blocker = makeDcBlocker(kAudioRate);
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
    if (state.audioDevice != 0) SDL_CloseAudioDevice(state.audioDevice);
    state.audioDevice = 0;
    state.audio = nullptr;
}

bool audioOpen() { return state.audioDevice != 0; }

void lockAudio() {
    if (state.audioDevice != 0) SDL_LockAudioDevice(state.audioDevice);
}

void unlockAudio() {
    if (state.audioDevice != 0) SDL_UnlockAudioDevice(state.audioDevice);
}

}  // namespace kalmir::platform
