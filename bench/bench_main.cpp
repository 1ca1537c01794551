// The benchmark program: Google Benchmark's usual output, then a short table of the figures
// that have a goal (medians when the runs are repeated).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Collects the results of the registered benchmarks while they run and prints them afterwards
// against a table of goals. The library hands finished runs to SummaryReporter, which keeps one
// Figure per benchmark name. After the last run, printSummary looks those names up from kGoals,
// takes the worst value of each group and prints one row per goal. The link between benchmarks and
// goals is the name string alone, so renaming a benchmark turns its row into "not run".
struct Figure {
    double seconds = 0;  // real time per iteration
    std::map<std::string, double> counters;
};

// Still prints the usual console output unless brief_ is set, and in both cases stores the figures
// that printSummary reads later.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(bool brief) : brief_(brief) {}
    // Returning true matters in brief mode too: on false the library runs no benchmarks at all.
    bool ReportContext(const Context& context) override { return brief_ || ConsoleReporter::ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        if (!brief_) ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A failed run leaves no figure, so a goal whose runs all failed shows as "not run"
            // rather than with a false number.
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Of the aggregates only the median counts; mean, standard deviation and the like are
            // dropped.
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // The run name carries no "_median" suffix, so a median lands on the same key as the
            // single runs it replaces.
            const std::string name = run.run_name.str();
            // A median replaces single runs; a single run stands until one comes.
            if (!median && medians_.count(name)) continue;
            Figure f;
            // The adjusted time is per iteration in the benchmark's own unit; dividing by that
            // unit's multiplier gives seconds, so 250 in microseconds becomes 0.00025.
            f.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [key, counter] : run.counters) f.counters[key] = counter.value;
            figures_[name] = f;
            if (median) medians_[name] = true;
        }
    }
    const std::map<std::string, Figure>& figures() const { return figures_; }

private:
    bool brief_;
    std::map<std::string, Figure> figures_;
    std::map<std::string, bool> medians_;
};

struct Goal {
    const char* what;
    std::vector<const char*> names;  // the worst of these counts
    // RatioAbove: the time of NAME/classic over that of NAME/reader.
    enum Kind { RateAbove, TimeBelow, CounterAbove, PerItemBelow, RatioAbove } kind;
    double limit;                    // MB/s, ms, the counter, ns per item, times
    const char* counter = "";
    const char* unit = "";
};

const Goal kGoals[] = {
    {"unpack method 1", {"unpack/method1/text", "unpack/method1/image", "unpack/method1/random"}, Goal::RateAbove, 400, "", "MB/s"},
    {"unpack method 2 (LZHUF)", {"unpack/method2/text", "unpack/method2/image", "unpack/method2/random"}, Goal::RateAbove, 60, "", "MB/s"},
    {"pack method 1 (optimal parse)", {"pack/method1/text", "pack/method1/image", "pack/method1/random"}, Goal::RateAbove, 30, "", "MB/s"},
    {"pack method 2 (LZHUF)", {"pack/method2/text", "pack/method2/image", "pack/method2/random"}, Goal::RateAbove, 10, "", "MB/s"},
    {"method 2 smaller than classic LZHUF, demo articles", {"size/articles/iterations:1"}, Goal::CounterAbove, 3, "classic_pct", "%"},
    {"method 2 decode against the classic decoder", {"unpack2/articles", "unpack2/zeros1M"}, Goal::RatioAbove, 2, "", "x"},
    {"mixerTick per sample", {"mixerTick/demo", "mixerTick/busy"}, Goal::PerItemBelow, 15, "items_per_second", "ns"},
    {"renderArticlePage + present", {"reader/renderArticlePage"}, Goal::TimeBelow, 0.5, "", "ms"},
    {"start-up to the first title frame", {"reader/startup/firstFrame"}, Goal::TimeBelow, 30, "", "ms"},
    {"whole start-up, fades virtual", {"reader/startup/whole"}, Goal::TimeBelow, 60, "", "ms"},
    {"buildButtonImage (80 x 26)", {"reader/buildButtonImage"}, Goal::TimeBelow, 0, "", "ms"},
    {"pop-up open and close", {"reader/popup"}, Goal::TimeBelow, 0, "", "ms"},
    {"drawPicture (640 x 480)", {"reader/drawPicture"}, Goal::TimeBelow, 0, "", "ms"},
};

