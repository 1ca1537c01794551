#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "storage/spp_header.h"
#include "storage/virtual_file.h"
#include "runtime/host_files.h"
#include "tests/runtime/halt_code.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_support::haltCode;

// The length byte is kept apart from the name so that a test can store one that disagrees with the
// text. Offsets count from the end of the directory, not from the start of the archive file.
struct Entry {
    std::string name;         // stored name bytes (at most 12 are written)
    std::uint8_t nameLength;  // the length byte as stored
    std::uint32_t offset;
    std::uint32_t size;
};

// A "Files" archive laid out by hand: header, directory, then `data`.
Bytes archiveBytes(const std::vector<Entry>& entries, const Bytes& data, std::string_view tag = kTagFiles) {
    Bytes b(kArchiveHeaderBytes, 0);  // method and required memory are not read
    std::copy(kSppMagic.begin(), kSppMagic.end(), b.begin());
    std::copy(tag.begin(), tag.end(), b.begin() + kTypeTagOffset);
    writeLe16(b, kArchiveEntryCountOffset, static_cast<std::uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        Bytes entry(kDirectoryEntryBytes, 0);
        entry[kEntryNameLengthOffset] = e.nameLength;
        std::copy_n(e.name.begin(), std::min(e.name.size(), kMaxMemberName), entry.begin() + kEntryNameOffset);
        writeLe32(entry, kEntryDataOffsetOffset, e.offset);
        writeLe32(entry, kEntrySizeOffset, e.size);
        writeLe16(entry, kEntryAttributesOffset, 0x20);
        b.insert(b.end(), entry.begin(), entry.end());
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Entry entry(std::string name, std::uint32_t offset, std::uint32_t size) {
    // The size is taken before the return statement, since the move there may leave the name
    // empty.
    const auto n = static_cast<std::uint8_t>(name.size());
    return {std::move(name), n, offset, size};
}

// Gives every test an empty working directory, so relative names such as KALMIR#1.SPP cannot meet
// files of another test or of the source tree.
class VirtualFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/kalmir-vf-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        previous = fs::current_path();
        fs::current_path(dir);
        resetArchive();
        exitState.currentFileName.clear();
    }
    void TearDown() override {
        // Leaves the directory before it is deleted. Removing files needs write access to the
        // directory only, so files a test made read-only or inaccessible can still go.
        fs::current_path(previous);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
        resetArchive();
        exitState.currentFileName.clear();
    }

    void write(const std::string& name, const Bytes& bytes) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete when the caller opens it.
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

    // Opens `name` and reads all `count` bytes of it.
    Bytes readMember(std::string_view name, std::size_t count) {
        VirtualFile f;
        openVirtualFile(f, name);
        Bytes out(count);
        readVirtualFile(f, out);
        closeVirtualFile(f);
        return out;
    }

    fs::path dir;
    fs::path previous;
};

// Laid out for the entries used below: offset 0 holds "menu", 4 holds "INTRO!" and 10 holds "xy",
// which are also the last two bytes of an archive.
const Bytes kData = {'m', 'e', 'n', 'u', 'I', 'N', 'T', 'R', 'O', '!', 'x', 'y'};

TEST_F(VirtualFiles, ArchiveLookupFoldsAsciiOnlyAndTakesTheFirstMatch) {
    const std::string polishUpper = cp852("Ą.SPP");  // A4h
    const std::string polishLower = cp852("ą.SPP");  // A5h
    // The last entry's letter lies outside ASCII, so A4h and A5h must stay different names
    // although they are one letter in two cases.
    write("KALMIR#1.SPP", archiveBytes({entry("MENU.SPP", 0, 4), entry("INTRO.SPP", 4, 6), entry("menu.spp", 10, 2),
                                        entry(polishUpper, 10, 2)},
                                       kData));
    openArchive("KALMIR#1.SPP");
    EXPECT_EQ(archive.entryCount, 4);
    EXPECT_EQ(archive.directoryOffset, 31u);
    EXPECT_EQ(archive.dataStart, 31u + 4 * 23);
    EXPECT_EQ(exitState.currentFileName, "");

    EXPECT_EQ(readMember("menu.spp", 4), (Bytes{'m', 'e', 'n', 'u'}));  // the first of the two
    EXPECT_EQ(readMember("Intro.Spp", 6), (Bytes{'I', 'N', 'T', 'R', 'O', '!'}));
    EXPECT_EQ(readMember(polishUpper, 2), (Bytes{'x', 'y'}));
    EXPECT_EQ(haltCode([&] { readMember(polishLower, 1); }), kExitFileNotFound);
    EXPECT_EQ(exitState.currentFileName, "KALMIR#1.SPP:" + polishLower);

    VirtualFile f;
    openVirtualFile(f, "INTRO.SPP");
    EXPECT_EQ(f.name, "KALMIR#1.SPP:INTRO.SPP");
    // Header 31, four directory entries of 23 bytes, then the member's own offset 4: 31 + 92 + 4 =
    // 127.
    EXPECT_EQ(f.base, 31u + 4 * 23 + 4);
    EXPECT_EQ(f.size, 6u);
    EXPECT_EQ(f.attributes, 0x20);
    closeVirtualFile(f);
}

