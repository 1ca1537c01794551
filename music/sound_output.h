#pragma once
// Makes the player audible. On the original machine a fast timer interrupt ran the mixer
// once per sample and wrote the value to the PC speaker (pulse width through timer
// channel 2), a parallel-port DAC or a Sound Blaster in direct mode. Here the mixer timer is
// the platform's audio stream: setMixRate opens it, and its callback runs, for every sample,
// mixerTick and then writeOutputSample, which yields the level the listener hears from the
// chosen device. The devices are virtual: a card answers at 220h while the stream is open,
// parallel DACs listen at 378h and 278h, and the speaker sounds like a speaker.
#include <array>
#include <cstdint>

#include "music/player.h"

namespace kalmir {

inline constexpr std::uint32_t kTimerClock = 1193180;       // timer input, Hz (divisor arithmetic)
inline constexpr double kSpeakerClock = 1193181.0;          // the same, as the speaker table used it
inline constexpr double kSystemTickRate = 18.2;             // the system's own timer service, Hz
inline constexpr std::uint32_t kMixRate = 11025;
inline constexpr std::uint8_t kMinSpeakerPulse = 8;          // shortest pulse the speaker table gives
inline constexpr std::uint8_t kSilentLevel = 128;            // what the stream carries when nothing is written

// The virtual machine's devices.
inline constexpr std::uint16_t kVirtualSoundBlasterPort = 0x220;
// The system's table of parallel-port addresses (the words at 0040:0008 and 0040:000A),
// LPT1 then LPT2; a DAC listens on each of them.
inline constexpr std::array<std::uint16_t, 2> kBiosParallelPorts = {0x378, 0x278};
// The base ports the Sound Blaster search tries, in order.
inline constexpr std::array<std::uint16_t, 7> kSoundBlasterPorts = {0x220, 0x230, 0x240, 0x250, 0x260, 0x270, 0x280};

// The output service's own state; the device fields the mixer reads live in PlayerState.
struct SoundOutputState {
    bool timerInstalled = false;   // the mixer runs (the audio stream is open)
    bool outputActive = false;     // a speaker or card is switched on and must be switched off
    std::uint16_t timerDivisor = 0;          // timer counts per sample (108 at 11,025 Hz)
    std::uint8_t soundBlasterTimeConstant = 0;   // sent with DSP command 40h (165 at 11,025 Hz)
    bool speakerGateOpen = false;            // timer channel 2 gate and speaker enabled
    bool soundBlasterSpeakerOn = false;      // DSP command D1h seen, D3h not since
    // The level heard for each mixed value on the PC speaker: a pulse low for
    // speakerTable[value] counts and high for the rest of the timerDivisor-count period sounds
    // like its high part, (period - pulse) × 255 / period. Louder values give shorter high
    // parts, so the wave comes out inverted, which the ear does not tell apart.
    std::array<std::uint8_t, 256> speakerLevels{};
};

extern SoundOutputState soundOutput;

// Back to the state at program start (tests, spptool); closes nothing.
void resetSoundOutput();

// The music service's initialisation in the entry point: clears the flags and registers
// soundExitHook as its clean-up step.
void initSoundPart();

// Sets the mix rate and its tables without starting anything: `mixRate` (low 16 bits of
// `rate`), `speakerTable`, the speaker levels, `systemTickDivisor` and the timer divisor.
// setMixRate does this first; spptool calls it alone and runs the mixer itself.
void prepareMixRate(std::uint32_t rate);

// Installs the mixer at `rate` (the program passes 11,025) by opening the audio stream.
// Nothing at all while it is installed. Without an audio device the music is just not heard.
void setMixRate(std::uint32_t rate);

// Selects and switches on a device; true when it is ready.
bool setupOutputDevice(OutputDevice kind, std::uint16_t port);

// The Sound Blaster presence test at one base port.
bool resetSoundBlaster(std::uint16_t port);

// Sends one mixed value to the current device and returns the level that reaches the
// listener (kSilentLevel when the device writes nothing or nothing listens). Audio side.
std::uint8_t writeOutputSample(std::uint8_t value);

// The mixer interrupt's work for one sample: mixerTick, writeOutputSample, and the count of
// the system timer service. Returns the level heard. Audio side (lock held).
std::uint8_t mixerInterrupt();

// Closes the stream, then switches the device off. Safe when nothing runs.
void stopSound();

// The clean-up step of the music service: the steps of stopSound.
void soundExitHook();

}  // namespace kalmir
