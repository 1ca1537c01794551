// Member names of issue archives made canonical or refused, and the unpacking cap.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

#include "storage/issue_archive.h"

namespace kalmir {
namespace {

// Feeds each raw name to canonicalMemberPath and compares the verdict first. The output path is
// compared only for accepted names, so the test fixes nothing about what it holds after a refusal.
TEST(IssueArchiveTest, MemberNamesAreMadeCanonicalOrRefused) {
    struct Case {
        std::string raw;
        bool ok;
        std::string path;
    };
    // Either slash separates segments, and letter case is kept. Empty and "." segments drop out,
    // so "MAG//./X" gives "MAG/X", while "./" has nothing left and is refused. A ".." is refused
    // wherever it stands instead of being resolved.
    const Case cases[] = {
        {"KALMIR#1.SPP", true, "KALMIR#1.SPP"},
        {"./MAG/NR1/kalmir#1.spp", true, "MAG/NR1/kalmir#1.spp"},
        {"MAG\\NR1\\KALMIR#1.SPP", true, "MAG/NR1/KALMIR#1.SPP"},
        {"MAG//./X", true, "MAG/X"},
        {"MAG/", true, "MAG"},
        {"../KALMIR#1.SPP", false, ""},
        {"MAG/../../x", false, ""},
        {"MAG\\..\\x", false, ""},
        {"/etc/passwd", false, ""},
        {"\\x", false, ""},
        {"C:x", false, ""},
        {"C:\\DOS\\x", false, ""},
        {"a/\x01/b", false, ""},
        {"a/.../b", false, ""},
        {"", false, ""},
        {"./", false, ""},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(canonicalMemberPath(c.raw, path), c.ok) << c.raw;
        if (c.ok) {
            EXPECT_EQ(path, c.path) << c.raw;
        }
    }
}

// Builds a gzip-compressed ustar archive in memory, each member filled with 5Ah. The packed result
// has to fit the 1 MiB buffer.
std::vector<std::uint8_t> tarOf(const std::vector<std::pair<std::string, std::size_t>>& files) {
    archive* a = archive_write_new();
    archive_write_set_format_ustar(a);
    archive_write_add_filter_gzip(a);
    std::vector<std::uint8_t> out(1 << 20);
    std::size_t used = 0;
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& [name, size] : files) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // A tar header stores its member's size ahead of the data, so the size must be set before
        // the header is written.
        archive_entry_set_size(e, static_cast<la_int64_t>(size));
        archive_write_header(a, e);
        const std::vector<std::uint8_t> bytes(size, 0x5A);
        if (size) archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    // Closing flushes the gzip filter and the end of the archive, so `used` is final only after
    // this.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

TEST(IssueArchiveTest, MembersComeBackWholeUpToTheCapAndNotPastIt) {
    const std::vector<std::uint8_t> bytes = tarOf({{"A/ONE", 3000}, {"A/TWO", 5000}});
    // 3000 + 5000 is exactly 8000: the cap is a total over all members, and reaching it is still
    // allowed.
    const IssueArchiveContents all = readIssueArchive(bytes, 8000);
    ASSERT_EQ(all.problem, IssueArchiveProblem::None) << issueArchiveProblemText(all);
    ASSERT_EQ(all.members.size(), 2u);
    EXPECT_EQ(all.members[0].path, "A/ONE");
    EXPECT_EQ(all.members[1].bytes, std::vector<std::uint8_t>(5000, 0x5A));

    // One byte less leaves 4999 for A/TWO, which is therefore the member named; A/ONE, though it
    // fitted, is not handed back either.
    const IssueArchiveContents over = readIssueArchive(bytes, 7999);
    EXPECT_EQ(over.problem, IssueArchiveProblem::TooLarge);
    EXPECT_EQ(over.member, "A/TWO");
    EXPECT_TRUE(over.members.empty());

    const std::vector<std::uint8_t> none;
    EXPECT_EQ(readIssueArchive(none).problem, IssueArchiveProblem::NotAnArchive);
    // The first half keeps the gzip signature, so it still counts as an archive, but a damaged
    // one, unlike empty input.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    EXPECT_EQ(readIssueArchive(cut).problem, IssueArchiveProblem::Damaged);
}

}  // namespace
}  // namespace kalmir
