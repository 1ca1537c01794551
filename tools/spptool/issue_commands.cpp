// spptool build and spptool unpack: whole issues from their manifest, and back.
#include <cstdio>

#include "runtime/codepage.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "tools/export/issue_capture.h"
#include "tools/issue/issue_build.h"
#include "tools/issue/issue_check.h"
#include "tools/issue_error.h"
#include "tools/kinds/article_source.h"
#include "tools/issue/manifest.h"
#include "tools/kinds/kinds.h"
#include "tools/tool_files.h"
#include "tools/spptool/commands.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

namespace {

struct BuildArguments {
    std::string manifest;
    std::string outDir;
    std::vector<std::string> search;
    bool quiet = false;
    bool allowLowContrast = false;
};

struct CheckArguments {
    std::string issue;
    std::vector<std::string> search;
    bool allowLowContrast = false;
};

struct UnpackArguments {
    std::string file;
    std::string outDir;
    bool force = false;
};

BuildOptions buildOptionsOf(const std::vector<std::string>& search, bool allowLowContrast) {
    BuildOptions options;
    for (const auto& s : search) options.search.emplace_back(s);
    options.allowLowContrast = allowLowContrast;
    return options;
}

void runBuild(const BuildArguments& a) {
    const Manifest manifest = readManifest(a.manifest);
    const BuildOptions options = buildOptionsOf(a.search, a.allowLowContrast);
    const BuiltIssue issue = buildIssue(manifest, options);
    for (const auto& w : issue.warnings) printLine(stderr, "spptool: warning: " + w);
    for (const auto& n : issue.notes) printLine(stderr, "spptool: note: " + n);
    writeIssue(issue, manifest, a.outDir);
    if (a.quiet) return;
    for (const auto& line : buildReport(issue)) printLine("  " + line);
    printLine("colours: " + issue.colours.summary());
    const std::filesystem::path dir(a.outDir);
    std::string wrote = "wrote " + (dir / manifest.archiveName).string() + " (" + std::to_string(issue.archive.size()) +
                        " bytes, " + std::to_string(issue.members.size()) + " members)";
    if (!issue.music.empty())
        wrote += " and " + (dir / manifest.musicName).string() + " (" + std::to_string(issue.music.size()) + " bytes)";
    printLine(wrote);
}

// A folder is read as it is; anything else (an archive file, KALMIR#1.SPP itself) goes through
// the reader's own opener, which finds the one issue folder inside.
CheckReport checkFolderOrArchive(const std::string& issue) {
    std::error_code ec;
    if (std::filesystem::is_directory(issue, ec)) return checkIssue(folderFiles(issue));
    std::string error;
    if (!exporter::openIssue(issue, error)) throw IssueError(error);
    try {
        CheckReport report = checkIssue(openedIssueFiles());
        host::resetIssueFiles();
        return report;
    } catch (...) {
        host::resetIssueFiles();
        throw;
    }
}

bool isManifest(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::path(path).extension() == ".toml";
}

// Where in the sources a finding about `member` lies: the source line of the article's stored
// line when it is about one, else the member's line in the manifest.
std::string sourcePlace(const Manifest& m, const BuildOptions& options, const CheckFinding& f) {
    const std::string manifestFile = m.file.filename().string();
    if (f.member == kDefaultMusicName) return placeText(manifestFile, m.musicLine, "");
    std::optional<std::string> article;
    long line = 0;
    const auto same = [&](const std::string& cp852Name) { return cp852ToUtf8(upperName(cp852Name)) == f.member; };
    for (const auto& r : m.resources)
        if (same(r.member)) {
            line = r.line;
            if (r.kind == ResourceKind::Article && !r.sources.empty()) article = r.sources.front();
        }
    for (const auto& section : m.sections)
        for (const auto& item : section.items)
            if (same(item.member) && item.article && !article) {
                line = item.line;
                article = *item.article;
            }
    if (article && f.storedLine > 0) {
        try {
            const auto bytes = readSourceFile(resolveSource(m, *article, options.search), kMaxTextSourceBytes, "an article");
            const Article parsed = parseArticleSource(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), *article);
            const auto at = static_cast<std::size_t>(f.storedLine - 1);
            if (at < parsed.sourceLines.size()) return placeText(*article, parsed.sourceLines[at], "");
        } catch (const std::exception&) {
            // The build read it a moment ago; the manifest's line serves.
        }
    }
    return placeText(manifestFile, line, "");
}

