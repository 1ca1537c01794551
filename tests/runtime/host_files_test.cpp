#include "runtime/host_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/runtime/host_error_print.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using host::HostError;

using testing_support::bytesOf;

// Uses a plain stream, not the host functions under test, so a broken writer cannot spoil its own
// fixture. The stream follows a link at `path`, and it is closed on return, so the text can be
// read back at once.
void put(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Gives an empty string for a file that cannot be opened as well as for an empty one, and reads
// through links. Tests that care about the difference also check is_symlink or the folder's
// listing.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in `dir`, hidden ones included, sorted.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    // Looks at one level only: a subfolder counts as one name and its content is not listed. A
    // missing `dir` throws, which fails the test.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // directory_iterator gives names in no fixed order, so without the sort the comparisons with
    // literal lists would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives its tests their own tree and a clean issue folder state. A test may plant what it likes
// under root, since TearDown removes all of it.
class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs at the same time apart, and the test's name keeps the tests of
        // one run apart.
        root = fs::temp_directory_path() /
               ("kalmir-host-files-" + std::to_string(::getpid()) + "-" + info->name());
        // A run that was stopped early may have left a folder of the same name; create_directories
        // would accept it together with its old files, and the exact listings below would then
        // fail.
        fs::remove_all(root);
        fs::create_directories(root / "out");
        fs::create_directories(root / "elsewhere");
        victim = root / "elsewhere" / "victim";
        put(victim, "precious");
        host::resetIssueFiles();
    }
    // Handles are closed before the tree goes, so a test that stopped at a failed ASSERT leaves
    // neither an open file nor an issue folder setting to the next one.
    void TearDown() override {
        host::resetIssueFiles();
        host::closeLeftHandles();
        fs::remove_all(root);
    }
    fs::path root;
    fs::path victim;   // what a planted link points to: must never change
};

// ---- writing over what lies at the target ------------------------------------------------

enum class Planted { Nothing, File, LinkToFile, DanglingLink, LinkToFolder, Folder };

struct WriterCase {
    const char* name;
    std::function<HostError(const fs::path&, const Bytes&)> write;
};

const WriterCase kWriters[] = {
    {"writeFileAtomically", [](const fs::path& p, const Bytes& b) { return host::writeFileAtomically(p, b); }},
    {"writeFilesAtomically",
     [](const fs::path& p, const Bytes& b) {
         const host::PendingFile files[] = {{p, b}};
         return host::writeFilesAtomically(files);
     }},
    {"writeStream",
     [](const fs::path& p, const Bytes& b) {
         host::WriteStream stream;
         if (const HostError error = host::openWriteStream(p, stream); error != HostError::None) return error;
         const HostError error = host::writeStreamAt(stream, 0, b);
         const HostError closed = host::closeWriteStream(stream);
         return error != HostError::None ? error : closed;
     }},
};

TEST_F(HostFiles, EveryWriterReplacesALinkAtTheTargetAndLeavesAFolderThere) {
    struct Case {
        Planted planted;
        HostError error;   // what the writer returns
    };
    const Case cases[] = {
        {Planted::Nothing, HostError::None},       {Planted::File, HostError::None},         {Planted::LinkToFile, HostError::None},
        {Planted::DanglingLink, HostError::None},  {Planted::LinkToFolder, HostError::None}, {Planted::Folder, HostError::IsFolder},
    };
    for (const WriterCase& writer : kWriters) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer.name) + " planted " + std::to_string(static_cast<int>(c.planted)));
            const fs::path target = root / "out" / "TARGET.BIN";
            fs::remove_all(target);
            const fs::path dangling = root / "elsewhere" / "not-there";
            switch (c.planted) {
                case Planted::Nothing: break;
                case Planted::File: put(target, "old"); break;
                case Planted::LinkToFile: fs::create_symlink(victim, target); break;
                case Planted::DanglingLink: fs::create_symlink(dangling, target); break;
                case Planted::LinkToFolder: fs::create_directory_symlink(root / "elsewhere", target); break;
                case Planted::Folder: fs::create_directory(target); break;
            }
            EXPECT_EQ(writer.write(target, bytesOf("new bytes")), c.error);
            EXPECT_EQ(contents(victim), "precious");
            EXPECT_FALSE(fs::exists(dangling));
            EXPECT_EQ(namesIn(root / "elsewhere"), (std::vector<std::string>{"victim"}));
            if (c.error == HostError::None) {
                EXPECT_FALSE(fs::is_symlink(target));
                EXPECT_EQ(contents(target), "new bytes");
            } else {
                EXPECT_TRUE(fs::is_directory(target));
            }
            // Nothing but the target is left in the folder: no temporary, no backup.
            EXPECT_EQ(namesIn(root / "out"), (std::vector<std::string>{"TARGET.BIN"}));
        }
    }
}

