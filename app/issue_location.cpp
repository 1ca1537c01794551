#include "app/issue_location.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "app/startup.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "storage/issue_archive.h"
#include "storage/virtual_file.h"

namespace kalmir {

namespace {

namespace fs = std::filesystem;

bool isIssueArchiveName(std::string_view name) { return upperName(name) == kIssueArchive; }

// A UTF-8 host text as the console line of a FatalError (code page 852): characters the code
// page lacks become '?'.
std::string consoleLine(std::string_view utf8) {
    std::string out;
    std::size_t at = 0;
    // decodeUtf8 moves `at` past a character it decodes; an undecodable byte gives one '?' and a
    // step of one, so the loop still gets to the end.
    while (at < utf8.size()) {
        const std::optional<char32_t> c = decodeUtf8(utf8, at);
        if (!c) {
            out += '?';
            ++at;
            continue;
        }
        const std::optional<std::uint8_t> byte = unicodeToCp852(*c);
        out += byte ? static_cast<char>(*byte) : '?';
    }
    return out;
}

// Whether a host file can be opened for reading (a regular file).
host::HostError readableFile(const fs::path& path) {
    host::ReadHandle handle;
    const host::HostError error = host::openHostFile(path, handle);
    host::closeHandle(handle);
    return error;
}

[[noreturn]] void refuse(std::string_view argument, const std::string& why) {
    FatalError(consoleLine(host::printableName(argument) + ": " + why));
}

// The exit report of a file that cannot be found or opened, naming it.
[[noreturn]] void haltNaming(const std::string& utf8Name, std::int16_t code) {
    exitState.currentFileName = consoleLine(host::printableName(utf8Name, 255));
    haltProgram(code);
}

// The parts of a path inside an archive, empty and "." parts dropped.
std::vector<std::string> pathParts(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        at = end + 1;
    }
    return parts;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "/") + p;
    return text;
}

// True when `folder` (a member folder) is `inner` or lies below it, ASCII case ignored.
bool withinFolder(std::string_view folder, std::string_view inner) {
    if (inner.empty()) return true;
    const std::string f = upperName(folder), i = upperName(inner);
    return f == i || (f.size() > i.size() && f.starts_with(i) && f[i.size()] == '/');
}

// `text` as one word of a shell command line: quoted when it holds anything but plain characters.
std::string shellWord(std::string_view text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("#%+,-./:=@_").find(c) != std::string_view::npos;
    });
    if (plain && text.front() != '#') return std::string(text);
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Where the argument points: a folder on disk, or a folder inside an archive file, and the
// issue folders found there (relative to the folder on disk; full member folders in an archive).
struct Located {
    bool inArchive = false;
    fs::path place;               // the folder, or the archive file
    std::string archiveArgument;  // the argument's part that names the archive file
    std::vector<std::string> folders;
};

// The folders below `top` (paths relative to it) that hold the issue archive, breadth first,
// links not followed.
std::vector<std::string> issueFoldersBelow(const fs::path& top) {
    std::vector<std::string> found;
    std::deque<std::pair<std::string, int>> pending{{std::string(), 0}};
    std::size_t visited = 0;
    std::vector<host::FolderEntry> entries;
    while (!pending.empty() && visited < kMaxIssueSearchFolders) {
        const auto [relative, depth] = pending.front();
        pending.pop_front();
        ++visited;
        if (host::listHostFolder(relative.empty() ? top : top / relative, entries) != host::HostError::None) continue;
        bool holds = false;
        for (const host::FolderEntry& e : entries) {
            if (e.kind == host::FolderEntry::Kind::File && isIssueArchiveName(e.name)) holds = true;
            if (e.kind == host::FolderEntry::Kind::Folder && depth < kMaxIssueSearchDepth && !e.name.starts_with('.')) {
                pending.emplace_back(relative.empty() ? e.name : relative + "/" + e.name, depth + 1);
            }
        }
        if (holds) found.push_back(relative);
    }
    return found;
}

// The archive file as a source read at any offset through the open handle.
ArchiveSource sourceOf(const host::ReadHandle& handle) {
    ArchiveSource source;
    source.size = handle.size;
    source.readAt = [&handle](std::uint64_t offset, std::span<std::uint8_t> out) -> std::int64_t {
        host::HostError error = host::HostError::None;
        return host::readAt(handle, offset, out, error);
    };
    return source;
}

