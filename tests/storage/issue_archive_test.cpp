// Member names of issue archives made canonical or refused, and the unpacking cap.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/issue_archive.h"

namespace kalmir {
namespace {

TEST(IssueArchiveTest, MemberNamesAreMadeCanonicalOrRefused) {
    struct Case {
        std::string raw;
        bool ok;
        std::string path;
    };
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
        archive_entry_set_size(e, static_cast<la_int64_t>(size));
        archive_write_header(a, e);
        const std::vector<std::uint8_t> bytes(size, 0x5A);
        if (size) archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

TEST(IssueArchiveTest, MembersComeBackWholeUpToTheCapAndNotPastIt) {
    const std::vector<std::uint8_t> bytes = tarOf({{"A/ONE", 3000}, {"A/TWO", 5000}});
    const IssueArchiveContents all = readIssueArchive(bytes, 8000);
    ASSERT_EQ(all.problem, IssueArchiveProblem::None) << issueArchiveProblemText(all);
    ASSERT_EQ(all.members.size(), 2u);
    EXPECT_EQ(all.members[0].path, "A/ONE");
    EXPECT_EQ(all.members[1].bytes, std::vector<std::uint8_t>(5000, 0x5A));

    const IssueArchiveContents over = readIssueArchive(bytes, 7999);
    EXPECT_EQ(over.problem, IssueArchiveProblem::TooLarge);
    EXPECT_EQ(over.member, "A/TWO");
    EXPECT_TRUE(over.members.empty());

    const std::vector<std::uint8_t> none;
    EXPECT_EQ(readIssueArchive(none).problem, IssueArchiveProblem::NotAnArchive);
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    EXPECT_EQ(readIssueArchive(cut).problem, IssueArchiveProblem::Damaged);
}

// Streamed from a source read at any offset: every regular member is listed, only those asked
// for are unpacked (and count against the cap), and a failing read is damage.
TEST(IssueArchiveTest, OnlyTheMembersAskedForAreUnpackedFromTheSource) {
    const std::vector<std::uint8_t> bytes = tarOf({{"A/ONE", 3000}, {"B/BIG", 9000}, {"A/TWO", 5000}});
    std::size_t reads = 0;
    ArchiveSource source;
    source.size = bytes.size();
    source.readAt = [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::int64_t {
        ++reads;
        const std::size_t count = std::min<std::uint64_t>(out.size(), bytes.size() - offset);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
        return static_cast<std::int64_t>(count);
    };
    const auto inA = [](std::string_view path) { return path.starts_with("A/"); };
    const IssueArchiveContents a = readIssueArchive(source, inA, 8000);
    ASSERT_EQ(a.problem, IssueArchiveProblem::None) << issueArchiveProblemText(a);
    ASSERT_EQ(a.members.size(), 3u);
    EXPECT_TRUE(a.members[0].kept);
    EXPECT_EQ(a.members[0].bytes, std::vector<std::uint8_t>(3000, 0x5A));
    EXPECT_EQ(a.members[1].path, "B/BIG");
    EXPECT_FALSE(a.members[1].kept);
    EXPECT_TRUE(a.members[1].bytes.empty());
    EXPECT_EQ(a.members[2].bytes.size(), 5000u);
    EXPECT_GT(reads, 0u);

    // The 9,000 bytes passed over do not count: 8,000 hold A; B alone would not fit.
    EXPECT_EQ(readIssueArchive(source, [](std::string_view p) { return p == "B/BIG"; }, 8000).problem,
              IssueArchiveProblem::TooLarge);

    // Short reads are fine; a read error half way is damage.
    ArchiveSource failing = source;
    failing.readAt = [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::int64_t {
        return offset >= bytes.size() / 2 ? -1 : source.readAt(offset, out.first(std::min<std::size_t>(out.size(), 50)));
    };
    ArchiveSource shortReads = failing;
    shortReads.readAt = [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::int64_t {
        return source.readAt(offset, out.first(std::min<std::size_t>(out.size(), 50)));
    };
    EXPECT_EQ(readIssueArchive(shortReads, inA, 8000).problem, IssueArchiveProblem::None);
    EXPECT_NE(readIssueArchive(failing, inA, 8000).problem, IssueArchiveProblem::None);
}

}  // namespace
}  // namespace kalmir
