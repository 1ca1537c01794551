#pragma once
// Archive files that hold an issue (zip, 7z, tar plain or compressed, LHA/LZH, ISO 9660 CD
// images and whatever else libarchive reads), streamed entry by entry from a source that reads
// at any offset: nothing is unpacked to disk, and only the members asked for are unpacked into
// memory. The members come back as plain records; a member that could lead anywhere outside
// the archive (a name with "..", an absolute name, a link) or that cannot be read whole
// (encrypted, truncated, over the size limit), two files whose names differ only in case, and a
// zip without its end record refuse the whole archive (storage/archive_names.h), so a hostile
// archive yields nothing.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/archive_names.h"

namespace kalmir {

// The most bytes kept in memory for one issue: the members unpacked from the archive, counted
// together (a zip bomb stops here). The archive file itself may be of any size.
inline constexpr std::uint64_t kMaxIssueArchiveBytes = 64ull * 1024 * 1024;
// The most entries of any kind an archive may list (a cover CD holds hundreds of issues).
inline constexpr std::size_t kMaxIssueArchiveEntries = 200'000;

enum class IssueArchiveProblem {
    None,
    NotAnArchive,    // no reader of the library recognises the bytes
    Damaged,         // truncated or corrupt: the library's message in `detail`
    UnsafeName,      // an absolute name, a ".." part, or a part that is no file name (`nameProblem`)
    Ambiguous,       // two regular files whose names differ only in ASCII case
    NoEndRecord,     // a zip without its end of central directory record
    Link,            // a symbolic or hard link entry
    Encrypted,       // an entry that needs a password
    TooLarge,        // more than the limit unpacked
    TooManyEntries,  // more than kMaxIssueArchiveEntries entries
};

struct IssueArchiveMember {
    std::string path;                 // parts joined by '/', no leading "./", never empty
    bool kept = false;                // its bytes were asked for and read
    std::vector<std::uint8_t> bytes;  // empty unless kept
};

struct IssueArchiveContents {
    IssueArchiveProblem problem = IssueArchiveProblem::None;
    std::string member;               // the entry concerned, when one is
    std::string detail;               // the library's message, for Damaged; the other name, for Ambiguous
    MemberNameProblem nameProblem = MemberNameProblem::None;  // for UnsafeName
    std::vector<IssueArchiveMember> members;  // the regular files, in archive order (empty on a problem)
};

// Where an archive's bytes come from: `size` bytes, read at any offset. `readAt` returns how
// many bytes it put at the start of `out` (0 only at the end), or −1 on a read error.
struct ArchiveSource {
    std::uint64_t size = 0;
    std::function<std::int64_t(std::uint64_t offset, std::span<std::uint8_t> out)> readAt;
};

// Whether a regular member (by its canonical path) is to be unpacked; the others are passed
// over without reading their data where the format allows.
using KeepMember = std::function<bool(std::string_view path)>;

// Lists every regular file of the archive in `source`, entry by entry, and unpacks those that
// `keep` asks for; folders and device entries are passed over. `maxKeptBytes` caps the kept
// members' bytes together.
IssueArchiveContents readIssueArchive(const ArchiveSource& source, const KeepMember& keep,
                                      std::uint64_t maxKeptBytes = kMaxIssueArchiveBytes);

// The same over bytes in memory, keeping every member.
IssueArchiveContents readIssueArchive(std::span<const std::uint8_t> bytes,
                            std::uint64_t maxUnpackedBytes = kMaxIssueArchiveBytes);

// The problem in a few words, with the member's name when there is one ("unsafe name
// '../x'"), for a one-line message.
std::string issueArchiveProblemText(const IssueArchiveContents& contents);

}  // namespace kalmir
