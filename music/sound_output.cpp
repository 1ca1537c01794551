#include "music/sound_output.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/platform.h"
#include "runtime/exit.h"

namespace kalmir {

SoundOutputState soundOutput;

namespace {

// The stream's callback is the mixer interrupt, once per sample; the platform holds the
// audio lock around it.
void audioCallback(std::span<std::uint8_t> out) {
    for (std::uint8_t& sample : out) sample = mixerInterrupt();
}

bool isParallelDacPort(std::uint16_t port) {
    return std::find(kBiosParallelPorts.begin(), kBiosParallelPorts.end(), port) != kBiosParallelPorts.end();
}

}  // namespace

void resetSoundOutput() { soundOutput = SoundOutputState{}; }

void initSoundPart() {
    soundOutput.timerInstalled = false;
    soundOutput.outputActive = false;
    registerCleanup(soundExitHook);
}

void prepareMixRate(std::uint32_t rate) {
    player.mixRate = static_cast<std::uint16_t>(rate);
    const std::uint16_t mixRate = player.mixRate;
    if (mixRate == 0) return;
    const auto pulsePeriod = static_cast<std::uint32_t>(std::trunc(kSpeakerClock / mixRate));
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t v = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::trunc(1.5 * i)), 255);
        const auto entry = static_cast<std::uint8_t>(v * pulsePeriod / 255);
        player.speakerTable[i] = std::max(entry, kMinSpeakerPulse);
    }
    player.systemTickDivisor = static_cast<std::uint16_t>(std::trunc(rate / kSystemTickRate));
    soundOutput.timerDivisor = static_cast<std::uint16_t>(kTimerClock / rate);
    const std::uint32_t period = std::max<std::uint32_t>(soundOutput.timerDivisor, 1);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint32_t low = std::min<std::uint32_t>(player.speakerTable[i], period);
        soundOutput.speakerLevels[i] = static_cast<std::uint8_t>((period - low) * 255 / period);
    }
}

void setMixRate(std::uint32_t rate) {
    if (soundOutput.timerInstalled) return;
    // A rate whose low 16 bits are 0 would divide by zero in every pitch; nothing starts.
    if (static_cast<std::uint16_t>(rate) == 0) return;
    prepareMixRate(rate);
    soundOutput.timerInstalled = true;
    // Without an audio device nothing is heard and nothing fails.
    platform::openAudio(audioCallback);
}

bool resetSoundBlaster(std::uint16_t port) {
    // The one virtual card answers at 220h, and only while there is a stream to play through.
    return port == kVirtualSoundBlasterPort && platform::audioOpen();
}

bool setupOutputDevice(OutputDevice kind, std::uint16_t port) {
    switch (kind) {
        case OutputDevice::PcSpeaker:
            platform::lockAudio();
            soundOutput.outputActive = true;
            player.deviceKind = OutputDevice::PcSpeaker;
            soundOutput.speakerGateOpen = true;
            platform::unlockAudio();
            return true;
        case OutputDevice::ParallelDac:
            // Nothing is switched on: outputActive stays as it was.
            platform::lockAudio();
            player.devicePort = port;   // the port before the kind
            player.deviceKind = OutputDevice::ParallelDac;
            platform::unlockAudio();
            return true;
        case OutputDevice::SoundBlaster: {
            if (!resetSoundBlaster(port)) return false;
            const double rate = player.mixRate;
            const double constant = rate == 0 ? 0.0 : std::trunc(256.0 - 1000000.0 / rate);
            platform::lockAudio();
            soundOutput.soundBlasterSpeakerOn = true;   // D1h, then 40h and the time constant
            soundOutput.soundBlasterTimeConstant = static_cast<std::uint8_t>(std::clamp(constant, 0.0, 255.0));
            soundOutput.outputActive = true;
            player.devicePort = port;
            player.deviceKind = OutputDevice::SoundBlaster;
            platform::unlockAudio();
            return true;
        }
    }
    return false;
}

std::uint8_t writeOutputSample(std::uint8_t value) {
    switch (player.deviceKind) {
        case OutputDevice::PcSpeaker:
            return soundOutput.speakerGateOpen ? soundOutput.speakerLevels[value] : kSilentLevel;
        case OutputDevice::ParallelDac:
            return isParallelDacPort(player.devicePort) ? value : kSilentLevel;
        case OutputDevice::SoundBlaster:
            return soundOutput.soundBlasterSpeakerOn && player.devicePort == kVirtualSoundBlasterPort ? value
                                                                                                      : kSilentLevel;
    }
    return kSilentLevel;
}

std::uint8_t mixerInterrupt() {
    const std::uint8_t heard = writeOutputSample(mixerTick());
    // Every systemTickDivisor + 1 samples the system's own timer service would run.
    if (++player.systemTickCounter > player.systemTickDivisor) player.systemTickCounter = 0;
    return heard;
}

void stopSound() {
    // The timer first, so no sample reaches a switched-off device.
    if (soundOutput.timerInstalled) {
        platform::closeAudio();
        soundOutput.timerInstalled = false;
    }
    if (soundOutput.outputActive) {
        if (player.deviceKind == OutputDevice::PcSpeaker) {
            soundOutput.outputActive = false;
            soundOutput.speakerGateOpen = false;
        } else if (player.deviceKind == OutputDevice::SoundBlaster) {
            soundOutput.outputActive = false;
            soundOutput.soundBlasterSpeakerOn = false;   // D3h
        }
    }
}

void soundExitHook() { stopSound(); }

}  // namespace kalmir
