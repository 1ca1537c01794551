// The archive reader over libarchive (the native programs; the web build has its own). The
// archive is pulled through the source's positional reads, so a CD image of any size is read
// only where its directory and the kept members lie.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "storage/issue_archive.h"

namespace kalmir {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Frees the library's handle on every return path of readIssueArchive.
struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The reading position in the source, and the buffer libarchive is handed.
struct SourceCursor {
    const ArchiveSource* source = nullptr;
    std::uint64_t position = 0;
    std::array<std::uint8_t, kReadChunk> buffer{};
};

la_ssize_t readCallback(archive* a, void* data, const void** block) {
    auto& cursor = *static_cast<SourceCursor*>(data);
    *block = cursor.buffer.data();
    if (cursor.position >= cursor.source->size) return 0;
    const std::int64_t got = cursor.source->readAt(cursor.position, cursor.buffer);
    if (got < 0) {
        archive_set_error(a, -1, "read error");  // -1: no errno value of its own
        return -1;
    }
    cursor.position += static_cast<std::uint64_t>(got);
    return static_cast<la_ssize_t>(got);
}

la_int64_t seekCallback(archive*, void* data, la_int64_t offset, int whence) {
    auto& cursor = *static_cast<SourceCursor*>(data);
    const auto size = static_cast<la_int64_t>(cursor.source->size);
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(cursor.position);
    else if (whence == SEEK_END) base = size;
    const la_int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    cursor.position = static_cast<std::uint64_t>(std::min(target, size));
    return static_cast<la_int64_t>(cursor.position);
}

la_int64_t skipCallback(archive* a, void* data, la_int64_t request) {
    auto& cursor = *static_cast<SourceCursor*>(data);
    const la_int64_t before = static_cast<la_int64_t>(cursor.position);
    const la_int64_t after = seekCallback(a, data, request, SEEK_CUR);
    return after < 0 ? 0 : after - before;
}

std::string libraryMessage(archive* a) {
    const char* text = archive_error_string(a);
    std::string message = text ? std::string(text) : std::string("unreadable data");
    // The library ends some messages with a newline; a one-line report has none.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) message.pop_back();
    return message;
}

// Starts from fresh contents, so members already read are dropped with the refusal.
IssueArchiveContents refused(IssueArchiveProblem problem, std::string member = {}, std::string detail = {}) {
    IssueArchiveContents contents;
    contents.problem = problem;
    contents.member = std::move(member);
    contents.detail = std::move(detail);
    return contents;
}

// The checks every entry passes before anything of it is used: its name made canonical into
// `path`, no link, no encryption. None when the entry may be taken.
IssueArchiveContents checkEntry(archive_entry* entry, std::string& path) {
    const char* rawName = archive_entry_pathname(entry);
    if (!rawName) rawName = archive_entry_pathname_utf8(entry);
    if (!rawName) return refused(IssueArchiveProblem::Damaged, {}, "an entry without a name");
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
    return {};
}

// Unpacks the current entry's data into `member`, counting it in `kept` against `limit`.
IssueArchiveContents readEntryData(archive* a, archive_entry* entry, IssueArchiveMember& member, std::uint64_t& kept,
                                   std::uint64_t limit) {
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
        const auto announced = static_cast<std::uint64_t>(archive_entry_size(entry));
        if (announced > limit - kept) return refused(IssueArchiveProblem::TooLarge, member.path);
        member.bytes.reserve(static_cast<std::size_t>(announced));
    }
    std::array<std::uint8_t, kReadChunk> chunk;
    for (;;) {
        const la_ssize_t got = archive_read_data(a, chunk.data(), chunk.size());
        if (got == 0) break;
        if (got < 0) {
            if (archive_entry_is_encrypted(entry)) return refused(IssueArchiveProblem::Encrypted, member.path);
            return refused(IssueArchiveProblem::Damaged, member.path, libraryMessage(a));
        }
        if (static_cast<std::uint64_t>(got) > limit - kept) return refused(IssueArchiveProblem::TooLarge, member.path);
        kept += static_cast<std::uint64_t>(got);
        member.bytes.insert(member.bytes.end(), chunk.data(), chunk.data() + got);
    }
    // A sparse member's last hole has no data block to read: its zeros are added here.
    if (archive_entry_sparse_count(entry) > 0 && archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > member.bytes.size()) {
        const std::uint64_t holes = static_cast<std::uint64_t>(archive_entry_size(entry)) - member.bytes.size();
        if (holes > limit - kept) return refused(IssueArchiveProblem::TooLarge, member.path);
        kept += holes;
        member.bytes.resize(static_cast<std::size_t>(archive_entry_size(entry)), 0);
    }
    member.kept = true;
    return {};
}

