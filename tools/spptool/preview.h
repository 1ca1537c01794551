#pragma once
// spptool preview: the issue a manifest builds, built in memory and shown by the reader, built
// again and taken in place on every save of the manifest or a source it names; or served to a
// browser (--web) with the web reader.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/preview/file_watch.h"
#include "tools/issue/issue_build.h"

namespace CLI {
class App;
}

namespace kalmir::tools {

// One build of the preview: the two files of the issue, or the error that stopped it.
struct PreviewBuild {
    bool ok = false;
    std::vector<std::uint8_t> archive;
    std::vector<std::uint8_t> music;
    std::vector<std::uint8_t> title;            // the member KALPIC.SPP
    std::string error;                          // "file:line:column: message"
    std::vector<std::string> warnings;
    std::vector<std::filesystem::path> sources; // the manifest and every file it names
    double milliseconds = 0;                    // how long the build and its check took
};

// Reads the manifest, builds the issue and checks it as `spptool check` would, all in memory;
// nothing is written. The reader's palette and interface colours, which the colour budget
// uses, are as they were afterwards.
PreviewBuild buildPreview(const std::filesystem::path& manifest, const BuildOptions& options);

// The files a build reads: the manifest and every source it names, as found. Those a manifest
// that cannot be read names are not known: then the manifest alone (and what was known before).
std::vector<std::filesystem::path> previewSources(const std::filesystem::path& manifest, const BuildOptions& options);

struct PreviewSession {
    std::filesystem::path manifest;
    BuildOptions options;
    platform::preview::WatchMode watchMode = platform::preview::WatchMode::Auto;
    platform::preview::FileWatch watch;
    std::vector<std::uint8_t> archive;  // the issue shown
    std::vector<std::uint8_t> music;
    std::vector<std::uint8_t> title;
    std::vector<std::filesystem::path> sources;
    std::uint64_t rebuilds = 0;         // builds after the first, good or not
    std::uint64_t failures = 0;
    // Tests: called once a main-loop pass, before the watch is looked at.
    std::function<void()> beforePoll;
};

extern PreviewSession previewSession;

// The reader on the manifest's issue, in this process, with the backend `platform::init` set
// up: the first build (its error and status 1 when it fails), then start-up and the main loop,
// which looks at the watch every pass. Returns the program's status.
int runReaderPreview(const std::filesystem::path& manifest, const BuildOptions& options,
                     platform::preview::WatchMode mode = platform::preview::WatchMode::Auto);

// The main loop's pass hook of the preview (runReaderPreview sets it).
void previewPass();

// spptool preview.
void addPreviewCommand(CLI::App& app);

}  // namespace kalmir::tools
