// The archive reader over libarchive (the native programs; the web build has its own).
#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include "storage/issue_archive.h"

namespace kalmir {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string libraryMessage(archive* a) {
    const char* text = archive_error_string(a);
    std::string message = text ? std::string(text) : std::string("unreadable data");
    // The library ends some messages with a newline; a one-line report has none.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) message.pop_back();
    return message;
}

IssueArchiveContents refused(IssueArchiveProblem problem, std::string member = {}, std::string detail = {}) {
    IssueArchiveContents contents;
    contents.problem = problem;
    contents.member = std::move(member);
    contents.detail = std::move(detail);
    return contents;
}

}  // namespace

IssueArchiveContents readIssueArchive(std::span<const std::uint8_t> bytes, std::uint64_t maxUnpackedBytes) {
    if (bytes.empty()) return refused(IssueArchiveProblem::NotAnArchive);
    // The library would read such a zip from its local headers; the page's reader cannot.
    if (zipWithoutEndRecord(bytes)) return refused(IssueArchiveProblem::NoEndRecord);
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader) return refused(IssueArchiveProblem::Damaged, {}, "out of memory");
    archive* a = reader.get();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        // The library says "Unrecognized archive format" when no reader bids on the bytes.
        const std::string message = libraryMessage(a);
        if (message.starts_with("Unrecognized archive format")) {
            return refused(IssueArchiveProblem::NotAnArchive);
        }
        return refused(IssueArchiveProblem::Damaged, {}, message);
    }

    IssueArchiveContents contents;
    MemberNames names;
    std::uint64_t unpacked = 0;
    std::size_t entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return refused(IssueArchiveProblem::Damaged, {}, libraryMessage(a));
        if (++entries > kMaxIssueArchiveEntries) return refused(IssueArchiveProblem::TooManyEntries);

        const char* rawName = archive_entry_pathname(entry);
        if (!rawName) rawName = archive_entry_pathname_utf8(entry);
        if (!rawName) return refused(IssueArchiveProblem::Damaged, {}, "an entry without a name");
        std::string path;
        if (const MemberNameProblem problem = memberPathProblem(rawName, path); problem != MemberNameProblem::None) {
            IssueArchiveContents unsafe = refused(IssueArchiveProblem::UnsafeName, rawName);
            unsafe.nameProblem = problem;
            return unsafe;
        }
        if (archive_entry_is_encrypted(entry)) return refused(IssueArchiveProblem::Encrypted, path);
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK || archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) {
            return refused(IssueArchiveProblem::Link, path);
        }
        if (type != AE_IFREG) continue;  // folders, devices, FIFOs: no file of the issue
        if (const std::string* earlier = claimMemberPath(names, path)) {
            return refused(IssueArchiveProblem::Ambiguous, path, *earlier);
        }

        IssueArchiveMember member;
        member.path = std::move(path);
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            const auto announced = static_cast<std::uint64_t>(archive_entry_size(entry));
            if (announced > maxUnpackedBytes - unpacked) return refused(IssueArchiveProblem::TooLarge, member.path);
            member.bytes.reserve(static_cast<std::size_t>(announced));
        }
        std::uint8_t chunk[kReadChunk];
        for (;;) {
            const la_ssize_t got = archive_read_data(a, chunk, sizeof chunk);
            if (got == 0) break;
            if (got < 0) {
                if (archive_entry_is_encrypted(entry)) return refused(IssueArchiveProblem::Encrypted, member.path);
                return refused(IssueArchiveProblem::Damaged, member.path, libraryMessage(a));
            }
            if (static_cast<std::uint64_t>(got) > maxUnpackedBytes - unpacked) {
                return refused(IssueArchiveProblem::TooLarge, member.path);
            }
            unpacked += static_cast<std::uint64_t>(got);
            member.bytes.insert(member.bytes.end(), chunk, chunk + got);
        }
        // A sparse member's last hole has no data block to read: its zeros are added here.
        if (archive_entry_sparse_count(entry) > 0 && archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(entry)) > member.bytes.size()) {
            const std::uint64_t holes = static_cast<std::uint64_t>(archive_entry_size(entry)) - member.bytes.size();
            if (holes > maxUnpackedBytes - unpacked) return refused(IssueArchiveProblem::TooLarge, member.path);
            unpacked += holes;
            member.bytes.resize(static_cast<std::size_t>(archive_entry_size(entry)), 0);
        }
        contents.members.push_back(std::move(member));
    }
    return contents;
}

}  // namespace kalmir
