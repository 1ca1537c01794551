// spptool export ISSUE... -o DIR: issues as a static website.
#include "tools/spptool/export_command.h"
#include "tools/tool_files.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/export/export.h"

namespace kalmir::tools {
namespace {

struct Options {
    std::vector<std::string> issues;
    std::string output;
    std::string reader;
    std::string clock;
    std::optional<std::string> epub;
};

void exportCommand(const Options& o) {
    exporter::ExportOptions options;
    for (const std::string& issue : o.issues) options.issues.emplace_back(issue);
    if (o.output == "-") throw std::runtime_error("export: -o names a folder; a website cannot go to standard output");
    options.output = o.output;
    if (o.epub) {
        if (o.epub->empty()) {
            if (o.output.empty()) throw std::runtime_error("export: --epub without a file name puts each EPUB in its site: give -o DIR");
            options.epubInSites = true;
        } else {
            options.epubFile = *o.epub;
        }
    }
    if (!o.reader.empty()) options.reader = o.reader;
    if (!o.clock.empty()) {
        const auto clock = platform::headless::parseDateTime(o.clock);
        if (!clock) throw std::runtime_error("export: --clock: '" + o.clock + "' is not a valid \"YYYY-MM-DD HH:MM:SS\"");
        options.clock = *clock;
    }
    std::vector<std::string> messages;
    const int status = exporter::runExport(options, messages);
    // A failure is the last message: it ends the command as its one error line.
    const std::size_t warnings = status != 0 && !messages.empty() ? messages.size() - 1 : messages.size();
    for (std::size_t i = 0; i < warnings; ++i) printLine(stderr, "spptool: " + messages[i]);
    if (status != 0) throw std::runtime_error((messages.empty() ? std::string("export") : messages.back()) + " (nothing written)");
}

}  // namespace

void addExportCommand(CLI::App& app) {
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "export", "Issues (folders or archive files holding KALMIR#1.SPP) as a static website: texts, page pictures, music, pictures; "
                  "several issues make a shelf with a search page");
    cmd->add_option("ISSUE", o->issues, "the issues: folders or archive files (zip, 7z, tar, LHA...)")->required();
    cmd->add_option("-o,--output", o->output, "the site's folder (must be missing or empty)");
    cmd->add_option("--epub", o->epub, "FILE.epub: the issue as an EPUB 3 (then -o may be left out); without FILE "
                                       "(--epub=, or last): each issue's EPUB inside its site")
        ->expected(0, 1)
        ->default_str("");
    cmd->add_option("--reader", o->reader, "the web reader's build (make web: build/web) for read.html");
    cmd->add_option("--clock", o->clock, "the time the clock line of the page pictures shows, \"YYYY-MM-DD HH:MM:SS\" "
                                         "(default 1996-06-01 12:00:00)");
    cmd->callback([o] { exportCommand(*o); });
}

}  // namespace kalmir::tools
