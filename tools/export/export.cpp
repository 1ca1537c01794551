#include "tools/export/export.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>

#include "app/startup.h"
#include "music/background_music.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "storage/issue_archive.h"
#include "tools/export/names.h"
#include "tools/export/site.h"
#include "tools/issue/issue_check.h"
#include "tools/sha256.h"

namespace kalmir::exporter {
namespace {

namespace fs = std::filesystem;

// The source file's checksum is taken in pieces of this size.
constexpr std::size_t kSourcePieceBytes = 1 << 20;
// The largest file of the web reader's build that is copied (the program is a few MB).
constexpr std::uint64_t kMaxReaderFileBytes = 256u * 1024u * 1024u;

// A type of its own lets runExport turn failed writes into a message while other exceptions pass
// through. It is thrown because the site writers call the write function without looking at a
// result.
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

// The name an issue was given by: its last part ("issue.zip", "numer1").
std::string givenName(const fs::path& issue) {
    fs::path p = issue;
    if (p.filename().empty()) p = p.parent_path();
    std::string name = p.filename().string();
    return name.empty() || name == "." ? fs::absolute(p).lexically_normal().filename().string() : name;
}

// Where the issue came from, once it is open: the kind and the checksum of the file given (for
// a path into an archive, of the archive file).
IssueSource sourceOf(const fs::path& issue) {
    IssueSource source;
    source.name = givenName(issue);
    std::error_code ec;
    fs::path file;
    if (host::issueFiles.inMemory) {
        source.kind = "archive";
        file = host::issueFiles.archiveFile;
        source.name = file.filename().string();
        source.folder = host::issueFiles.archiveFolder;
    } else if (fs::is_regular_file(issue, ec)) {
        source.kind = "file";
        file = issue;
    } else {
        source.kind = "folder";
        return source;
    }
    // Read piece by piece: a CD image of a collection is far larger than what is kept of it.
    host::ReadHandle handle;
    if (host::openHostFile(file, handle) != host::HostError::None) return source;
    tools::Sha256 sum;
    std::vector<std::uint8_t> piece(kSourcePieceBytes);
    std::uint64_t at = 0;
    host::HostError error = host::HostError::None;
    for (std::int64_t n; (n = host::readAt(handle, at, piece, error)) > 0; at += static_cast<std::uint64_t>(n)) {
        tools::sha256Update(sum, std::span<const std::uint8_t>(piece).first(static_cast<std::size_t>(n)));
    }
    const bool whole = error == host::HostError::None && at == handle.size;
    host::closeHandle(handle);
    if (whole) source.sha256 = tools::sha256Finish(sum);
    return source;
}

// The issue's identity: the checksums of its two files (an issue without music has none).
std::string identityOf() {
    std::vector<std::uint8_t> archive, module;
    host::readWholeIssueFile(kIssueArchive, kMaxIssueArchiveBytes, archive);
    const bool hasModule = host::readWholeIssueFile(kBackgroundModule, kMaxIssueArchiveBytes, module) == host::HostError::None;
    return tools::sha256Hex(archive) + (hasModule ? " " + tools::sha256Hex(module) : std::string());
}

// What spptool check says of the issue open now, one line a finding.
std::vector<std::string> checkLines() {
    std::vector<std::string> lines;
    try {
        for (const tools::CheckFinding& f : tools::checkIssue(tools::openedIssueFiles()).findings) lines.push_back(f.member + ": " + f.reason);
    } catch (const std::runtime_error& e) {
        lines.push_back(std::string("check: ") + e.what());
    }
    return lines;
}

// The EPUB's name inside an issue's site.
std::string issueEpubName(std::uint16_t issueNumber) { return "kalmir-" + zeroPadded(issueNumber, 3) + ".epub"; }

std::string isoTime(const platform::headless::DateTime& t) {
    return zeroPadded(t.year, 4) + "-" + zeroPadded(t.month, 2) + "-" + zeroPadded(t.day, 2) + "T" + zeroPadded(t.hour, 2) +
           ":" + zeroPadded(t.minute, 2) + ":" + zeroPadded(t.second, 2) + "Z";
}

}  // namespace

int runExport(const ExportOptions& options, std::vector<std::string>& messages) {
    if (options.issues.empty()) {
        messages.push_back("export: no issue given");
        return 1;
    }
    if (options.output.empty() && !options.epubFile) {
        messages.push_back("export: nothing to write: give -o DIR or --epub FILE");
        return 1;
    }
    // A collection (an archive or folder of several issues) gives each of its issues.
    std::vector<fs::path> issues;
    for (const fs::path& given : options.issues) {
        for (fs::path& one : issuesIn(given)) issues.push_back(std::move(one));
    }
    if (options.epubFile && issues.size() > 1) {
        messages.push_back("export: --epub FILE takes one issue; with a shelf, --epub alone puts each issue's EPUB in its folder");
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
    const bool writeSite = !options.output.empty();
    const bool epub = options.epubFile || options.epubInSites;

    host::StagedFolder staged;
    if (writeSite) {
        if (const host::HostError e = host::beginStagedFolder(options.output, staged); e != host::HostError::None) {
            const std::string shown = host::printableName(options.output.string());
            messages.push_back(e == host::HostError::NotEmpty ? "export: " + shown + " is not empty; a site goes into a new or empty folder"
                               : e == host::HostError::Exists ? "export: " + shown + " is not a folder"
                                                              : "export: " + shown + ": " + host::errorText(e));
            return 1;
        }
    }
    const auto abandon = [&] {
        if (writeSite) host::abandonStagedFolder(staged);
    };
    const bool shelf = issues.size() > 1;
    std::vector<ShelfEntry> shelfEntries;
    std::map<std::string, std::size_t> entryOfIdentity;
    NameClaims folders;
    std::string prefix;
    std::map<std::string, std::vector<std::uint8_t>> pictures;   // for the EPUB
    std::vector<std::uint8_t> epubBytes;
    const SiteWriter write = [&](std::string_view name, std::span<const std::uint8_t> bytes) {
        if (epub && (name.starts_with("pages/") || name.starts_with("pictures/"))) {
            pictures[std::string(name)].assign(bytes.begin(), bytes.end());
        }
        if (!writeSite) return;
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
            pictures.clear();
            const auto refuse = [&] {
                if (error.rfind(issuePath.string(), 0) != 0) error = issuePath.string() + ": " + error;
                messages.push_back("export: " + error);
                host::resetIssueFiles();
                abandon();
                return 1;
            };
            if (!openIssue(issuePath, error)) return refuse();
            const IssueSource source = sourceOf(issuePath);
            // A copy of an issue already on the shelf is only named beside it.
            const std::string identity = identityOf();
            if (const auto seen = entryOfIdentity.find(identity); seen != entryOfIdentity.end()) {
                shelfEntries[seen->second].sources.push_back(source.label());
                host::resetIssueFiles();
                continue;
            }
            // The issue's folder in a shelf is named by its number, known once the reader has
            // started, before the first page.
            const auto placeIssue = [&] {
                if (shelf && entry.folder.empty()) {
                    entry.folder = folders.claim("issue-" + zeroPadded(capture.issueNumber, 3));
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
            if (!captureIssue(options.clock, pages, capture, error)) return refuse();
            for (std::string& line : checkLines()) {
                if (std::find(capture.warnings.begin(), capture.warnings.end(), line) == capture.warnings.end()) {
                    capture.warnings.push_back(std::move(line));
                }
            }
            host::resetIssueFiles();
            placeIssue();
            site.source = source;
            site.pagePictures = epub ? &pictures : nullptr;
            site.epub = epub ? &epubBytes : nullptr;
            site.epubFile = options.epubInSites ? issueEpubName(capture.issueNumber) : std::string();
            site.modified = isoTime(options.clock);
            entry.sources.push_back(source.label());
            entry.summary = writeIssueSite(capture, site, write);
            for (const std::string& w : entry.summary.warnings) {
                messages.push_back("export: " + issuePath.string() + ": warning: " + w);
            }
            entry.summary.warnings.clear();
            entryOfIdentity[identity] = shelfEntries.size();
            shelfEntries.push_back(std::move(entry));
        }
        prefix.clear();
        if (shelf) writeShelf(shelfEntries, write);
    } catch (const WriteFailed& e) {
        messages.push_back(std::string("export: ") + e.what());
        abandon();
        return 1;
    } catch (const std::runtime_error& e) {
        messages.push_back(std::string("export: ") + e.what());
        abandon();
        return 1;
    }
    if (writeSite) {
        if (const host::HostError e = host::commitStagedFolder(staged); e != host::HostError::None) {
            messages.push_back("export: " + options.output.string() + ": " + host::errorText(e));
            abandon();
            return 1;
        }
    }
    if (options.epubFile) {
        if (const host::HostError e = host::writeFileAtomically(*options.epubFile, epubBytes); e != host::HostError::None) {
            messages.push_back("export: " + host::printableName(options.epubFile->string()) + ": " + host::errorText(e));
            return 1;
        }
    }
    return 0;
}

}  // namespace kalmir::exporter
