// mixerTick: one second of output (11,025 samples) per iteration, on the demo module and on a
// stand-in whose four channels are busy on every row.
#include <benchmark/benchmark.h>

#include "bench/bench_data.h"
#include "music/mod_loader.h"
#include "music/player.h"
#include "music/sound_output.h"
#include "platform/platform.h"

namespace kalmir::bench {
namespace {

constexpr std::size_t kSamplesPerIteration = platform::kAudioRate;

void mixerBench(benchmark::State& state, Bytes module) {
    if (module.empty()) {
        state.SkipWithError("no demo module: run scripts/build-issue first");
        return;
    }
    resetPlayer();
    resetSoundOutput();
    prepareMixRate(platform::kAudioRate);
    if (loadModuleBytes(module, "bench.mod", 1u << 30) != ModResult::Loaded) {
        state.SkipWithError("the module does not load");
        return;
    }
    startPlayback();
    unsigned sum = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kSamplesPerIteration; ++i) sum += mixerTick();
        // A song that ends leaves the channels idle; start it over so every second plays notes.
        if (player.currentPattern == kStopped) startPlayback();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamplesPerIteration));
    resetPlayer();
}

const int registered = [] {
    benchmark::RegisterBenchmark("mixerTick/demo", [](benchmark::State& s) { mixerBench(s, demoModule()); });
    benchmark::RegisterBenchmark("mixerTick/busy", [](benchmark::State& s) { mixerBench(s, madeModule()); });
    return 0;
}();

}  // namespace
}  // namespace kalmir::bench