TEST_F(HostFiles, LinksPlantedAtTheNamesWritersOnceUsedAreNeverFollowed) {
    // Fixed temporary names are what an attacker plants; the writers use none of them.
    const char* planted[] = {"TARGET.BIN.tmp-spptool", "TARGET.BIN.part", "TARGET.BI$", ".TARGET.BIN.tmp",
                             ".TARGET.BIN.0000000000000000.tmp", ".TARGET.BIN.0000000000000000.old"};
    for (const char* name : planted) fs::create_symlink(victim, root / "out" / name);
    put(root / "out" / "TARGET.BIN", "old");
    for (const WriterCase& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        for (int round = 0; round < 20; ++round) ASSERT_EQ(writer.write(root / "out" / "TARGET.BIN", bytesOf("new")), HostError::None);
        EXPECT_EQ(contents(root / "out" / "TARGET.BIN"), "new");
    }
    EXPECT_EQ(contents(victim), "precious");
    EXPECT_EQ(namesIn(root / "out").size(), std::size(planted) + 1);
}

TEST_F(HostFiles, ATargetWithTheLongestNameStillGetsATemporaryBesideIt) {
    const fs::path target = root / "out" / std::string(255, 'N');
    ASSERT_EQ(host::writeFileAtomically(target, bytesOf("x")), HostError::None);
    EXPECT_EQ(contents(target), "x");
    EXPECT_EQ(namesIn(root / "out").size(), 1u);
    const host::PendingFile files[] = {{target, bytesOf("y")}};
    ASSERT_EQ(host::writeFilesAtomically(files), HostError::None);   // with the old file kept aside meanwhile
    EXPECT_EQ(contents(target), "y");
    host::StagedFolder staged;
    ASSERT_EQ(host::beginStagedFolder(root / std::string(255, 'D'), staged), HostError::None);
    ASSERT_EQ(host::writeStagedFile(staged, "f", bytesOf("z")), HostError::None);
    ASSERT_EQ(host::commitStagedFolder(staged), HostError::None);
    EXPECT_EQ(contents(root / std::string(255, 'D') / "f"), "z");
}

// ---- several outputs, all or nothing -----------------------------------------------------

TEST_F(HostFiles, SeveralOutputsGoAllOrNothing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& second)> plant;   // makes the second output fail
        HostError error;
    };
    const Case cases[] = {
        {"second is a folder", [](const fs::path& p) { fs::create_directory(p); }, HostError::IsFolder},
        {"second's folder is missing", [](const fs::path&) {}, HostError::NotFound},
        {"second's folder is a file", [](const fs::path&) {}, HostError::PathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "out");
        fs::create_directories(root / "out");
        const fs::path first = root / "out" / "KALMIR#1.SPP";
        fs::path second = root / "out" / "KALMIR#1.MUS";
        if (std::string(c.name) == "second's folder is missing") second = root / "out" / "no-such" / "KALMIR#1.MUS";
        if (std::string(c.name) == "second's folder is a file") {
            put(root / "out" / "plain", "file");
            second = root / "out" / "plain" / "KALMIR#1.MUS";
        }
        put(first, "old archive");
        c.plant(second);
        const host::PendingFile files[] = {{first, bytesOf("new archive")}, {second, bytesOf("new module")}};
        fs::path failed;
        EXPECT_EQ(host::writeFilesAtomically(files, &failed), c.error);
        EXPECT_EQ(failed, second);
        EXPECT_EQ(contents(first), "old archive");
        for (const auto& name : namesIn(root / "out")) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST_F(HostFiles, OneFileNamedTwiceIsRefused) {
    const fs::path target = root / "out" / "A";
    const host::PendingFile files[] = {{target, bytesOf("1")}, {root / "out" / "." / "A", bytesOf("2")}};
    EXPECT_EQ(host::writeFilesAtomically(files), HostError::Invalid);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(namesIn(root / "out").empty());
}

TEST_F(HostFiles, AFailingRenameHalfWayPutsTheReplacedFilesBack) {
    // Merging a staged folder places its files one by one: "a" goes in, then "b" meets a
    // folder; "a" must be the old one again, "c" (never reached) untouched, nothing left over.
    put(root / "out" / "a", "old a");
    fs::create_directory(root / "out" / "b");
    put(root / "out" / "c", "old c");
    host::StagedFolder staged;
    ASSERT_EQ(host::beginStagedFolder(root / "out", staged, true), HostError::None);
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(host::writeStagedFile(staged, name, bytesOf("new")), HostError::None);
    fs::path failed;
    EXPECT_EQ(host::mergeStagedFolder(staged, &failed), HostError::IsFolder);
    EXPECT_EQ(failed, root / "out" / "b");
    host::abandonStagedFolder(staged);
    EXPECT_EQ(contents(root / "out" / "a"), "old a");
    EXPECT_EQ(contents(root / "out" / "c"), "old c");
    EXPECT_TRUE(fs::is_directory(root / "out" / "b"));
    EXPECT_EQ(namesIn(root / "out"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"elsewhere", "out"}));
}