// Reads the archive at `archiveFile`, keeping the members `keep` asks for; ends the program on
// a problem. `inner` is the folder named inside it (for the report when it is no archive).
IssueArchiveContents readArchiveFile(std::string_view argument, const fs::path& archiveFile, const std::string& inner,
                                     const KeepMember& keep) {
    host::ReadHandle handle;
    if (const host::HostError error = host::openHostFile(archiveFile, handle); error != host::HostError::None) {
        haltNaming(std::string(argument), host::openExitCode(error));
    }
    IssueArchiveContents contents = readIssueArchive(sourceOf(handle), keep, kMaxIssueArchiveBytes);
    host::closeHandle(handle);
    // A folder named past a file that is no archive: the path does not lead anywhere.
    if (contents.problem == IssueArchiveProblem::NotAnArchive && !inner.empty()) {
        haltNaming(std::string(argument), kExitPathNotFound);
    }
    if (contents.problem != IssueArchiveProblem::None) {
        refuse(argument, "cannot be read: " + issueArchiveProblemText(contents));
    }
    return contents;
}

Located locateInArchive(std::string_view argument, const fs::path& archiveFile, std::string_view archiveArgument,
                        const std::string& inner) {
    Located found;
    found.inArchive = true;
    found.place = archiveFile;
    found.archiveArgument = std::string(archiveArgument);
    const IssueArchiveContents listing = readArchiveFile(argument, archiveFile, inner, nullptr);
    std::vector<std::string> paths;
    bool innerExists = inner.empty();
    for (const IssueArchiveMember& m : listing.members) {
        const std::size_t slash = m.path.rfind('/');
        if (slash != std::string::npos && withinFolder(std::string_view(m.path).substr(0, slash), inner)) {
            innerExists = true;
            paths.push_back(m.path);
        } else if (inner.empty()) {
            paths.push_back(m.path);
        }
    }
    if (!innerExists) haltNaming(std::string(argument), kExitPathNotFound);
    found.folders = issueFoldersAmong(paths);
    if (found.folders.empty()) haltNaming(std::string(argument) + ":" + kIssueArchive, kExitFileNotFound);
    return found;
}

// Resolves the argument component by component: a folder, an archive file, or an archive
// file followed by a folder inside it. Ends the program when it leads nowhere. Empty
// `folders` with a folder `place`: the issue archive itself was named.
Located locate(std::string_view argument) {
    const fs::path path{std::string(argument)};
    const host::HostError error = readableFile(path);
    if (error == host::HostError::None) {
        if (isIssueArchiveName(path.filename().string())) {
            Located named;
            named.place = path.has_parent_path() ? path.parent_path() : fs::path(".");
            return named;
        }
        return locateInArchive(argument, path, argument, "");
    }
    if (error == host::HostError::IsFolder) {
        Located folder;
        folder.place = path;
        folder.folders = issueFoldersBelow(path);
        if (folder.folders.empty()) haltNaming((path / kIssueArchive).string(), kExitFileNotFound);
        return folder;
    }
    if (error == host::HostError::PathNotFound) {
        // A file part way along: an archive, and the rest a folder inside it.
        const std::vector<std::string> parts = pathParts(std::string(argument));
        for (fs::path prefix = path.parent_path(); !prefix.empty() && prefix != prefix.parent_path();
             prefix = prefix.parent_path()) {
            const host::HostError prefixError = readableFile(prefix);
            if (prefixError == host::HostError::PathNotFound) continue;
            if (prefixError != host::HostError::None) break;
            const std::vector<std::string> prefixParts = pathParts(prefix.string());
            const std::vector<std::string> rest(parts.begin() + static_cast<std::ptrdiff_t>(prefixParts.size()), parts.end());
            std::string innerPath = joined(rest);
            // KALMIR#1.SPP named inside the archive: its folder.
            if (!rest.empty() && isIssueArchiveName(rest.back())) {
                innerPath = joined(std::vector<std::string>(rest.begin(), rest.end() - 1));
            }
            return locateInArchive(argument, prefix, prefix.string(), innerPath);
        }
    }
    haltNaming(std::string(argument), host::openExitCode(error));
}

// The argument that opens issue folder `folder` of what was located.
std::string argumentOf(const Located& found, std::string_view argument, const std::string& folder) {
    std::string base(found.inArchive ? found.archiveArgument : std::string(argument));
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return folder.empty() ? base : base + "/" + folder;
}

