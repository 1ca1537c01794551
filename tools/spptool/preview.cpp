#include "tools/spptool/preview.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "app/entry.h"
#include "app/issue_location.h"
#include "app/issue_reload.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "graphics/palette.h"
#include "magazine/ui.h"
#include "platform/platform.h"
#include "platform/preview/http_server.h"
#include "platform/preview/program.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/host_files.h"
#include "tools/issue/issue_check.h"
#include "tools/issue_error.h"
#include "tools/issue/manifest.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

PreviewSession previewSession;

namespace {

namespace preview = platform::preview;

constexpr std::string_view kArchiveFile = "KALMIR#1.SPP";
constexpr std::string_view kModuleFile = "KALMIR#1.MUS";
constexpr std::string_view kTitleMember = "KALPIC.SPP";
constexpr const char* kSettingsName = "KALMIR#1-preview.CFG";
constexpr const char* kSdlPreviewProgram = "kalmir-preview";
constexpr int kWebWaitMs = 250;
constexpr int kDefaultWebPort = 8080;
constexpr int kMaxPort = 65535;

// The state the colour budget of a build changes in the running reader.
struct PaletteKeeper {
    Palette palette = screenPalette;
    std::array<std::uint8_t, kInterfaceColourCount> indices{};
    PaletteKeeper() {
        for (std::size_t i = 0; i < interfaceColours.size(); ++i) indices[i] = *interfaceColours[i].index;
    }
    ~PaletteKeeper() {
        screenPalette = palette;
        for (std::size_t i = 0; i < interfaceColours.size(); ++i) *interfaceColours[i].index = indices[i];
    }
    PaletteKeeper(const PaletteKeeper&) = delete;
    PaletteKeeper& operator=(const PaletteKeeper&) = delete;
};

void addSource(std::vector<std::filesystem::path>& out, const std::filesystem::path& p) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
}

void printWarnings(const PreviewBuild& b) {
    for (const auto& w : b.warnings) printLine(stderr, "spptool: warning: " + w);
}

// A build's message with the source's own place first: "issue.toml:98: CZYTNIK.SPP:
// reader.txt:37:13: text" reads "reader.txt:37:13: text (CZYTNIK.SPP, issue.toml:98)".
std::string sourceFirst(const std::string& message) {
    static const std::regex nested(R"(^([^ :]+:[0-9]+): ([^ :]+): ([^ :]+:[0-9]+(?::[0-9]+)?): (.*)$)");
    std::smatch m;
    if (!std::regex_match(message, m, nested)) return message;
    return m[3].str() + ": " + m[4].str() + " (" + m[2].str() + ", " + m[1].str() + ")";
}

}  // namespace

std::vector<std::filesystem::path> previewSources(const std::filesystem::path& manifestPath, const BuildOptions& options) {
    std::vector<std::filesystem::path> out = {manifestPath};
    try {
        const Manifest m = readManifest(manifestPath);
        for (const auto& r : m.resources)
            for (const auto& s : r.sources) addSource(out, resolveSource(m, s, options.search));
        for (const auto& section : m.sections)
            for (const auto& item : section.items)
                if (item.article) addSource(out, resolveSource(m, *item.article, options.search));
        if (m.music) addSource(out, resolveSource(m, *m.music, options.search));
    } catch (const std::exception&) {
        // The manifest is watched; its sources are known again once it reads.
    }
    return out;
}

PreviewBuild buildPreview(const std::filesystem::path& manifestPath, const BuildOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    PreviewBuild b;
    b.sources = previewSources(manifestPath, options);
    const PaletteKeeper keep;
    try {
        const Manifest m = readManifest(manifestPath);
        BuiltIssue issue = buildIssue(m, options);
        b.warnings = issue.warnings;
        // What the reader would stop on, checked as spptool check does, before the reader
        // takes the issue in.
        const CheckReport report = checkIssue([&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
            if (name == kArchiveFile) return issue.archive;
            if (name == kModuleFile && !issue.music.empty()) return issue.music;
            return std::nullopt;
        });
        for (const CheckFinding& f : report.findings) {
            if (f.member == kModuleFile && issue.music.empty()) continue;  // no module: silence
            if (f.fatal) throw IssueError(f.member + ": " + f.reason);
        }
        b.archive = std::move(issue.archive);
        b.music = std::move(issue.music);
        for (const BuiltMember& member : issue.members)
            if (member.member.name == kTitleMember) b.title = member.member.data;
        b.ok = true;
    } catch (const ProgramHalt& halt) {
        // A reader routine of the check ended the program: the reader itself goes on.
        b.error = cp852ToUtf8(exitCodeText(halt.code));
        if (!exitState.currentFileName.empty()) b.error += " (" + cp852ToUtf8(exitState.currentFileName) + ")";
        exitState.exitCode = kExitOrderly;
        exitState.currentFileName.clear();
        host::closeLeftHandles();
    } catch (const std::exception& e) {
        b.error = sourceFirst(e.what());
    }
    b.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return b;
}