TEST_F(VirtualFiles, MissingMemberEndsWithTheJoinedNameEvenWhenOnDisk) {
    write("KALMIR#1.SPP", archiveBytes({entry("MENU.SPP", 0, 4)}, kData));
    // While an archive is open, a name missing from its directory is an error; there is no
    // fallback to the file of that name on disk.
    write("NOTE.TXT", {1, 2, 3});
    openArchive("KALMIR#1.SPP");
    VirtualFile f;
    EXPECT_EQ(haltCode([&] { openVirtualFile(f, "NOTE.TXT"); }), kExitFileNotFound);
    EXPECT_EQ(exitState.currentFileName, "KALMIR#1.SPP:NOTE.TXT");
    EXPECT_EQ(cp852ToUtf8(exitReportText(kExitFileNotFound, exitState.currentFileName)),
              "\nExit: Brak pliku.\nFile name: KALMIR#1.SPP:NOTE.TXT\nDone.\n");
}

TEST_F(VirtualFiles, NamesThatCanNeverMatch) {
    Entry tooLong = entry("ABCDEFGHIJKL", 0, 1);
    tooLong.nameLength = 13;  // would reach into the offset field
    write("A.SPP", archiveBytes({entry("SUB\\X.SPP", 0, 1), entry("C:Y.SPP", 0, 1), tooLong, entry("X.SPP", 0, 1)}, kData));
    openArchive("A.SPP");
    // The first two are stored exactly as asked for and still fail, because of the path
    // characters. The third equals the 12 stored bytes, but its length byte says 13. The last
    // three show that a prefix is not stripped to reach the stored X.SPP.
    for (const char* name : {"SUB\\X.SPP", "C:Y.SPP", "ABCDEFGHIJKL", "./X.SPP", "C:X.SPP", "\\X.SPP"}) {
        VirtualFile f;
        EXPECT_EQ(haltCode([&] { openVirtualFile(f, name); }), kExitFileNotFound) << name;
    }
}

TEST_F(VirtualFiles, DirectoryLengthIsFormedIn16Bits) {
    // Intended: 2,850 entries × 23 = 65,550 wraps to 14, as in the original; the writer never
    // makes more than 2,849 entries.
    Bytes header = archiveBytes({}, {});
    writeLe16(header, kArchiveEntryCountOffset, 2850);
    write("BIG.SPP", header);
    openArchive("BIG.SPP");
    EXPECT_EQ(archive.dataStart, 31u + 14);
}

TEST_F(VirtualFiles, EmptyArchiveFindsNothing) {
    write("E.SPP", archiveBytes({}, {}));
    openArchive("E.SPP");
    EXPECT_EQ(archive.dataStart, 31u);
    VirtualFile f;
    EXPECT_EQ(haltCode([&] { openVirtualFile(f, "MENU.SPP"); }), kExitFileNotFound);
    EXPECT_EQ(exitState.currentFileName, "E.SPP:MENU.SPP");
}