// The one issue folder to open among several: the one the user picks, or none (the program
// ends with the list of arguments that open each).
std::size_t chooseAmong(std::string_view argument, const Located& found) {
    if (found.folders.size() == 1) return 0;
    std::vector<std::string> choices;
    for (const std::string& f : found.folders) choices.push_back(argumentOf(found, argument, f));
    const int chosen = platform::chooseIssue(choices);
    if (chosen >= 0 && static_cast<std::size_t>(chosen) < choices.size()) return static_cast<std::size_t>(chosen);
    std::string list;
    for (std::size_t i = 0; i < choices.size() && i < kMaxListedIssues; ++i) list += " " + shellWord(choices[i]);
    if (choices.size() > kMaxListedIssues) list += " (and " + std::to_string(choices.size() - kMaxListedIssues) + " more)";
    refuse(argument, std::to_string(choices.size()) + " issues inside; open one of them:" + list);
}

// The issue folder on disk; settings beside it when it can be written.
void useFolder(const fs::path& folder) {
    host::resetIssueFiles();
    host::issueFiles.folder = folder;
    if (host::issueFolderWritable()) return;
    // Read-only media: the settings are kept per issue in the configuration folder.
    std::vector<std::uint8_t> content;
    const std::string name = host::caseFoldedIssueName(kIssueArchive);
    if (host::readWholeFile(host::issuePath(name), kMaxIssueArchiveBytes, content) != host::HostError::None) content.clear();
    host::issueFiles.settingsPath = settingsFolder() / settingsNameFor(content);
}

// The folder `folder` of the archive into memory: only its own files are unpacked.
void useArchiveFolder(std::string_view argument, const fs::path& archiveFile, const std::string& folder) {
    const auto parentOf = [](std::string_view path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    };
    IssueArchiveContents contents = readArchiveFile(argument, archiveFile, folder,
                                                    [&](std::string_view path) { return parentOf(path) == folder; });
    host::resetIssueFiles();
    host::issueFiles.inMemory = true;
    host::issueFiles.archiveFile = archiveFile;
    host::issueFiles.archiveFolder = folder;
    std::vector<std::uint8_t> issueArchive;
    for (IssueArchiveMember& m : contents.members) {
        if (!m.kept) continue;
        host::MemoryFile file;
        const std::string_view parent = parentOf(m.path);
        file.name = parent.empty() ? m.path : m.path.substr(parent.size() + 1);
        file.bytes = std::move(m.bytes);
        file.readOnly = true;
        if (isIssueArchiveName(file.name) && issueArchive.empty()) issueArchive = file.bytes;
        host::issueFiles.memory.push_back(std::move(file));
    }
    host::issueFiles.settingsPath = settingsFolder() / settingsNameFor(issueArchive);
}

}  // namespace

std::vector<std::string> issueFoldersAmong(std::span<const std::string> paths) {
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        const std::size_t slash = path.rfind('/');
        const std::string_view base = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        if (!isIssueArchiveName(base)) continue;
        std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        // Only the file name ignores case: folders "A" and "a" count as two, while two spellings
        // of the archive inside "a" give it once.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

std::string settingsNameFor(std::span<const std::uint8_t> content) {
    // XOR before multiply is what makes it FNV-1a, and the product wraps modulo 2^64 as the hash
    // requires. Empty content skips the loop and leaves the starting value. Changing either
    // constant would orphan settings already saved under the old names.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint8_t byte : content) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    }
    char text[40];
    std::snprintf(text, sizeof text, "KALMIR#1-%016llx.CFG", static_cast<unsigned long long>(hash));
    return text;
}

fs::path settingsFolder() { return host::configFolder(); }

std::vector<std::string> issueArgumentsIn(std::string_view argument) {
    host::resetIssueFiles();
    if (argument.empty()) return {};
    const Located found = locate(argument);
    if (found.folders.empty()) return {std::string(argument)};
    std::vector<std::string> arguments;
    for (const std::string& f : found.folders) arguments.push_back(argumentOf(found, argument, f));
    return arguments;
}

void openIssue(std::string_view argument) {
    host::resetIssueFiles();
    // No argument: the current folder, with its settings kept as for a folder given by name
    // (the original failed with "Brak dostępu do pliku." on a read-only one).
    if (argument.empty()) return useFolder({});
    const Located found = locate(argument);
    if (found.folders.empty()) return useFolder(found.place);
    const std::string& folder = found.folders[chooseAmong(argument, found)];
    if (found.inArchive) return useArchiveFolder(argument, found.place, folder);
    useFolder(folder.empty() ? found.place : found.place / folder);
}

}  // namespace kalmir