// A few words more for some lines: the mixer's margin, the sizes behind the percentage.
std::string note(const Goal& g, const std::map<std::string, Figure>& figures, double worst) {
    char text[160] = "";
    if (g.kind == Goal::PerItemBelow && worst > 0) {
        // One sample lasts 1e9 / 11025, about 90,703 ns, at this rate, so a cost of 10 ns per
        // sample gives about 9070 x real time.
        std::snprintf(text, sizeof text, "%.0f x real time at 11,025 Hz", 1e9 / 11025.0 / worst);
    } else if (g.kind == Goal::CounterAbove) {
        const auto it = figures.find(g.names.front());
        // The "greedy" counter stands for the whole set that articleSizes writes together; without
        // this test the at() calls below could throw.
        if (it != figures.end() && it->second.counters.count("greedy")) {
            const auto& c = it->second.counters;
            std::snprintf(text, sizeof text, "%.0f of %.0f bytes; classic %.0f; whole-ring greedy %.0f (%.2f %% smaller)",
                          c.at("method2"), c.at("bytes"), c.at("classic"), c.at("greedy"), c.at("smaller_pct"));
        }
    }
    return text;
}

void printSummary(const std::map<std::string, Figure>& figures) {
    std::printf("\n%-50s %14s %8s  %s\n", "what (worst case of its runs; medians if repeated)", "measured", "goal", "");
    for (const Goal& g : kGoals) {
        bool any = false;
        double worst = 0;
        for (const char* name : g.names) {
            double v = 0;
            if (g.kind == Goal::RatioAbove) {
                const auto ours = figures.find(std::string(name) + "/reader");
                const auto classic = figures.find(std::string(name) + "/classic");
                if (ours == figures.end() || classic == figures.end() || ours->second.seconds <= 0) continue;
                v = classic->second.seconds / ours->second.seconds;
                worst = !any ? v : std::min(worst, v);
                any = true;
                continue;
            }
            const auto it = figures.find(name);
            if (it == figures.end()) continue;
            const Figure& f = it->second;
            switch (g.kind) {
                case Goal::RateAbove: v = f.counters.count("bytes_per_second") ? f.counters.at("bytes_per_second") / 1e6 : 0; break;
                case Goal::TimeBelow: v = f.seconds * 1e3; break;
                case Goal::CounterAbove: v = f.counters.count(g.counter) ? f.counters.at(g.counter) : 0; break;
                case Goal::PerItemBelow: v = f.counters.count(g.counter) && f.counters.at(g.counter) > 0 ? 1e9 / f.counters.at(g.counter) : 0; break;
                case Goal::RatioAbove: break;
            }
            const bool lowerIsWorse = g.kind == Goal::RateAbove || g.kind == Goal::CounterAbove;
            worst = !any ? v : lowerIsWorse ? std::min(worst, v) : std::max(worst, v);
            any = true;
        }
        if (!any) {
            std::printf("%-50s %12s\n", g.what, "not run");
            continue;
        }
        char goal[32] = "";
        const char* verdict = "";
        if (g.limit > 0) {
            const bool above = g.kind == Goal::RateAbove || g.kind == Goal::CounterAbove || g.kind == Goal::RatioAbove;
            std::snprintf(goal, sizeof goal, "%s %g", above ? ">" : "<", g.limit);
            verdict = (above ? worst > g.limit : worst < g.limit) ? "ok" : "MISSED";
        }
        std::printf("%-50s %9.3f %-4s %8s  %-6s %s\n", g.what, worst, g.unit, goal, verdict, note(g, figures, worst).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --brief: only the table of goals.
    bool brief = false;
    // Compacts argv in place, starting after the program name. It has to happen before the library
    // sees the arguments, because ReportUnrecognizedArguments would reject --brief. With "bench
    // --brief --benchmark_filter=pack", the filter moves to index 1 and argc becomes 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--brief") {
            brief = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter(brief);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary(reporter.figures());
    return 0;
}