// The issue a manifest builds, checked in memory: every finding at its source file:line.
bool checkManifest(const CheckArguments& a) {
    const Manifest manifest = readManifest(a.issue);
    const BuildOptions options = buildOptionsOf(a.search, a.allowLowContrast);
    const BuiltIssue issue = buildIssue(manifest, options);
    const CheckReport report = checkIssue(
        [&](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
            if (name == kDefaultArchiveName) return issue.archive;
            if (name == kDefaultMusicName && !issue.music.empty()) return issue.music;
            return std::nullopt;
        },
        CheckOptions{a.allowLowContrast});
    bool stops = false;
    for (const CheckFinding& f : report.findings) {
        // An issue without a module is silent; that is the manifest's choice.
        if (f.member == kDefaultMusicName && issue.music.empty()) continue;
        std::string reason = f.reason;
        if (const std::size_t has = reason.find(" has "); reason.starts_with("stored line ") && has != std::string::npos)
            reason = "this line (" + reason.substr(0, has) + ")" + reason.substr(has);
        printLine(sourcePlace(manifest, options, f) + f.member + ": " + (f.fatal || f.refused ? "" : "warning: ") + reason);
        stops = stops || f.fatal || f.refused;
    }
    if (report.colours) printLine("colours: " + report.colours->summary());
    return !stops;
}

void runCheck(const CheckArguments& a) {
    if (isManifest(a.issue)) {
        if (!checkManifest(a)) throw IssueError(a.issue + ": the issue it builds would stop the reader or cannot be read");
        printLine(a.issue + ": nothing the reader would stop on");
        return;
    }
    const CheckReport report = checkFolderOrArchive(a.issue);
    if (std::any_of(report.findings.begin(), report.findings.end(), [](const CheckFinding& f) { return f.reason.starts_with("stored line "); }))
        printLine("(line numbers are the articles' stored lines; spptool check MANIFEST gives the sources' lines)");
    for (const auto& line : report.lines()) printLine(line);
    if (report.colours) printLine("colours: " + report.colours->summary());
    if (report.readerFails()) throw IssueError(a.issue + ": the reader would stop on this issue");
    if (report.refused()) throw IssueError(a.issue + ": its captions cannot be read (--allow-low-contrast takes it)");
    printLine(a.issue + ": nothing the reader would stop on");
}

void runUnpack(const UnpackArguments& a) {
    for (const auto& line : unpackFile(a.file, a.outDir, a.force)) {
        if (line.starts_with("note: ")) printLine(stderr, "spptool: " + line);
        else printLine("  " + line);
    }
}

}  // namespace

void addIssueCommands(CLI::App& app) {
    auto build = std::make_shared<BuildArguments>();
    CLI::App* b = app.add_subcommand("build", "build an issue (KALMIR#1.SPP and KALMIR#1.MUS) from its manifest");
    b->add_option("manifest", build->manifest, "the issue manifest (TOML)")->required()->check(CLI::ExistingFile);
    b->add_option("-o,--output", build->outDir, "folder to write the issue into")->required();
    b->add_option("-I,--search", build->search, "further folder in which relative sources are looked for");
    b->add_flag("-q,--quiet", build->quiet, "print nothing but warnings and errors");
    b->add_flag("--allow-low-contrast", build->allowLowContrast, "build captions below 1.5:1 against the texture (a warning, not an error)");
    b->callback([build] { runBuild(*build); });

    auto check = std::make_shared<CheckArguments>();
    CLI::App* c = app.add_subcommand(
        "check", "list what the reader would trip over in an issue, one line each; status 1 when it would stop");
    c->add_option("issue", check->issue,
                  "a manifest (issue.toml: the issue it builds, in memory, found at the sources' lines), the folder holding "
                  "KALMIR#1.SPP and KALMIR#1.MUS, or an archive file (zip, tar, 7z, LHA, ...) of it")
        ->required();
    c->add_option("-I,--search", check->search, "further folder in which a manifest's relative sources are looked for");
    c->add_flag("--allow-low-contrast", check->allowLowContrast, "captions below 1.5:1 against the texture are a warning");
    c->callback([check] { runCheck(*check); });

    auto unpack = std::make_shared<UnpackArguments>();
    CLI::App* u = app.add_subcommand(
        "unpack", "take an issue archive apart into a manifest and its sources, or one resource into its source");
    u->add_option("file", unpack->file, "an issue archive or one SPP resource")->required()->check(CLI::ExistingFile);
    u->add_option("-o,--output", unpack->outDir, "folder to write the sources into")->required();
    u->add_flag("-f,--force", unpack->force,
                "write into a folder that holds files: the files unpack writes replace theirs, the others stay");
    u->callback([unpack] { runUnpack(*unpack); });
}

}  // namespace kalmir::tools
