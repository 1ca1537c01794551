#include "storage/issue_archive.h"

#include <algorithm>
#include <cstring>

#include "runtime/host_files.h"

namespace kalmir {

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
        case IssueArchiveProblem::UnsafeName:
            return "unsafe name '" + name + "' (" + std::string(memberNameProblemText(contents.nameProblem)) + ")";
        case IssueArchiveProblem::Ambiguous:
            return "ambiguous names '" + host::printableName(contents.detail) + "' and '" + name +
                   "' (they differ only in case)";
        case IssueArchiveProblem::NoEndRecord: return "damaged archive (a zip without its end record)";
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
