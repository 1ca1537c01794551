#include "tools/export/export.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>

#include "runtime/host_files.h"
#include "runtime/text.h"
#include "tools/export/site.h"

namespace kalmir::exporter {
namespace {

namespace fs = std::filesystem;

// The largest file of the web reader's build that is copied (the program is a few MB).
constexpr std::uint64_t kMaxReaderFileBytes = 256u * 1024u * 1024u;

struct WriteFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The files at the top of the web build, its own demo issue (issue/) left out.
bool readReaderBuild(const fs::path& dir, std::vector<ReaderFile>& files, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / "index.html", ec)) {
        error = dir.string() + ": not a web build of the reader (no index.html; see make web)";
        return false;
    }
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!host::isSafeFileName(name) || name.front() == '.') continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;   // issue/ and any other folder
        names.push_back(name);
    }
    if (ec) {
        error = dir.string() + ": " + ec.message();
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        ReaderFile f{name, {}};
        if (const host::HostError e = host::readWholeFile(dir / name, kMaxReaderFileBytes, f.bytes); e != host::HostError::None) {
            error = (dir / name).string() + ": " + host::errorText(e);
            return false;
        }
        files.push_back(std::move(f));
    }
    return true;
}

std::string shelfFolder(std::uint16_t issueNumber, std::set<std::string>& taken) {
    const std::string base = "issue-" + zeroPadded(issueNumber, 3);
    std::string name = base;
    for (int n = 2; taken.count(name); ++n) name = base + "-" + std::to_string(n);
    taken.insert(name);
    return name;
}

}  // namespace

int runExport(const ExportOptions& options, std::vector<std::string>& messages) {
    if (options.issues.empty()) {
        messages.push_back("export: no issue given");
        return 1;
    }
    std::vector<ReaderFile> reader;
    SiteOptions site;
    if (options.reader) {
        std::string error;
        if (!readReaderBuild(*options.reader, reader, error)) {
            messages.push_back("export: --reader " + error);
            return 1;
        }
        site.reader = &reader;
    }

    host::StagedFolder staged;
    if (const host::HostError e = host::beginStagedFolder(options.output, staged); e != host::HostError::None) {
        const std::string shown = host::printableName(options.output.string());
        messages.push_back(e == host::HostError::NotEmpty ? "export: " + shown + " is not empty; a site goes into a new or empty folder"
                           : e == host::HostError::Exists ? "export: " + shown + " is not a folder"
                                                          : "export: " + shown + ": " + host::errorText(e));
        return 1;
    }
    // A collection (an archive or folder of several issues) gives each of its issues.
    std::vector<fs::path> issues;
    for (const fs::path& given : options.issues) {
        for (fs::path& one : issuesIn(given)) issues.push_back(std::move(one));
    }
    const bool shelf = issues.size() > 1;
    std::vector<ShelfEntry> shelfEntries;
    std::set<std::string> folders;
    std::string prefix;
    const SiteWriter write = [&](std::string_view name, std::span<const std::uint8_t> bytes) {
        const std::string relative = prefix + std::string(name);
        if (const host::HostError e = host::writeStagedFile(staged, relative, bytes); e != host::HostError::None) {
            throw WriteFailed(options.output.string() + "/" + relative + ": " + host::errorText(e));
        }
    };
    try {
        for (const fs::path& issuePath : issues) {
            std::string error;
            IssueCapture capture;
            ShelfEntry entry;
            prefix.clear();
            // The issue's folder in a shelf is named by its number, known once the reader has
            // started, before the first page.
            const auto placeIssue = [&] {
                if (shelf && entry.folder.empty()) {
                    entry.folder = shelfFolder(capture.issueNumber, folders);
                    prefix = entry.folder + "/";
                }
            };
            // Page pictures are written as the reader draws them.
            const PageSink pages = [&](const std::string& name, std::size_t page, const Screen& screen, std::string& sinkError) {
                placeIssue();
                try {
                    write("pages/" + name + "-" + std::to_string(page) + ".png", screenPng(screen));
                } catch (const std::exception& e) {
                    sinkError = e.what();
                    return false;
                }
                return true;
            };
            if (!openIssue(issuePath, error) || !captureIssue(options.clock, pages, capture, error)) {
                if (error.rfind(issuePath.string(), 0) != 0) error = issuePath.string() + ": " + error;
                messages.push_back("export: " + error);
                host::resetIssueFiles();
                host::abandonStagedFolder(staged);
                return 1;
            }
            host::resetIssueFiles();
            placeIssue();
            entry.summary = writeIssueSite(capture, site, write);
            for (const std::string& w : entry.summary.warnings) {
                messages.push_back("export: " + issuePath.string() + ": warning: " + w);
            }
            entry.summary.warnings.clear();
            if (shelf) shelfEntries.push_back(std::move(entry));
        }
        prefix.clear();
        if (shelf) writeShelf(shelfEntries, write);
    } catch (const WriteFailed& e) {
        messages.push_back(std::string("export: ") + e.what());
        host::abandonStagedFolder(staged);
        return 1;
    }
    if (const host::HostError e = host::commitStagedFolder(staged); e != host::HostError::None) {
        messages.push_back("export: " + options.output.string() + ": " + host::errorText(e));
        host::abandonStagedFolder(staged);
        return 1;
    }
    return 0;
}

}  // namespace kalmir::exporter