TEST_F(VirtualFiles, ExactReadsRunPastTheMemberUntilTheEndOfTheArchive) {
    write("KALMIR#1.SPP", archiveBytes({entry("MENU.SPP", 0, 4), entry("LAST.SPP", 10, 2)}, kData));
    openArchive("KALMIR#1.SPP");
    VirtualFile f;
    openVirtualFile(f, "MENU.SPP");
    Bytes six(6);
    readVirtualFile(f, six);  // past the member's 4 bytes: the next member's bytes follow
    EXPECT_EQ(six, (Bytes{'m', 'e', 'n', 'u', 'I', 'N'}));
    EXPECT_EQ(f.position, 6u);
    closeVirtualFile(f);

    // This member's two bytes end the archive file, so a third byte does not exist and the exact
    // read halts.
    openVirtualFile(f, "LAST.SPP");
    Bytes three(3);
    EXPECT_EQ(haltCode([&] { readVirtualFile(f, three); }), kExitReadError);
    EXPECT_EQ(exitState.currentFileName, "KALMIR#1.SPP:LAST.SPP");
    EXPECT_EQ(cp852ToUtf8(exitReportText(kExitReadError, exitState.currentFileName)),
              "\nExit: Błąd odczytu z dysku.\nFile name: KALMIR#1.SPP:LAST.SPP\nDone.\n");
}

TEST_F(VirtualFiles, ClampedReadsCountOnlyTheMembersBytes) {
    write("KALMIR#1.SPP", archiveBytes({entry("MENU.SPP", 0, 4), entry("LAST.SPP", 10, 2)}, kData));
    openArchive("KALMIR#1.SPP");
    VirtualFile f;
    openVirtualFile(f, "MENU.SPP");
    Bytes buffer(10, 0);
    EXPECT_EQ(readVirtualFileClamped(f, std::span<std::uint8_t>(buffer).first(3)), 3);
    // Ten bytes are asked for with the position at 3 of 4, so one byte counts and the position
    // moves to 4, not to 13.
    EXPECT_EQ(readVirtualFileClamped(f, buffer), 1);  // bytes past the end may land, uncounted
    EXPECT_EQ(buffer[0], 'u');
    EXPECT_EQ(readVirtualFileClamped(f, buffer), 0);
    EXPECT_EQ(f.position, 4u);
    // An exact read may leave the position past the end; the clamped count is then 0, not
    // negative, and the position stays.
    Bytes two(2);
    // Moves the position from 4 to 6, two bytes beyond the member's size.
    readVirtualFile(f, two);
    EXPECT_EQ(readVirtualFileClamped(f, buffer), 0);
    EXPECT_EQ(f.position, 6u);
    closeVirtualFile(f);

    // At the end of the archive file the clamped read is short, not an error.
    openVirtualFile(f, "LAST.SPP");
    EXPECT_EQ(readVirtualFileClamped(f, buffer), 2);
    closeVirtualFile(f);
    EXPECT_EQ(exitState.currentFileName, "");
}

TEST_F(VirtualFiles, ArchiveFailures) {
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    };
    Bytes badMagic = archiveBytes({entry("MENU.SPP", 0, 4)}, kData);
    badMagic[0] = 'X';
    const Case cases[] = {
        {"bad tag", archiveBytes({entry("MENU.SPP", 0, 4)}, kData, kTagPalette), kExitBadFormat},
        {"bad magic", badMagic, kExitBadFormat},
        {"header cut short", Bytes(20, 0x53), kExitReadError},
    };
    for (const Case& c : cases) {
        write("KALMIR#1.SPP", c.bytes);
        exitState.currentFileName.clear();
        EXPECT_EQ(haltCode([] { openArchive("KALMIR#1.SPP"); }), c.code) << c.what;
        EXPECT_EQ(exitState.currentFileName, "KALMIR#1.SPP") << c.what;
        EXPECT_EQ(archive.archiveName, "") << c.what;
    }
    EXPECT_EQ(cp852ToUtf8(exitReportText(kExitBadFormat, "KALMIR#1.SPP")),
              "\nExit: Zły format pliku.\nFile name: KALMIR#1.SPP\nDone.\n");
    EXPECT_EQ(haltCode([] { openArchive("MISSING.SPP"); }), kExitFileNotFound);
    EXPECT_EQ(exitState.currentFileName, "MISSING.SPP");

    // A directory cut short ends the lookup with a read error on the archive.
    Bytes cut = archiveBytes({entry("A.SPP", 0, 1), entry("MENU.SPP", 0, 4)}, {});
    cut.resize(kArchiveHeaderBytes + kDirectoryEntryBytes + 10);
    write("CUT.SPP", cut);
    openArchive("CUT.SPP");
    VirtualFile f;
    EXPECT_EQ(haltCode([&] { openVirtualFile(f, "MENU.SPP"); }), kExitReadError);
    EXPECT_EQ(exitState.currentFileName, "CUT.SPP");
    // An entry before the cut is found, as a scan that stops at it would find it.
    openVirtualFile(f, "a.spp");
    EXPECT_EQ(f.name, "CUT.SPP:a.spp");
    EXPECT_EQ(f.base, 31u + 2 * 23);
    closeVirtualFile(f);
}