TEST_F(HostFiles, AMergeReplacesItsOwnNamesAndKeepsTheOthers) {
    put(root / "out" / "a", "old a");
    put(root / "out" / "keep", "kept");
    fs::create_symlink(victim, root / "out" / "b");
    host::StagedFolder staged;
    ASSERT_EQ(host::beginStagedFolder(root / "out", staged, true), HostError::None);
    ASSERT_EQ(host::writeStagedFile(staged, "a", bytesOf("new a")), HostError::None);
    ASSERT_EQ(host::writeStagedFile(staged, "b", bytesOf("new b")), HostError::None);
    ASSERT_EQ(host::mergeStagedFolder(staged), HostError::None);
    EXPECT_EQ(contents(root / "out" / "a"), "new a");
    EXPECT_EQ(contents(root / "out" / "b"), "new b");
    EXPECT_FALSE(fs::is_symlink(root / "out" / "b"));
    EXPECT_EQ(contents(root / "out" / "keep"), "kept");
    EXPECT_EQ(contents(victim), "precious");
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"elsewhere", "out"}));
}

// ---- staged folders ----------------------------------------------------------------------

TEST_F(HostFiles, AStagedFolderIsCommittedWholeOrNotAtAll) {
    enum class Staged { Beside, Inside };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        HostError begun;   // what beginStagedFolder answers
        Staged where = Staged::Beside;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, HostError::None, Staged::Beside},
        // An existing empty folder is kept as it is, its mode included: the work goes inside.
        {"empty private folder",
         [](const fs::path& t) {
             fs::create_directory(t);
             ::chmod(t.c_str(), 0710);
         },
         HostError::None, Staged::Inside},
        {"folder with a file", [](const fs::path& t) { fs::create_directory(t); put(t / "old", "old"); }, HostError::NotEmpty},
        {"file", [](const fs::path& t) { put(t, "old"); }, HostError::Exists},
        {"link to a folder", [this](const fs::path& t) { fs::create_directory_symlink(root / "elsewhere", t); }, HostError::Exists},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = root / "out" / "unpacked";
        fs::remove_all(target);
        c.plant(target);
        struct stat before {};
        ::lstat(target.c_str(), &before);
        host::StagedFolder staged;
        ASSERT_EQ(host::beginStagedFolder(target, staged), c.begun);
        if (c.begun == HostError::None) {
            EXPECT_EQ(staged.staging.parent_path(), c.where == Staged::Beside ? target.parent_path() : target);
            EXPECT_TRUE(staged.staging.filename().string().starts_with(".kalmir-"));
            ASSERT_EQ(host::writeStagedFile(staged, "issue.toml", bytesOf("manifest")), HostError::None);
            ASSERT_EQ(host::writeStagedFile(staged, "art/title.png", bytesOf("png")), HostError::None);
            // Nothing is at the target while the folder is being built.
            EXPECT_FALSE(fs::exists(target / "issue.toml"));
            ASSERT_EQ(host::commitStagedFolder(staged), HostError::None);
            EXPECT_EQ(contents(target / "issue.toml"), "manifest");
            EXPECT_EQ(contents(target / "art" / "title.png"), "png");
            EXPECT_TRUE(staged.staging.empty());
            EXPECT_EQ(namesIn(target), (std::vector<std::string>{"art", "issue.toml"}));
            if (c.where == Staged::Inside) {
                struct stat after {};
                ASSERT_EQ(::lstat(target.c_str(), &after), 0);
                EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
                EXPECT_EQ(after.st_ino, before.st_ino);
            }
        }
        EXPECT_EQ(contents(victim), "precious");
        EXPECT_EQ(namesIn(root / "elsewhere"), (std::vector<std::string>{"victim"}));
        // No staging folder stays behind.
        EXPECT_EQ(namesIn(root / "out"), (std::vector<std::string>{"unpacked"}));
    }
}

