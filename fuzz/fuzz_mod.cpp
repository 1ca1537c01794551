// Fuzz target: the MOD loader on the file, then three seconds of the sequencer and mixer
// over whatever it loaded (the mixer reads the samples, loops and patterns the file gave).
#include "fuzz/fuzz_support.h"
#include "music/mod_loader.h"
#include "music/player.h"
#include "music/sound_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmir;
    platform::headless::Options options;
    options.freeMemory = 1u << 20;
    fuzz::resetMachine(options);
    resetPlayer();
    const std::string path = fuzz::writeInput({data, size}, "KALMIR#1.MUS");
    fuzz::runGuarded([&] {
        loadModule(path);
        startPlayback();
        unsigned sum = 0;
        for (std::uint32_t i = 0; i < 3 * kMixRate; ++i) sum += mixerTick();
        (void)sum;
    });
    resetPlayer();
    return 0;
}