namespace {

void putIssueFiles(const PreviewSession& s) {
    host::IssueFiles& files = host::issueFiles;
    files.inMemory = true;
    files.folder.clear();
    files.memory.clear();
    files.memory.push_back({std::string(kArchiveFile), s.archive, true});
    if (!s.music.empty()) files.memory.push_back({std::string(kModuleFile), s.music, true});
    files.settingsPath = settingsFolder() / kSettingsName;
}

// A new watch only when the files to watch changed: the old one keeps what was saved while the
// build ran, so that save is built next.
void watchAgain(PreviewSession& s, const std::vector<std::filesystem::path>& sources) {
    if (sources == s.sources && (preview::watchUsesInotify(s.watch) || !s.watch.files.empty())) return;
    s.sources = sources;
    preview::startWatch(s.watch, s.sources, s.watchMode);
}

// The reader's own start-up on the issue already in the issue files, then the main loop.
void previewEntry() {
    initServices();
    startup();
    mainLoop();
}

}  // namespace

void previewPass() {
    PreviewSession& s = previewSession;
    if (s.beforePoll) s.beforePoll();
    if (!preview::filesChanged(s.watch, 0)) {
        keepBuildErrorShown();
        return;
    }
    ++s.rebuilds;
    const auto seen = std::chrono::steady_clock::now();
    const PreviewBuild b = buildPreview(s.manifest, s.options);
    watchAgain(s, b.sources);
    printWarnings(b);
    if (!b.ok) {
        ++s.failures;
        printLine(stderr, "spptool: " + b.error);
        showBuildError(b.error);
        return;
    }
    const IssueChange change{b.music != s.music, b.title != s.title};
    s.archive = b.archive;
    s.music = b.music;
    s.title = b.title;
    putIssueFiles(s);
    reloadIssueInPlace(change);
    const double shown = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - seen).count();
    std::fprintf(stderr, "spptool: rebuilt in %.0f ms, on screen %.0f ms after the change was seen\n", b.milliseconds, shown);
}

int runReaderPreview(const std::filesystem::path& manifest, const BuildOptions& options, preview::WatchMode mode) {
    PreviewSession& s = previewSession;
    s.manifest = manifest;
    s.options = options;
    s.watchMode = mode;
    s.rebuilds = s.failures = 0;
    const PreviewBuild b = buildPreview(manifest, options);
    printWarnings(b);
    if (!b.ok) {
        printLine(stderr, "spptool: " + b.error);
        return 1;
    }
    s.archive = b.archive;
    s.music = b.music;
    s.title = b.title;
    s.sources.clear();
    watchAgain(s, b.sources);
    putIssueFiles(s);
    clearBuildError();
    mainLoopHooks.afterPass = previewPass;
    const int status = runProgram(previewEntry);
    mainLoopHooks.afterPass = nullptr;
    preview::stopWatch(s.watch);
    host::resetIssueFiles();
    return status;
}

namespace {

struct PreviewArguments {
    std::string manifest;
    std::vector<std::string> search;
    std::string web;               // the port as given; empty: 8080; 0: one the system picks
    bool webGiven = false;
    std::string listen = preview::kLoopbackAddress;
    std::string webRoot;
    bool headless = false;
    bool poll = false;
    std::vector<std::string> backend;  // after --: the window's (or headless) options
};

BuildOptions optionsOf(const PreviewArguments& a) {
    BuildOptions o;
    for (const auto& s : a.search) o.search.emplace_back(s);
    return o;
}

std::filesystem::path findWebRoot(const PreviewArguments& a) {
    if (!a.webRoot.empty()) return a.webRoot;
    const std::filesystem::path bin = preview::programFolder();
    for (const auto& candidate : {bin / ".." / "web", bin / ".." / "share" / "kalmir" / "web"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate / "index.html", ec)) return candidate.lexically_normal();
    }
    return bin / ".." / "web";
}

