// The browser build has no libarchive: the page unpacks a zipped issue itself (kalmir-zip.js)
// and hands the reader a folder, so an archive never reaches the reader here.
#include "storage/issue_archive.h"

namespace kalmir {

IssueArchiveContents readIssueArchive(const ArchiveSource&, const KeepMember&, std::uint64_t) {
    IssueArchiveContents contents;
    contents.problem = IssueArchiveProblem::NotAnArchive;
    return contents;
}

}  // namespace kalmir
