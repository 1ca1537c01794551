#include "app/issue_location.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>

#include "app/startup.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "runtime/host_files.h"
#include "runtime/text.h"
#include "storage/issue_archive.h"
#include "storage/virtual_file.h"

namespace kalmir {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxListedIssues = 5;

bool isIssueArchiveName(std::string_view name) { return upperName(name) == kIssueArchive; }

// A UTF-8 host text as the console line of a FatalError (code page 852): characters the code
// page lacks become '?'.
std::string consoleLine(std::string_view utf8) {
    std::string out;
    std::size_t at = 0;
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

// 0 when a host file can be opened for reading (a regular file), else the errno value.
int readableFile(const fs::path& path) {
    host::ReadHandle handle;
    const int error = host::openHostFile(path, handle);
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

std::string listedIssues(const std::vector<std::string>& folders) {
    std::string text;
    for (std::size_t i = 0; i < folders.size() && i < kMaxListedIssues; ++i) {
        if (i > 0) text += ", ";
        text += folders[i].empty() ? std::string("./") : folders[i] + "/";
    }
    if (folders.size() > kMaxListedIssues) text += ", ...";
    return text;
}

[[noreturn]] void refuseSeveral(std::string_view argument, const std::vector<std::string>& folders, bool onDisk) {
    refuse(argument, std::to_string(folders.size()) + " issues inside (" + listedIssues(folders) +
                         (onDisk ? "); only one can be opened, name its folder" : "); only one can be opened"));
}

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
        if (host::listHostFolder(relative.empty() ? top : top / relative, entries) != 0) continue;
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

// The issue folder on disk; settings beside it when it can be written.
void useFolder(const fs::path& folder) {
    host::resetIssueFiles();
    host::issueFiles.folder = folder;
    if (host::issueFolderWritable()) return;
    // Read-only media: the settings are kept per issue content in the configuration folder.
    std::vector<std::uint8_t> content;
    const std::string name = host::caseFoldedIssueName(kIssueArchive);
    if (host::readWholeFile(host::issuePath(name), kMaxIssueArchiveBytes, content) != 0) content.clear();
    host::issueFiles.settingsPath = settingsFolder() / settingsNameFor(content);
}

void openFolder(std::string_view argument, const fs::path& top) {
    const std::vector<std::string> folders = issueFoldersBelow(top);
    if (folders.empty()) haltNaming((top / kIssueArchive).string(), kExitFileNotFound);
    if (folders.size() > 1) refuseSeveral(argument, folders, true);
    useFolder(folders.front().empty() ? top : top / folders.front());
}

void openArchiveFile(std::string_view argument, std::vector<std::uint8_t> bytes) {
    IssueArchiveContents contents = readIssueArchive(bytes, kMaxIssueArchiveBytes);
    if (contents.problem != IssueArchiveProblem::None) refuse(argument, "cannot be read: " + issueArchiveProblemText(contents));
    std::vector<std::string> paths;
    paths.reserve(contents.members.size());
    for (const IssueArchiveMember& m : contents.members) paths.push_back(m.path);
    const std::vector<std::string> folders = issueFoldersAmong(paths);
    if (folders.empty()) haltNaming(std::string(argument) + ":" + kIssueArchive, kExitFileNotFound);
    if (folders.size() > 1) refuseSeveral(argument, folders, false);

    host::resetIssueFiles();
    host::issueFiles.inMemory = true;
    const std::string& folder = folders.front();
    host::issueFiles.archiveFolder = folder;
    for (IssueArchiveMember& m : contents.members) {
        const std::size_t slash = m.path.rfind('/');
        const std::string_view parent = slash == std::string::npos ? std::string_view() : std::string_view(m.path).substr(0, slash);
        if (parent != folder) continue;
        host::MemoryFile file;
        file.name = slash == std::string::npos ? m.path : m.path.substr(slash + 1);
        file.bytes = std::move(m.bytes);
        file.readOnly = true;
        host::issueFiles.memory.push_back(std::move(file));
    }
    host::issueFiles.settingsPath = settingsFolder() / settingsNameFor(bytes);
}

}  // namespace

std::vector<std::string> issueFoldersAmong(std::span<const std::string> paths) {
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        const std::size_t slash = path.rfind('/');
        const std::string_view base = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        if (!isIssueArchiveName(base)) continue;
        std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

std::string settingsNameFor(std::span<const std::uint8_t> content) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint8_t byte : content) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    }
    char text[40];
    std::snprintf(text, sizeof text, "KALMIR#1-%016llx.CFG", static_cast<unsigned long long>(hash));
    return text;
}

fs::path settingsFolder() { return host::configHome() / "kalmir"; }

void openIssue(std::string_view argument) {
    host::resetIssueFiles();
    if (argument.empty()) return;
    const fs::path path{std::string(argument)};
    // The issue archive itself named: its folder is the issue.
    if (isIssueArchiveName(path.filename().string())) {
        if (const int error = readableFile(path); error != 0) haltNaming(std::string(argument), openErrorCode(error));
        useFolder(path.has_parent_path() ? path.parent_path() : fs::path("."));
        return;
    }
    std::vector<std::uint8_t> bytes;
    const int error = host::readWholeFile(path, kMaxIssueArchiveBytes, bytes);
    if (error == EISDIR) {
        openFolder(argument, path);
        return;
    }
    if (error == EFBIG) {
        refuse(argument, "larger than " + std::to_string(kMaxIssueArchiveBytes / (1024 * 1024)) +
                             " MB, the most an issue archive may be");
    }
    if (error != 0) haltNaming(std::string(argument), openErrorCode(error));
    openArchiveFile(argument, std::move(bytes));
}

}  // namespace kalmir
