#pragma once
// Archive files that hold an issue (zip, 7z, tar plain or compressed, LHA/LZH and whatever else
// libarchive reads), read from bytes in memory: nothing is unpacked to disk. The members come
// back as plain records; a member that could lead anywhere outside the archive (a name with
// "..", an absolute name, a link) or that cannot be read whole (encrypted, truncated, over the
// size limit) refuses the whole archive, so a hostile archive yields nothing.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "storage/archive_names.h"

namespace kalmir {

// The most bytes read into memory for one issue: the archive file itself, and again the
// members unpacked from it, counted together (a zip bomb stops here).
inline constexpr std::uint64_t kMaxIssueArchiveBytes = 64ull * 1024 * 1024;
// The most entries of any kind an archive may list.
inline constexpr std::size_t kMaxIssueArchiveEntries = 20'000;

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
    std::vector<std::uint8_t> bytes;
};

struct IssueArchiveContents {
    IssueArchiveProblem problem = IssueArchiveProblem::None;
    std::string member;               // the entry concerned, when one is
    std::string detail;               // the library's message, for Damaged; the other name, for Ambiguous
    MemberNameProblem nameProblem = MemberNameProblem::None;  // for UnsafeName
    std::vector<IssueArchiveMember> members;  // the regular files, in archive order (empty on a problem)
};

// Reads every regular file of the archive in `bytes`; folders and device entries are passed
// over. `maxUnpackedBytes` caps the members' bytes together.
IssueArchiveContents readIssueArchive(std::span<const std::uint8_t> bytes,
                            std::uint64_t maxUnpackedBytes = kMaxIssueArchiveBytes);

// The problem in a few words, with the member's name when there is one ("unsafe name
// '../x'"), for a one-line message.
std::string issueArchiveProblemText(const IssueArchiveContents& contents);

}  // namespace kalmir
