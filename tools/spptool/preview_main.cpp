// kalmir-preview: the reader's window on an issue that a manifest builds, built again and
// reloaded in place on every save (what spptool preview starts).
//   kalmir-preview MANIFEST [-I DIR]... [--poll] [-- WINDOW OPTIONS]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "platform/platform.h"
#include "runtime/exit.h"
#include "runtime/version.h"
#include "tools/spptool/preview.h"

int main(int argc, char** argv) {
    CLI::App app{"kalmir-preview: the reader on a manifest's issue, rebuilt and reloaded on every save (spptool preview starts it)"};
    app.set_version_flag("--version", "kalmir-preview " + std::string(kalmir::kVersion));
    std::string manifest;
    std::vector<std::string> search, backend;
    bool poll = false;
    app.add_option("manifest", manifest, "the issue manifest (TOML)")->required()->check(CLI::ExistingFile);
    app.add_option("backend", backend, "after --: options of the reader's window");
    app.add_option("-I,--search", search, "further folder in which relative sources are looked for");
    app.add_flag("--poll", poll, "compare the files' times instead of asking the system to tell of changes");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version are answered; any other usage error is one line and status 2.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "kalmir-preview: %s (see kalmir-preview --help)\n", e.what());
        return kalmir::kStatusWrongUsage;
    }
    std::vector<std::string> owned = {"kalmir-preview"};
    owned.insert(owned.end(), backend.begin(), backend.end());
    std::vector<char*> args;
    for (std::string& s : owned) args.push_back(s.data());
    args.push_back(nullptr);
    switch (kalmir::platform::init(static_cast<int>(owned.size()), args.data())) {
        case kalmir::platform::InitResult::Done: return kalmir::kStatusOrderly;
        case kalmir::platform::InitResult::Wrong: return kalmir::kStatusWrongUsage;
        case kalmir::platform::InitResult::Run: break;
    }
    kalmir::tools::BuildOptions options;
    for (const auto& s : search) options.search.emplace_back(s);
    int status = 1;
    try {
        status = kalmir::tools::runReaderPreview(
            manifest, options, poll ? kalmir::platform::preview::WatchMode::Polling : kalmir::platform::preview::WatchMode::Auto);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kalmir-preview: %s\n", e.what());
    }
    kalmir::platform::shutdown();
    return status;
}
