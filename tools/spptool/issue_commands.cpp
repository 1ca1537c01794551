// spptool build and spptool unpack: whole issues from their manifest, and back.
#include <cstdio>

#include "runtime/host_files.h"
#include "tools/export/issue_capture.h"
#include "tools/issue/issue_build.h"
#include "tools/issue/issue_check.h"
#include "tools/issue_error.h"
#include "tools/issue/manifest.h"
#include "tools/spptool/commands.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

namespace {

// CLI11 writes into these fields while it parses and the callback reads them afterwards, so an
// initial value here is what an option left off the command line means.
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
    bool force = false;
};

void runBuild(const BuildArguments& a) {
    const Manifest manifest = readManifest(a.manifest);
    BuildOptions options;
    for (const auto& s : a.search) options.search.emplace_back(s);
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
    // The error_code overload returns false instead of throwing, so a path that does not exist
    // falls through to openIssue, whose message then becomes the IssueError.
    if (std::filesystem::is_directory(issue, ec)) return checkIssue(folderFiles(issue));
    std::string error;
    if (!exporter::openIssue(issue, error)) throw IssueError(error);
    // openIssue leaves the issue open in state shared with the host file layer, so it has to be
    // reset on both ways out, after checkIssue has finished with the files.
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
    for (const auto& line : report.lines()) printLine(line);
    if (report.colours) printLine("colours: " + report.colours->summary());
    if (report.readerFails()) throw IssueError(a.issue + ": the reader would stop on this issue");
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
    u->add_flag("-f,--force", unpack->force,
                "write into a folder that holds files: the files unpack writes replace theirs, the others stay");
    u->callback([unpack] { runUnpack(*unpack); });
}

}  // namespace kalmir::tools