[[noreturn]] void runWeb(const PreviewArguments& a) {
    const BuildOptions options = optionsOf(a);
    const preview::WatchMode mode = a.poll ? preview::WatchMode::Polling : preview::WatchMode::Auto;
    PreviewBuild b = buildPreview(a.manifest, options);
    printWarnings(b);
    if (!b.ok) throw IssueError(b.error);
    preview::PreviewServer server;
    std::string error;
    int port = kDefaultWebPort;
    if (!a.web.empty()) {
        const char* end = a.web.data() + a.web.size();
        const auto [at, ec] = std::from_chars(a.web.data(), end, port);
        if (ec != std::errc{} || at != end || port < 0 || port > kMaxPort)
            throw IssueError("--web: '" + a.web + "' is not a port (0 to 65535; 0 lets the system pick one)");
    }
    if (!preview::startServer(server, a.listen, port, findWebRoot(a), error)) throw IssueError(error);
    preview::publishIssue(server, b.archive, b.music, b.title, "");
    std::printf("spptool: previewing %s at http://%s:%d/ (Ctrl+C ends it)\n", a.manifest.c_str(), a.listen.c_str(), server.port);
    std::fflush(stdout);
    preview::FileWatch watch;
    preview::startWatch(watch, b.sources, mode);
    for (;;) {
        if (!preview::filesChanged(watch, kWebWaitMs)) continue;
        const std::vector<std::filesystem::path> watched = b.sources;
        b = buildPreview(a.manifest, options);
        if (b.sources != watched) preview::startWatch(watch, b.sources, mode);
        printWarnings(b);
        if (b.ok) {
            std::fprintf(stderr, "spptool: rebuilt in %.0f ms\n", b.milliseconds);
            preview::publishIssue(server, b.archive, b.music, b.title, "");
        } else {
            printLine(stderr, "spptool: " + b.error);
            preview::publishIssue(server, {}, {}, {}, b.error);
        }
    }
}

[[noreturn]] void runHeadless(const PreviewArguments& a) {
    std::vector<std::string> owned = {"spptool preview"};
    owned.insert(owned.end(), a.backend.begin(), a.backend.end());
    std::vector<char*> argv;
    for (std::string& s : owned) argv.push_back(s.data());
    argv.push_back(nullptr);
    switch (platform::init(static_cast<int>(owned.size()), argv.data())) {
        case platform::InitResult::Done: std::exit(kStatusOrderly);
        case platform::InitResult::Wrong: std::exit(kStatusWrongUsage);
        case platform::InitResult::Run: break;
    }
    const int status = runReaderPreview(a.manifest, optionsOf(a), a.poll ? preview::WatchMode::Polling : preview::WatchMode::Auto);
    platform::shutdown();
    std::fflush(stdout);
    std::exit(status);
}

// The window is the SDL reader's: kalmir-preview, beside spptool or on the PATH.
[[noreturn]] void runWindow(const PreviewArguments& a) {
    std::vector<std::string> args = {a.manifest};
    for (const auto& s : a.search) args.insert(args.end(), {"-I", s});
    if (a.poll) args.push_back("--poll");
    args.push_back("--");
    args.insert(args.end(), a.backend.begin(), a.backend.end());
    const std::filesystem::path beside = preview::programFolder() / kSdlPreviewProgram;
    std::error_code ec;
    const std::string program = std::filesystem::is_regular_file(beside, ec) ? beside.string() : kSdlPreviewProgram;
    const std::string reason = preview::execProgram(program, args);
    throw IssueError(program + ": cannot be started (" + reason +
                     "); it comes with the SDL build, or use --headless or --web");
}

}  // namespace

void addPreviewCommand(CLI::App& app) {
    auto a = std::make_shared<PreviewArguments>();
    CLI::App* p = app.add_subcommand(
        "preview", "build an issue in memory and show it in the reader, building it again and reloading it in place on every save");
    p->add_option("manifest", a->manifest, "the issue manifest (TOML)")->required()->check(CLI::ExistingFile);
    p->add_option("backend", a->backend, "after --: options of the reader's window (or of the headless backend)");
    p->add_option("-I,--search", a->search, "further folder in which relative sources are looked for");
    p->add_option("--web", a->web, "serve the web reader and the issue on http://127.0.0.1:PORT/ (8080 unless given; 0: any free port)")
        ->expected(0, 1);
    p->add_option("--listen", a->listen, "the address --web listens on (127.0.0.1 unless given; 0.0.0.0 offers it to the network)");
    p->add_option("--web-root", a->webRoot, "the folder of the web reader (make web builds it; found beside spptool unless given)");
    p->add_flag("--headless", a->headless, "run the reader on the headless backend in this process (options after --)");
    p->add_flag("--poll", a->poll, "compare the files' times instead of asking the system (inotify) to tell of changes");
    p->callback([a, p] {
        a->webGiven = p->count("--web") > 0;
        if (!a->webGiven && p->count("--listen") > 0) throw IssueError("--listen needs --web");
        if (a->webGiven) runWeb(*a);
        if (a->headless) runHeadless(*a);
        runWindow(*a);
    });
}

}  // namespace kalmir::tools