TEST_F(HostFiles, AFolderWithFilesIsWrittenIntoOnlyWhenAskedAndSaysWhatItReplaced) {
    const fs::path target = root / "out" / "unpacked";
    fs::create_directory(target);
    put(target / "intro.txt", "edited by hand");
    put(target / "notes.txt", "the user's own");
    host::StagedFolder staged;
    EXPECT_EQ(host::beginStagedFolder(target, staged), HostError::NotEmpty);
    EXPECT_TRUE(staged.staging.empty());
    ASSERT_EQ(host::beginStagedFolder(target, staged, true), HostError::None);
    ASSERT_EQ(host::writeStagedFile(staged, "intro.txt", bytesOf("unpacked")), HostError::None);
    ASSERT_EQ(host::writeStagedFile(staged, "issue.toml", bytesOf("manifest")), HostError::None);
    EXPECT_EQ(host::commitStagedFolder(staged), HostError::NotEmpty);
    std::vector<std::string> replaced;
    ASSERT_EQ(host::mergeStagedFolder(staged, nullptr, &replaced), HostError::None);
    EXPECT_EQ(replaced, (std::vector<std::string>{"intro.txt"}));
    EXPECT_EQ(contents(target / "intro.txt"), "unpacked");
    EXPECT_EQ(contents(target / "notes.txt"), "the user's own");
    EXPECT_EQ(namesIn(target), (std::vector<std::string>{"intro.txt", "issue.toml", "notes.txt"}));
}

TEST_F(HostFiles, AStagedFileNeedsASafeNameAndANewOne) {
    host::StagedFolder staged;
    ASSERT_EQ(host::beginStagedFolder(root / "out" / "x", staged), HostError::None);
    const struct {
        std::string name;
        HostError error;
    } cases[] = {
        {"ok.txt", HostError::None},       {"sub/ok.txt", HostError::None},        {"ok.txt", HostError::Exists},     {"../escape", HostError::Invalid},
        {"/abs", HostError::Invalid},    {"a/../../b", HostError::Invalid},    {"", HostError::Invalid},           {"sub/", HostError::Invalid},
        {"back\\slash", HostError::Invalid}, {std::string("nul\0x", 5), HostError::Invalid}, {"..", HostError::Invalid}, {"ok.txt/x", HostError::PathNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::writeStagedFile(staged, c.name, bytesOf("x")), c.error) << host::printableName(c.name);
    }
    host::abandonStagedFolder(staged);
    EXPECT_EQ(namesIn(root / "out").size(), 0u);
    EXPECT_EQ(namesIn(root), (std::vector<std::string>{"elsewhere", "out"}));
}

TEST_F(HostFiles, AbandoningRemovesEverythingStaged) {
    host::StagedFolder staged;
    ASSERT_EQ(host::beginStagedFolder(root / "out" / "x", staged), HostError::None);
    ASSERT_EQ(host::writeStagedFile(staged, "a/b/c", bytesOf("x")), HostError::None);
    host::abandonStagedFolder(staged);
    EXPECT_TRUE(staged.staging.empty());
    EXPECT_TRUE(namesIn(root / "out").empty());
}

// ---- writing a new file ------------------------------------------------------------------

TEST_F(HostFiles, ANewFileNeverTakesANameInUse) {
    const fs::path target = root / "out" / "shot-001.png";
    EXPECT_EQ(host::writeNewFile(target, bytesOf("1")), HostError::None);
    EXPECT_EQ(host::writeNewFile(target, bytesOf("2")), HostError::Exists);
    EXPECT_EQ(contents(target), "1");
    const fs::path dangling = root / "out" / "shot-002.png";
    fs::create_symlink(root / "elsewhere" / "made", dangling);
    EXPECT_EQ(host::writeNewFile(dangling, bytesOf("3")), HostError::Exists);
    EXPECT_FALSE(fs::exists(root / "elsewhere" / "made"));
    EXPECT_EQ(namesIn(root / "out"), (std::vector<std::string>{"shot-001.png", "shot-002.png"}));
}

// ---- reading: regular files only, at once ------------------------------------------------

