/*
 * Builds archives in memory and checks them byte by byte, through the directory reader, and
 * through the virtual files that read from disk. An image is a 31-byte header, one 23-byte entry
 * per member, then the members' data end to end. The offsets in the tests follow from these sizes,
 * and sampleMembers supplies the same three members each time, one of them empty.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "runtime/exit.h"
#include "storage/archive_directory.h"
#include "storage/archive_writer.h"
#include "storage/spp_header.h"
#include "storage/virtual_file.h"

namespace kalmir {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<ArchiveMember> sampleMembers() {
    return {
        {"MENU.SPP", {1, 2, 3}, 0x20},
        {"INTRO.SPP", {}, 0x21},
        {"TITLE.SPP", Bytes(1000, 0x7F), 0x20},
    };
}

TEST(ArchiveWriter, KeepsTheBytesTheReaderIgnoresWhereGiven) {
    ArchiveLayout layout;
    layout.spare = {1, 2, 3, 4, 5};
    // One padding per member, in member order. It fills the name field behind the name, which the
    // stored length leaves out.
    layout.namePadding = {{'x', 'y'}, {}, {9, 9, 9}};
    const Bytes image = buildFilesArchive(sampleMembers(), layout);
    EXPECT_EQ(Bytes(image.begin() + 24, image.begin() + 29), (Bytes{1, 2, 3, 4, 5}));
    // An entry starts with the length byte, then 12 bytes of name. "MENU.SPP" takes 8 of them and
    // "xy" the next two.
    EXPECT_EQ(std::string(image.begin() + 31 + 1, image.begin() + 31 + 11), std::string("MENU.SPPxy"));
    // The second entry starts at 54; behind its length byte and 9 letters comes byte 64, which is
    // 0 as no padding was given.
    EXPECT_EQ(image[31 + 23 + 1 + 9], 0);
    EXPECT_EQ(Bytes(image.begin() + 31 + 46 + 10, image.begin() + 31 + 46 + 13), (Bytes{9, 9, 9}));
    // The reader's view is the same as without them.
    const ArchiveListing plain = readArchiveDirectory(buildFilesArchive(sampleMembers()));
    const ArchiveListing kept = readArchiveDirectory(image);
    ASSERT_TRUE(kept.directory);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(kept.directory->entries[i].name, plain.directory->entries[i].name);
    // A padding that runs past the 12 bytes of the name field is refused.
    layout.namePadding = {Bytes(5, 1)};
    // "MENU.SPP" has 8 letters, and 8 + 5 = 13 is one more than the field holds.
    EXPECT_THROW(buildFilesArchive(sampleMembers(), layout), std::invalid_argument);
}

TEST(ArchiveWriter, LaysOutHeaderDirectoryAndMembersInOrder) {
    const Bytes image = buildFilesArchive(sampleMembers());
    // 31 + 69 + 1003 = 1103 bytes; the data is 3 + 0 + 1000.
    ASSERT_EQ(image.size(), 31u + 3 * 23 + 1003);
    EXPECT_TRUE(headerMatches(image, kTagFiles));
    EXPECT_EQ(readLe16(image, 29), 3);
    // Second entry: name length, name, offset 3, size 0, attributes 21h.
    const std::size_t e = 31 + 23;
    EXPECT_EQ(image[e], 9);
    EXPECT_EQ(std::string(image.begin() + e + 1, image.begin() + e + 10), "INTRO.SPP");
    // Offsets count from the start of the data, not of the file. The empty member still gets one,
    // 3, right behind MENU.SPP.
    EXPECT_EQ(readLe32(image, e + 13), 3u);
    EXPECT_EQ(readLe32(image, e + 17), 0u);
    EXPECT_EQ(readLe16(image, e + 21), 0x21);
    EXPECT_EQ(image[31 + 3 * 23], 1);

    const ArchiveListing listing = readArchiveDirectory(image);
    ASSERT_TRUE(listing.directory) << listing.error;
    const ArchiveDirectory& dir = *listing.directory;
    ASSERT_EQ(dir.entries.size(), 3u);
    EXPECT_EQ(dir.dataStart, 31u + 3 * 23);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dir.entries[i].name, sampleMembers()[i].name);
        const auto bytes = memberBytes(image, dir, dir.entries[i]);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(Bytes(bytes->begin(), bytes->end()), sampleMembers()[i].data);
    }
    EXPECT_EQ(findArchiveEntry(dir, "title.spp"), 2u);
    EXPECT_FALSE(findArchiveEntry(dir, "NOTE.TXT"));
}

TEST(ArchiveWriter, RefusesMembersTheReaderCouldNotOpen) {
    // The first name has 13 letters, one too many; "TWELVE.CHARS" below has just 12 and passes.
    // Names that differ only in case count as duplicates.
    const std::vector<std::vector<ArchiveMember>> bad = {
        {{"THIRTEEN.CHAR", {}, 0x20}},
        {{"", {}, 0x20}},
        {{"SUB\\A.SPP", {}, 0x20}},
        {{"A/B", {}, 0x20}},
        {{"MENU.SPP", {}, 0x20}, {"menu.spp", {}, 0x20}},  // the reader would always open the first
        std::vector<ArchiveMember>(kMaxArchiveEntries + 1),
    };
    for (const auto& members : bad) EXPECT_THROW(buildFilesArchive(members), std::invalid_argument);
    EXPECT_EQ(memberNameProblem("TWELVE.CHARS"), "");
}

TEST(ArchiveWriter, DirectoryReaderRejectsDamagedImages) {
    Bytes image = buildFilesArchive(sampleMembers());
    // One byte short of the header.
    EXPECT_FALSE(readArchiveDirectory(Bytes(image.begin(), image.begin() + 30)).directory);
    Bytes wrongTag = image;
    wrongTag[4] = 'f';
    EXPECT_FALSE(readArchiveDirectory(wrongTag).directory);
    // The header promises three entries but only two are there.
    Bytes cutDirectory(image.begin(), image.begin() + 31 + 2 * 23);
    EXPECT_FALSE(readArchiveDirectory(cutDirectory).directory);
    // A member that lies past the end of the image has no bytes.
    Bytes cutData(image.begin(), image.end() - 1);
    // The directory is whole, so it still reads. Only the last member, which would end at 1103 in
    // an image of 1102 bytes, has no bytes to give.
    const ArchiveListing listing = readArchiveDirectory(cutData);
    ASSERT_TRUE(listing.directory);
    EXPECT_FALSE(memberBytes(cutData, *listing.directory, listing.directory->entries[2]));
    EXPECT_TRUE(memberBytes(cutData, *listing.directory, listing.directory->entries[0]));
}

TEST(ArchiveWriter, ReaderOpensWhatTheWriterMakes) {
    const std::string path = "/tmp/kalmir-writer-" + std::to_string(::getpid()) + ".spp";
    const Bytes image = buildFilesArchive(sampleMembers());
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before openArchive reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    // The open archive is shared state; it is reset here in case an earlier test left one, and
    // again before the file is removed.
    resetArchive();
    openArchive(path);
    for (const ArchiveMember& m : sampleMembers()) {
        VirtualFile f;
        openVirtualFile(f, m.name);
        EXPECT_EQ(f.size, m.data.size());
        EXPECT_EQ(f.attributes, m.attributes);
        // For the empty member this is an empty buffer, and reading into it must work too.
        Bytes got(m.data.size());
        readVirtualFile(f, got);
        EXPECT_EQ(got, m.data);
        closeVirtualFile(f);
    }
    resetArchive();
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace kalmir
