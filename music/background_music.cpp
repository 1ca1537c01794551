#include "music/background_music.h"

#include <cstdint>

#include "music/mod_loader.h"
#include "music/player.h"
#include "music/sound_output.h"

namespace kalmir {

void startMusic() {
    const std::uint8_t choice = soundSettings.deviceChoice;
    switch (choice) {
        case kDevicePcSpeaker:
            setMixRate(kMixRate);
            setupOutputDevice(OutputDevice::PcSpeaker, 0);
            break;
        case kDeviceCovoxLpt1:
        case kDeviceCovoxLpt2:
            setMixRate(kMixRate);
            setupOutputDevice(OutputDevice::ParallelDac, kBiosParallelPorts[choice - kDeviceCovoxLpt1]);
            break;
        case kDeviceSoundBlaster:
            setMixRate(kMixRate);
            for (std::uint16_t port : kSoundBlasterPorts) {
                if (setupOutputDevice(OutputDevice::SoundBlaster, port)) break;
            }
            break;
        default:
            return;
    }
    // The result is not looked at: a refused module leaves an empty song, which is silence.
    loadModule(kBackgroundModule);
    startPlayback();
}

void stopMusic() {
    const std::uint8_t choice = soundSettings.deviceChoice;
    if (choice >= kDevicePcSpeaker && choice <= kDeviceSoundBlaster) stopSound();
}

}  // namespace kalmir