TEST_F(VirtualFiles, DiskModeOpensFilesWithTheirSizeAndOtherCase) {
    write("menu.spp", {1, 2, 3, 4, 5});
    openArchive("");
    VirtualFile f;
    openVirtualFile(f, "MENU.SPP");  // copied from a FAT disk in lower case
    // The name keeps the spelling of the request, not the one found on disk, and has no archive
    // prefix.
    EXPECT_EQ(f.name, "MENU.SPP");
    EXPECT_EQ(f.size, 5u);
    EXPECT_EQ(f.base, 0u);
    Bytes all(5);
    readVirtualFile(f, all);
    EXPECT_EQ(all, (Bytes{1, 2, 3, 4, 5}));
    closeVirtualFile(f);
    // The first close marks the handle as not open, so a second one halts instead of being
    // ignored.
    EXPECT_EQ(haltCode([&] { closeVirtualFile(f); }), kExitFileNotOpen);

    // A read-only file opens (nothing is ever written through these handles).
    write("RO.SPP", {9});
    // With only the read bit set, an open that also asked for write access would be refused to an
    // ordinary user.
    fs::permissions("RO.SPP", fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(readMember("RO.SPP", 1), Bytes{9});
    EXPECT_EQ(exitState.currentFileName, "");
}

TEST_F(VirtualFiles, DiskErrorsMapToTheSystemsCodes) {
    write("FILE.SPP", {1});
    fs::create_directory("SUBDIR");
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"NOPE.SPP", kExitFileNotFound},
        {"NODIR/NOPE.SPP", kExitPathNotFound},
        {"FILE.SPP/NOPE.SPP", kExitPathNotFound},
        {"SUBDIR", kExitAccessDenied},
    };
    for (const Case& c : cases) {
        VirtualFile f;
        exitState.currentFileName.clear();
        EXPECT_EQ(haltCode([&] { openVirtualFile(f, c.name); }), c.code) << c.name;
        EXPECT_EQ(exitState.currentFileName, c.name);
    }
    if (::geteuid() != 0) {  // permissions do not bind the super-user
        fs::permissions("FILE.SPP", fs::perms::none, fs::perm_options::replace);
        VirtualFile f;
        EXPECT_EQ(haltCode([&] { openVirtualFile(f, "FILE.SPP"); }), kExitAccessDenied);
    }
    // The one table of the original's codes: opening, then writing.
    struct Code {
        host::HostError error;
        std::int16_t opening;
        std::int16_t writing;
    };
    for (const Code& c : {Code{host::HostError::NotFound, kExitFileNotFound, kExitFileNotFound},
                          Code{host::HostError::PathNotFound, kExitPathNotFound, kExitPathNotFound},
                          Code{host::HostError::TooManyOpen, 4, 4},
                          Code{host::HostError::AccessDenied, kExitAccessDenied, kExitAccessDenied},
                          Code{host::HostError::ReadOnly, kExitAccessDenied, kExitAccessDenied},
                          Code{host::HostError::NoSpace, kExitAccessDenied, kExitWriteError},
                          Code{host::HostError::Io, kExitAccessDenied, kExitWriteError},
                          Code{host::HostError::TooLarge, kExitAccessDenied, kExitWriteError}}) {
        EXPECT_EQ(host::openExitCode(c.error), c.opening) << host::errorText(c.error);
        EXPECT_EQ(host::writeExitCode(c.error), c.writing) << host::errorText(c.error);
    }
}

}  // namespace
}  // namespace kalmir
