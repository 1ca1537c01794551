// The headless backend's command line, read with CLI11: the options of the usage text and
// the optional ISSUE. The messages are the backend's own, one line each.
#include <CLI/CLI.hpp>

#include <charconv>
#include <string>
#include <vector>

#include "platform/headless/headless.h"

namespace kalmir::platform::headless {
namespace {

// Parses `text` straight into `value` and accepts it only when every character was used. "4096"
// passes, while an empty text, "16M", a leading minus on these unsigned types and a number too
// large for T are refused. A text like "16M" has already put 16 into `value` when it is refused,
// so `value` counts only after true.
template <typename T>
bool optionNumber(std::string_view name, const std::string& text, T& value, std::string& error) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        error = std::string(name) + ": '" + text + "' is not a number";
        return false;
    }
    return true;
}

}  // namespace

// CLI11 only sorts the arguments into texts; the checks and conversions follow in order, and the
// first failure ends the call. After false, `options` may already hold some of the new values.
bool parseOptions(int argc, char** argv, Options& options, std::string& error, bool& help, bool* version) {
    help = false;
    if (version) *version = false;
    CLI::App app{"kalmir-headless"};
    // Removes CLI11's built-in help flag, so that -h and --help can be declared below as an
    // ordinary flag and do not end the parse with an exception.
    app.set_help_flag();
    // Arguments CLI11 does not know are kept in remaining() instead of raising its own error, and
    // are judged further down.
    app.allow_extras();
    bool helpFlag = false, versionFlag = false;
    // Values as text, checked below with the backend's own messages.
    std::string script, shots, wav, time, freeMemory, xms, maxFrames;
    struct Valued {
        const char* name;
        std::string* text;
    };
    const Valued valued[] = {{"--script", &script}, {"--shots", &shots},           {"--wav", &wav},
                             {"--time", &time},     {"--free-memory", &freeMemory}, {"--xms", &xms},
                             {"--max-frames", &maxFrames}};
    // When an option is repeated the last value wins: "--xms 1 --xms 2" leaves "2".
    for (const Valued& v : valued) {
        app.add_option(v.name, *v.text)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    app.add_flag("-h,--help", helpFlag);
    app.add_flag("--version", versionFlag);
    app.add_flag("--still-clock", options.stillClock);
    // A vector, so that a second ISSUE passes the parse and is refused below with the backend's
    // own message.
    std::vector<std::string> issues;
    app.add_option("ISSUE", issues);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const std::string what = e.what();
        for (const Valued& v : valued) {
            // The colon keeps the match to the whole option name. Errors that do not start this
            // way are passed on as CLI11 words them.
            if (what.starts_with(std::string(v.name) + ":")) {
                // "--script=" reaches CLI11 as a missing value; it is an empty one.
                bool empty = false;
                for (int i = 1; i < argc; ++i) empty = empty || std::string_view(argv[i]) == std::string(v.name) + "=";
                error = std::string(v.name) + (empty ? " needs a non-empty value" : " needs a value");
                return false;
            }
        }
        error = what;
        return false;
    }
    // Returns before any value is checked or stored, so "--help --xms abc" still shows help. With
    // both flags given, help wins.
    if (helpFlag || versionFlag) {
        help = helpFlag;
        if (version) *version = versionFlag && !helpFlag;
        // Without a place to say so, --version is answered as --help is.
        if (!version && versionFlag) help = true;
        return true;
    }
    for (const std::string& extra : app.remaining()) {
        if (extra.starts_with("-")) {
            error = "unknown option '" + extra + "' (see --help)";
            return false;
        }
        issues.push_back(extra);
    }
    if (issues.size() > 1) {
        error = "unexpected argument '" + issues[1] + "' (one ISSUE at most, see --help)";
        return false;
    }
    // An ISSUE given as "" is refused because an empty options.issue already means the current
    // folder.
    if (!issues.empty()) {
        if (issues.front().empty()) {
            error = "ISSUE needs a non-empty value";
            return false;
        }
        options.issue = issues.front();
    }
    for (const Valued& v : valued) {
        // An option that was not given also has an empty text, so the count is what tells it from
        // an explicit empty value.
        if (app.count(v.name) == 0) continue;
        const std::string_view name = v.name;
        if ((name == "--script" || name == "--shots" || name == "--wav") && v.text->empty()) {
            error = std::string(name) + " needs a non-empty value";
            return false;
        }
    }
    // Only options that were given overwrite `options`, which leaves the defaults of the others in
    // place.
    if (app.count("--script")) options.scriptPath = script;
    if (app.count("--shots")) options.shotsDir = std::filesystem::path(shots);
    if (app.count("--wav")) options.wavPath = std::filesystem::path(wav);
    if (app.count("--time")) {
        options.startTime = parseDateTime(time);
        if (!options.startTime) {
            error = "--time: '" + time + "' is not a valid \"YYYY-MM-DD HH:MM:SS\"";
            return false;
        }
    }
    if (app.count("--free-memory") && !optionNumber("--free-memory", freeMemory, options.freeMemory, error)) return false;
    if (app.count("--xms") && !optionNumber("--xms", xms, options.xms, error)) return false;
    if (app.count("--max-frames")) {
        if (!optionNumber("--max-frames", maxFrames, options.maxFrames, error)) return false;
        // Zero is a valid number to optionNumber, so it needs its own check.
        if (options.maxFrames == 0) {
            error = "--max-frames must be at least 1";
            return false;
        }
    }
    return true;
}

}  // namespace kalmir::platform::headless
