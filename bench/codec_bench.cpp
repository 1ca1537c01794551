// The four packing methods in both directions on text, image-like and random blocks.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_data.h"
#include "bench/greedy_lzhuf.h"
#include "storage/pack.h"
#include "storage/unpack.h"

namespace kalmir::bench {
namespace {

// Measures speed and packed size of the packing methods and registers a benchmark for each pairing
// of method and data set before main starts. The unpack and pack benchmarks report throughput in
// plain bytes plus a size ratio, while articleSizes compares the total size of the demo articles
// under three encoders. The results leave as library counters, which the summary table finds by
// benchmark name and counter name.
struct DataSet {
    const char* name;
    const Bytes& (*bytes)();
};
// Holds functions rather than blocks, so a block is asked for only when its benchmark runs, not
// during static initialisation.
constexpr DataSet kDataSets[] = {{"text", textBlock}, {"image", imageBlock}, {"random", randomBlock}};

void unpackBench(benchmark::State& state, std::uint8_t method, const Bytes& data) {
    const Bytes packed = packBlock(method, data);
    Bytes out(data.size());
    // A round trip before the timing starts, so that a broken codec reports an error instead of a
    // speed.
    if (unpackBytes(method, packed, out) != data.size() || out != data) {
        state.SkipWithError("the packed block does not unpack to its data");
        return;
    }
    for (auto _ : state) {
        unpackBytes(method, packed, out);
        benchmark::DoNotOptimize(out.data());
        // Together with DoNotOptimize this makes the compiler treat the written output as read, so
        // the unpacking can't be dropped as unused work.
        benchmark::ClobberMemory();
    }
    // Counts unpacked bytes, not packed ones, which keeps methods with different ratios
    // comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    // Packed over plain size: 16,000 bytes for a block of 32,000 give 0.5, and a value above 1
    // means the block grew.
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}

void packBench(benchmark::State& state, std::uint8_t method, const Bytes& data) {
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes packed = packBlock(method, data);
        // Kept outside the loop because the packed block is gone when the ratio is computed.
        size = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(data.size());
}

// The packed size of the demo articles: method 2 against the greedy yardsticks, as counters
// (smaller_pct against the greedy encoder over the whole ring, classic_pct against the
// classic published encoder).
void articleSizes(benchmark::State& state) {
    std::size_t ours = 0, greedy = 0, classic = 0, plain = 0;
    for (auto _ : state) {
        // Cleared in each iteration, so the totals describe one pass over the articles however
        // many iterations run.
        ours = greedy = classic = plain = 0;
        for (const Bytes& block : articleBlocks()) {
            // Every encoder's output must unpack to the article, or its size means nothing.
            auto sizeOf = [&](const Bytes& packed) {
                Bytes check(block.size());
                // One decoder checks all three encoders, which therefore must all write the method
                // 2 format.
                unpackBytes(kMethodLzhuf, packed, check);
                if (check != block) state.SkipWithError("a demo article does not unpack to itself");
                return packed.size();
            };
            ours += sizeOf(packBlock(kMethodLzhuf, block));
            greedy += sizeOf(packGreedyLzhuf(block));
            classic += sizeOf(packClassicLzhuf(block));
            plain += block.size();
        }
    }
    auto smaller = [&](std::size_t than) {
        // Percentage saved by method 2: 970 bytes against 1000 give 3. The zero test avoids
        // dividing by zero when there are no articles.
        return than == 0 ? 0.0 : 100.0 * (1.0 - static_cast<double>(ours) / static_cast<double>(than));
    };
    state.counters["bytes"] = static_cast<double>(plain);
    state.counters["method2"] = static_cast<double>(ours);
    state.counters["greedy"] = static_cast<double>(greedy);
    state.counters["classic"] = static_cast<double>(classic);
    state.counters["smaller_pct"] = smaller(greedy);
    state.counters["classic_pct"] = smaller(classic);
}

const int registered = [] {
    for (std::uint8_t method = kMethodStored; method <= kMethodScrambled; ++method) {
        for (const DataSet& set : kDataSets) {
            // Method 2 on the text block gives "2/text", hence "unpack/method2/text", the spelling
            // the goals table looks up.
            const std::string suffix = std::to_string(method) + "/" + set.name;
            // Captured by value, since the benchmark runs long after these loop variables are
            // gone.
            benchmark::RegisterBenchmark(("unpack/method" + suffix).c_str(), [method, set](benchmark::State& s) {
                unpackBench(s, method, set.bytes());
            });
            benchmark::RegisterBenchmark(("pack/method" + suffix).c_str(), [method, set](benchmark::State& s) {
                packBench(s, method, set.bytes());
            });
        }
    }
    // One pass is enough for sizes, and the fixed count makes the library append "/iterations:1"
    // to the name.
    benchmark::RegisterBenchmark("size/articles", articleSizes)->Iterations(1);
    return 0;
}();

}  // namespace
}  // namespace kalmir::bench
