// Member names of issue archives made canonical or refused, and the unpacking cap.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/issue_archive.h"

namespace kalmir {
namespace {

TEST(IssueArchiveTest, MemberNamesAreMadeCanonicalOrRefusedForTheirOwnReason) {
    using P = MemberNameProblem;
    struct Case {
        std::string raw;
        P problem;
        std::string path;
    };
    const Case cases[] = {
        {"KALMIR#1.SPP", P::None, "KALMIR#1.SPP"},
        {"./MAG/NR1/kalmir#1.spp", P::None, "MAG/NR1/kalmir#1.spp"},
        {"MAG\\NR1\\KALMIR#1.SPP", P::None, "MAG/NR1/KALMIR#1.SPP"},
        {"MAG//./X", P::None, "MAG/X"},
        {"MAG/", P::None, "MAG"},
        {"../KALMIR#1.SPP", P::ClimbsOut, ""},
        {"MAG/../../x", P::ClimbsOut, ""},
        {"MAG\\..\\x", P::ClimbsOut, ""},
        {"/etc/passwd", P::Absolute, ""},
        {"\\x", P::Absolute, ""},
        {"C:x", P::Absolute, ""},
        {"C:\\DOS\\x", P::Absolute, ""},
        {"a/\x01/b", P::ControlBytes, ""},
        {"\x1B]0;PWNED\x07/KALMIR#1.SPP", P::ControlBytes, ""},
        {"a/\x7F", P::ControlBytes, ""},
        {"a/.../b", P::NoFileName, ""},
        {"a/" + std::string(256, 'n'), P::NoFileName, ""},
        {"", P::NoFileName, ""},
        {"./", P::NoFileName, ""},
    };
    for (const Case& c : cases) {
        std::string path;
        EXPECT_EQ(memberPathProblem(c.raw, path), c.problem) << c.raw;
        EXPECT_EQ(canonicalMemberPath(c.raw, path), c.problem == P::None) << c.raw;
        if (c.problem == P::None) {
            EXPECT_EQ(path, c.path) << c.raw;
        }
    }
    // The reason reaches the one-line report, never "outside the folder" for a control byte.
    IssueArchiveContents refused;
    refused.problem = IssueArchiveProblem::UnsafeName;
    refused.member = "a\x1B[2J";
    refused.nameProblem = P::ControlBytes;
    EXPECT_EQ(issueArchiveProblemText(refused), "unsafe name 'a\\x1B[2J' (control bytes in the name)");
}

TEST(IssueArchiveTest, NamesThatFoldAlikeAreAmbiguous) {
    MemberNames names;
    EXPECT_EQ(claimMemberPath(names, "NR1/KALMIR#1.SPP"), nullptr);
    EXPECT_EQ(claimMemberPath(names, "NR1/KALMIR#1.MUS"), nullptr);
    EXPECT_EQ(claimMemberPath(names, "nr2/kalmir#1.spp"), nullptr);  // another folder
    EXPECT_EQ(claimMemberPath(names, "NR1/KALMIR#1.SPP\xC3\xA9"), nullptr);  // only ASCII folds
    const std::string* earlier = claimMemberPath(names, "nr1/Kalmir#1.Spp");
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(*earlier, "NR1/KALMIR#1.SPP");
    EXPECT_NE(claimMemberPath(names, "NR1/KALMIR#1.MUS"), nullptr);  // the same name twice
}

TEST(IssueArchiveTest, AZipNeedsAValidEndRecord) {
    // A local header, then an end record for an empty directory.
    std::vector<std::uint8_t> zip = {'P', 'K', 3, 4, 0, 0, 0, 0};
    const std::vector<std::uint8_t> end = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> whole = zip;
    whole.insert(whole.end(), end.begin(), end.end());
    EXPECT_FALSE(zipWithoutEndRecord(whole));
    EXPECT_TRUE(zipWithoutEndRecord(zip));
    std::vector<std::uint8_t> trailing = whole;
    trailing.push_back('x');  // the comment length no longer ends the file
    EXPECT_TRUE(zipWithoutEndRecord(trailing));
    std::vector<std::uint8_t> pastIt = whole;
    pastIt[8 + 16] = 9;  // the directory would start inside the end record
    EXPECT_TRUE(zipWithoutEndRecord(pastIt));
    const std::vector<std::uint8_t> tar(600, 0);
    EXPECT_FALSE(zipWithoutEndRecord(tar));  // not a zip: the library judges it
    EXPECT_EQ(readIssueArchive(zip).problem, IssueArchiveProblem::NoEndRecord);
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

// A tar made by GNU tar --sparse of `size` bytes of holes with `data` at `offset` (none when empty).
std::vector<std::uint8_t> sparseTar(std::size_t size, std::size_t offset, const std::string& data) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kalmir-sparse-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream file(dir / "HOLES.BIN", std::ios::binary);
        file.seekp(static_cast<std::streamoff>(offset));
        file << data;
    }
    std::filesystem::resize_file(dir / "HOLES.BIN", size);
    const std::string command = "cd '" + dir.string() + "' && tar --sparse -cf sparse.tar HOLES.BIN 2>/dev/null";
    std::vector<std::uint8_t> bytes;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(dir / "sparse.tar", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove_all(dir);
    return bytes;
}

TEST(IssueArchiveTest, ASparseMemberComesBackWithItsHolesAsZeros) {
    constexpr std::size_t kSize = 2 << 20;
    struct Case {
        const char* what;
        std::size_t offset;
        std::string data;
    };
    for (const Case& c : {Case{"one hole", 0, ""}, Case{"data between holes", 1 << 20, "DATA"}}) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> tar = sparseTar(kSize, c.offset, c.data);
        if (tar.empty()) GTEST_SKIP() << "no tar with --sparse";
        const IssueArchiveContents read = readIssueArchive(tar);
        ASSERT_EQ(read.problem, IssueArchiveProblem::None) << issueArchiveProblemText(read);
        ASSERT_EQ(read.members.size(), 1u);
        std::vector<std::uint8_t> expected(kSize, 0);
        std::copy(c.data.begin(), c.data.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
        EXPECT_EQ(read.members[0].bytes.size(), kSize);
        EXPECT_TRUE(read.members[0].bytes == expected);
        // The holes count against the cap as the bytes they become.
        EXPECT_EQ(readIssueArchive(tar, kSize - 1).problem, IssueArchiveProblem::TooLarge);
    }
}

TEST(IssueArchiveTest, TheLibrarysMessagesCarryNoNewline) {
    const std::vector<std::uint8_t> bytes = tarOf({{"A/ONE", 3000}});
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    const IssueArchiveContents read = readIssueArchive(cut);
    ASSERT_EQ(read.problem, IssueArchiveProblem::Damaged);
    EXPECT_EQ(read.detail.find('\n'), std::string::npos) << read.detail;
    EXPECT_EQ(issueArchiveProblemText(read).find("\\x0A"), std::string::npos) << issueArchiveProblemText(read);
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