TEST_F(HostFiles, OnlyARegularFileIsOpenedAndNothingElseWaits) {
    // A FIFO with no writer would block an ordinary open forever; a device is never opened.
    const fs::path fifo = root / "out" / "KALMIR#1.SPP";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(root / "out" / "KALMIR#1.MUS");
    fs::create_symlink(fifo, root / "out" / "LINK.SPP");
    fs::create_symlink("/dev/zero", root / "out" / "KALMIR#1.CFG");
    put(root / "out" / "PLAIN.SPP", "plain");
    const fs::path socketPath = root / "out" / "SOCKET";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = socketPath.string();
    const bool haveSocket = socketName.size() < sizeof address.sun_path;
    if (haveSocket) {
        std::copy(socketName.begin(), socketName.end(), address.sun_path);
        ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    const struct {
        fs::path path;
        HostError error;
    } cases[] = {
        {fifo, HostError::NotRegular},
        {root / "out" / "LINK.SPP", HostError::NotRegular},
        {root / "out" / "KALMIR#1.MUS", HostError::IsFolder},
        {root / "out" / "KALMIR#1.CFG", HostError::NotRegular},
        {"/dev/null", HostError::NotRegular},
        {"/dev/zero", HostError::NotRegular},
        {root / "out" / "MISSING", HostError::NotFound},
        {root / "out" / "PLAIN.SPP" / "X", HostError::PathNotFound},
        {root / "out" / "PLAIN.SPP", HostError::None},
    };
    for (const auto& c : cases) {
        host::ReadHandle handle;
        EXPECT_EQ(host::openHostFile(c.path, handle), c.error) << c.path;
        EXPECT_EQ(handle.open(), c.error == HostError::None) << c.path;
        Bytes bytes;
        EXPECT_EQ(host::readWholeFile(c.path, 1024, bytes), c.error) << c.path;
        host::closeHandle(handle);
    }
    if (haveSocket) {
        host::ReadHandle handle;
        EXPECT_EQ(host::openHostFile(socketPath, handle), HostError::NotRegular);
    }
    ::close(sock);
    // The same through the issue folder, by the names the reader asks for.
    host::issueFiles.folder = root / "out";
    for (const char* name : {"KALMIR#1.SPP", "kalmir#1.spp", "KALMIR#1.CFG"}) {
        host::ReadHandle handle;
        EXPECT_EQ(host::openIssueFile(name, handle), HostError::NotRegular) << name;
    }
    host::ReadHandle handle;
    EXPECT_EQ(host::openIssueFile("KALMIR#1.MUS", handle), HostError::IsFolder);
    // The listing of the folder holds only the regular file.
    EXPECT_EQ(host::listIssueFolder(), (std::vector<std::string>{"PLAIN.SPP"}));
    EXPECT_EQ(host::openHostFileCount(), 0u);
}

TEST_F(HostFiles, ASizeAboveTheCapIsRefusedBeforeAnythingIsRead) {
    // A sparse file of 8 GB: reading it whole would take that much memory.
    const fs::path big = root / "out" / "BIG.RAW";
    put(big, "");
    fs::resize_file(big, std::uint64_t{8} << 30);
    struct Case {
        std::uint64_t cap;
        HostError error;
    };
    for (const Case c : {Case{1024, HostError::TooLarge}, Case{(std::uint64_t{8} << 30) - 1, HostError::TooLarge}}) {
        Bytes bytes{1, 2, 3};
        EXPECT_EQ(host::readWholeFile(big, c.cap, bytes), c.error);
        EXPECT_EQ(bytes, (Bytes{1, 2, 3}));   // untouched
    }
    fs::resize_file(big, 1024);
    Bytes bytes;
    EXPECT_EQ(host::readWholeFile(big, 1024, bytes), HostError::None);
    EXPECT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(host::readWholeFile(big, 1023, bytes), HostError::TooLarge);
    EXPECT_EQ(host::openHostFileCount(), 0u);
}

TEST_F(HostFiles, ReadsComeFromMemoryWhenTheIssueIsThere) {
    host::issueFiles.inMemory = true;
    host::issueFiles.memory = {{"KALMIR#1.SPP", bytesOf("archive"), true}, {"music.mod", bytesOf("mod"), false}};
    host::ReadHandle handle;
    ASSERT_EQ(host::openIssueFile("kalmir#1.spp", handle), HostError::None);
    Bytes buffer(4);
    HostError error = HostError::None;
    EXPECT_EQ(host::readAt(handle, 3, buffer, error), 4);
    EXPECT_EQ(buffer, bytesOf("hive"));
    EXPECT_EQ(host::readAt(handle, 7, buffer, error), 0);
    EXPECT_FALSE(handle.writable);
    host::closeHandle(handle);
    EXPECT_EQ(host::openIssueFile("MISSING", handle), HostError::NotFound);
    EXPECT_EQ(host::openIssueFile("dir/MISSING", handle), HostError::PathNotFound);
    EXPECT_FALSE(host::issueFolderWritable());
}

TEST_F(HostFiles, LeftHandlesAreClosedTogether) {
    put(root / "out" / "A", "a");
    host::ReadHandle one, two;
    ASSERT_EQ(host::openHostFile(root / "out" / "A", one), HostError::None);
    ASSERT_EQ(host::openHostFile(root / "out" / "A", two), HostError::None);
    EXPECT_EQ(host::openHostFileCount(), 2u);
    host::closeLeftHandles();
    EXPECT_EQ(host::openHostFileCount(), 0u);
}

// ---- names -------------------------------------------------------------------------------

TEST(HostNames, ASafeFileNameStaysInItsFolder) {
    // The limit is 255 bytes, not characters. Dots inside a name are fine, but names made of dots
    // and blanks alone are not. The name with a zero byte is given its length, as a plain literal
    // would end at "a" and be accepted.
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"KALMIR#1.SPP", true},  {"a..b", true},           {"ąę.png", true},       {".hidden", true},
        {std::string(255, 'x'), true},
        {"", false},             {".", false},             {"..", false},          {"...", false},
        {" . ", false},          {"../EVIL1", false},      {"/X/AB3", false},      {"a/b", false},
        {"a\\b", false},         {std::string("a\0b", 3), false}, {"tab\there", false}, {"esc\x1b[2J", false},
        {"del\x7f", false},      {std::string(256, 'x'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(host::isSafeFileName(c.name), c.safe) << host::printableName(c.name);
}

TEST(HostNames, PrintableNamesEscapeWhatATerminalWouldObey) {
    // `max` counts the bytes shown before the "...": in "ab\x01zz" with 4, the escape alone takes
    // 4 and would make 6, so the text stops after "ab". Some literals are split in two because a
    // hex escape takes in every hex digit that follows it: "\x9b31" would be one escape.
    const struct {
        std::string name;
        std::size_t max;
        std::string shown;
    } cases[] = {
        {"KALMIR#1.SPP:MENU.SPP", 200, "KALMIR#1.SPP:MENU.SPP"},
        {"za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", 200, "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87"},  // zażółć
        {std::string("a\0b", 3), 200, "a\\x00b"},
        {"\x1b[2J\x07", 200, "\\x1B[2J\\x07"},
        {"\x7f", 200, "\\x7F"},
        {"\xc2\x9b" "31m", 200, "\\xC2\\x9B31m"},        // C1 CSI
        {"\xc0\xaf", 200, "\\xC0\\xAF"},                 // overlong '/'
        {"\xed\xa0\x80", 200, "\\xED\\xA0\\x80"},        // a surrogate
        {"\xf8\x88\x80\x80\x80", 200, "\\xF8\\x88\\x80\\x80\\x80"},
        {"\xe2\x82", 200, "\\xE2\\x82"},                 // cut short
        {"\xf0\x9f\x98\x80", 200, "\xf0\x9f\x98\x80"},
        {"abcdef", 4, "abcd..."},
        {"ab\x01zz", 4, "ab..."},                        // an escape is never cut in half
        {"a\xc5\xbc" "b", 2, "a..."},                    // nor a character
    };
    for (const auto& c : cases) EXPECT_EQ(host::printableName(c.name, c.max), c.shown);
    const std::string longName(10000, 'A');
    // Without a second argument the limit is 200, so 10,000 letters come out as 203 characters.
    EXPECT_EQ(host::printableName(longName), std::string(200, 'A') + "...");
}

TEST(HostNames, ConfigHomeFollowsXdg) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, because that call may free or overwrite the text `saved`
    // points to. Afterwards `saved` only tells whether the variable was set.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-here", 1);
    EXPECT_EQ(host::configHome(), fs::path("/tmp/xdg-here"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    // A relative value is ignored and the default is used. Only the last part is compared, since
    // the home folder differs from one machine to the next.
    EXPECT_EQ(host::configHome().filename(), ".config");
    // A variable that was set is put back, even if it was empty, and one that was not set is
    // removed again, so later tests see the environment as it was.
    if (saved) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace kalmir