// zipWithoutEndRecord over the source: its first bytes and its last 64 KB and some.
bool zipWithoutEndRecord(const ArchiveSource& source) {
    std::array<std::uint8_t, kZipSignatureBytes> head{};
    if (source.size < head.size() || source.readAt(0, head) != static_cast<std::int64_t>(head.size())) return false;
    if (!looksLikeZip(head)) return false;
    const std::uint64_t tailBytes = std::min<std::uint64_t>(source.size, kZipEndRecordSearchBytes);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailBytes));
    std::size_t got = 0;
    while (got < tail.size()) {
        const std::int64_t n = source.readAt(source.size - tailBytes + got, std::span(tail).subspan(got));
        if (n <= 0) return false;  // a read error: the library reports it
        got += static_cast<std::size_t>(n);
    }
    return zipTailWithoutEndRecord(tail, source.size);
}

}  // namespace

IssueArchiveContents readIssueArchive(const ArchiveSource& source, const KeepMember& keep, std::uint64_t maxKeptBytes) {
    if (source.size == 0 || !source.readAt) return refused(IssueArchiveProblem::NotAnArchive);
    // The library would read a zip without its end record from its local headers; the page's
    // reader cannot, and neither does this one.
    if (zipWithoutEndRecord(source)) return refused(IssueArchiveProblem::NoEndRecord);
    // The cursor outlives the library's reader, which may read through it until it is freed.
    auto cursor = std::make_unique<SourceCursor>();
    cursor->source = &source;
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader) return refused(IssueArchiveProblem::Damaged, {}, "out of memory");
    archive* a = reader.get();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    archive_read_set_callback_data(a, cursor.get());
    archive_read_set_read_callback(a, readCallback);
    archive_read_set_seek_callback(a, seekCallback);
    archive_read_set_skip_callback(a, skipCallback);
    if (archive_read_open1(a) != ARCHIVE_OK) {
        // The library says "Unrecognized archive format" when no reader bids on the bytes.
        const std::string message = libraryMessage(a);
        if (message.starts_with("Unrecognized archive format")) {
            return refused(IssueArchiveProblem::NotAnArchive);
        }
        return refused(IssueArchiveProblem::Damaged, {}, message);
    }

    IssueArchiveContents contents;
    MemberNames names;
    std::uint64_t kept = 0;
    std::size_t entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(a, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return refused(IssueArchiveProblem::Damaged, {}, libraryMessage(a));
        if (++entries > kMaxIssueArchiveEntries) return refused(IssueArchiveProblem::TooManyEntries);

        // The archive's own top folder ("." in a CD image): nothing to check or keep.
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            const char* name = archive_entry_pathname(entry);
            if (name && *name && std::string_view(name).find_first_not_of("./") == std::string_view::npos) continue;
        }
        IssueArchiveMember member;
        if (IssueArchiveContents problem = checkEntry(entry, member.path); problem.problem != IssueArchiveProblem::None) {
            return problem;
        }
        if (archive_entry_filetype(entry) != AE_IFREG) continue;  // folders, devices, FIFOs: no file of the issue
        if (const std::string* earlier = claimMemberPath(names, member.path)) {
            return refused(IssueArchiveProblem::Ambiguous, member.path, *earlier);
        }
        if (keep && keep(member.path)) {
            if (IssueArchiveContents problem = readEntryData(a, entry, member, kept, maxKeptBytes);
                problem.problem != IssueArchiveProblem::None) {
                return problem;
            }
        }
        contents.members.push_back(std::move(member));
    }
    return contents;
}

}  // namespace kalmir
