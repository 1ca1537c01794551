#include "storage/issue_archive.h"

#include <algorithm>
#include <cstring>

#include "runtime/host_files.h"

namespace kalmir {

bool canonicalMemberPath(std::string_view raw, std::string& path) {
    path.clear();
    if (raw.empty()) return false;
    std::string text(raw);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.front() == '/') return false;
    // A drive letter ("C:", "C:/x") names a place outside the archive as an absolute path does.
    if (text.size() >= 2 && text[1] == ':') return false;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('/', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." || !host::isSafeFileName(part)) return false;
        if (!path.empty()) path += '/';
        path += part;
    }
    return !path.empty();
}

IssueArchiveContents readIssueArchive(std::span<const std::uint8_t> bytes, std::uint64_t maxUnpackedBytes) {
    ArchiveSource source;
    source.size = bytes.size();
    source.readAt = [bytes](std::uint64_t offset, std::span<std::uint8_t> out) -> std::int64_t {
        if (offset >= bytes.size()) return 0;
        const std::size_t count = std::min<std::uint64_t>(out.size(), bytes.size() - offset);
        std::memcpy(out.data(), bytes.data() + offset, count);
        return static_cast<std::int64_t>(count);
    };
    return readIssueArchive(source, [](std::string_view) { return true; }, maxUnpackedBytes);
}

std::string issueArchiveProblemText(const IssueArchiveContents& contents) {
    const std::string name = host::printableName(contents.member);
    switch (contents.problem) {
        case IssueArchiveProblem::None: return "no problem";
        case IssueArchiveProblem::NotAnArchive: return "not an archive of a known kind";
        case IssueArchiveProblem::Damaged:
            return (contents.member.empty() ? "damaged archive" : "damaged archive at '" + name + "'") +
                   (contents.detail.empty() ? std::string() : " (" + host::printableName(contents.detail) + ")");
        case IssueArchiveProblem::UnsafeName: return "unsafe name '" + name + "' (outside the archive's folder)";
        case IssueArchiveProblem::Link: return "link entry '" + name + "' (links are not read)";
        case IssueArchiveProblem::Encrypted: return "encrypted entry '" + name + "' (passwords are not supported)";
        case IssueArchiveProblem::TooLarge:
            return "more than " + std::to_string(kMaxIssueArchiveBytes / (1024 * 1024)) +
                   " MB unpacked, at '" + name + "'";
        case IssueArchiveProblem::TooManyEntries:
            return "more than " + std::to_string(kMaxIssueArchiveEntries) + " entries";
    }
    return "unknown problem";
}

}  // namespace kalmir
