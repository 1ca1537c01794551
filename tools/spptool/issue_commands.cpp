// spptool build and spptool unpack: whole issues from their manifest, and back.
#include <cstdio>

#include "runtime/host_files.h"
#include "tools/export/issue_capture.h"
#include "tools/issue/issue_build.h"
#include "tools/issue/issue_check.h"
#include "tools/issue_error.h"
#include "tools/issue/manifest.h"
#include "tools/spptool/commands.h"

namespace kalmir::tools {

namespace {

struct BuildArguments {
    std::string manifest;
    std::string outDir;
    std::vector<std::string> search;
    bool quiet = false;
};

struct CheckArguments {
    std::string issue;
};

struct UnpackArguments {
    std::string file;
    std::string outDir;
};

void runBuild(const BuildArguments& a) {
    const Manifest manifest = readManifest(a.manifest);
    BuildOptions options;
    for (const auto& s : a.search) options.search.emplace_back(s);
    const BuiltIssue issue = buildIssue(manifest, options);
    for (const auto& w : issue.warnings) std::fprintf(stderr, "spptool: warning: %s\n", w.c_str());
    for (const auto& n : issue.notes) std::fprintf(stderr, "spptool: note: %s\n", n.c_str());
    writeIssue(issue, manifest, a.outDir);
    if (a.quiet) return;
    for (const auto& line : buildReport(issue)) std::printf("  %s\n", line.c_str());
    std::printf("colours: %s\n", issue.colours.summary().c_str());
    const std::filesystem::path dir(a.outDir);
    std::printf("wrote %s (%zu bytes, %zu members)", (dir / manifest.archiveName).string().c_str(), issue.archive.size(),
                issue.members.size());
    if (!issue.music.empty())
        std::printf(" and %s (%zu bytes)", (dir / manifest.musicName).string().c_str(), issue.music.size());
    std::printf("\n");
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

void runCheck(const CheckArguments& a) {
    const CheckReport report = checkFolderOrArchive(a.issue);
    for (const auto& line : report.lines()) std::printf("%s\n", line.c_str());
    if (report.colours) std::printf("colours: %s\n", report.colours->summary().c_str());
    if (report.readerFails()) throw IssueError(a.issue + ": the reader would stop on this issue");
    std::printf("%s: nothing the reader would stop on\n", a.issue.c_str());
}

void runUnpack(const UnpackArguments& a) {
    for (const auto& line : unpackFile(a.file, a.outDir)) {
        if (line.starts_with("note: ")) std::fprintf(stderr, "spptool: %s\n", line.c_str());
        else std::printf("  %s\n", line.c_str());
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
    b->callback([build] { runBuild(*build); });

    auto check = std::make_shared<CheckArguments>();
    CLI::App* c = app.add_subcommand(
        "check", "list what the reader would trip over in a built issue, one line each; status 1 when it would stop");
    c->add_option("issue", check->issue,
                  "the folder holding KALMIR#1.SPP and KALMIR#1.MUS, or an archive file (zip, tar, 7z, LHA, ...) of it")
        ->required();
    c->callback([check] { runCheck(*check); });

    auto unpack = std::make_shared<UnpackArguments>();
    CLI::App* u = app.add_subcommand(
        "unpack", "take an issue archive apart into a manifest and its sources, or one resource into its source");
    u->add_option("file", unpack->file, "an issue archive or one SPP resource")->required()->check(CLI::ExistingFile);
    u->add_option("-o,--output", unpack->outDir, "folder to write the sources into")->required();
    u->callback([unpack] { runUnpack(*unpack); });
}

}  // namespace kalmir::tools
