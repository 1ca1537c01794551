// The issue named on the command line: the demo issue packed by the packers at hand, and in a
// lower-case subfolder, shows the same first screens as the unpacked issue; settings of an
// archive go to the configuration folder under a name from its content; damaged and hostile
// archives end with one report and write nothing. Skipped when the demo issue is missing.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/issue_location.h"
#include "magazine/chooser.h"
#include "magazine/device_menu.h"
#include "runtime/host_files.h"
#include "storage/issue_archive.h"
#include "tests/app/reader_run.h"
#include "tests/runtime/demo_issue.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Comes from the build, so the tests find the demo issue whatever folder they are started in. They
// work on copies and leave this one alone.
const fs::path kDemo = fs::path(KALMIR_BINARY_DIR) / "issue";
const char* const kDemoFiles[] = {"KALMIR#1.SPP", "KALMIR#1.MUS"};
// The title has faded out and the main screen in; the pointer is parked on the frame.
const std::string kFirstScreens = "wait 200\nmove 600 60\nwait 2\n";

// Pixels are only colour numbers, so the DAC values are compared as well: the same picture under
// another palette counts as a different screen.
struct Screen {
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> dac;
    bool operator==(const Screen&) const = default;
};

// Takes copies, because the next run draws into the same buffers. Call it after the run to be
// recorded and before another starts.
Screen shownScreen() {
    const auto fb = platform::framebuffer();
    const auto dac = platform::dac();
    return {std::vector<std::uint8_t>(fb.begin(), fb.begin() + platform::kScreenWidth * platform::kScreenHeight),
            std::vector<std::uint8_t>(dac.begin(), dac.end())};
}

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
    // The stream iterators take every byte, white space included. A file that cannot be opened
    // gives an empty vector, so where absence matters the tests ask fs::exists.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // Replaces an existing file but does not create folders: the parent must be there already.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Asks the shell, whose exit status is 0 when it finds the command. The name goes into the line
// unquoted, so it must be a plain word.
bool havePacker(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// Every file below `dir`, as paths relative to it.
std::vector<std::string> filesBelow(const fs::path& dir) {
    std::vector<std::string> names;
    // A folder that was never made counts as empty, so one check covers both a folder left empty
    // and a configuration folder nobody created.
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Folders are left out, so an empty one goes unnoticed. The order is that of the directory
        // iterator and not fixed, so tests compare a single name or the number of names.
        if (!e.is_directory()) names.push_back(fs::relative(e.path(), dir).string());
    }
    return names;
}

// One member of an archive written with libarchive's writer (names and kinds no packer makes).
struct Member {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // With these defaults a name and its bytes describe a regular file. A link needs AE_IFLNK and
    // a target and carries no bytes.
    mode_t type = AE_IFREG;
    std::string linkTarget = {};
};

// Writes the members in the given order as a zip or, with false, a tar archive. Names go in
// unchanged, so \"../\" and leading slashes reach the reader as written here.
std::vector<std::uint8_t> writeArchive(const std::vector<Member>& members, bool zipFormat) {
    archive* a = archive_write_new();
    if (zipFormat) {
        archive_write_set_format_zip(a);
    } else {
        archive_write_set_format_pax_restricted(a);
    }
    // libarchive writes straight into this buffer, so it may not be resized before the archive is
    // closed. Its 4 MB have to hold the whole archive.
    std::vector<std::uint8_t> out(4 << 20);
    std::size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0644);
        if (!m.linkTarget.empty()) archive_entry_set_symlink(e, m.linkTarget.c_str());
        // The size belongs to the entry's header, so it is set before archive_write_header, and
        // the data follow only after that call.
        archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        if (!m.bytes.empty()) archive_write_data(a, m.bytes.data(), m.bytes.size());
        archive_entry_free(e);
    }
    // Closing writes what ends the archive, such as the zip directory, and brings `used` to its
    // final value. Only then can the buffer be cut to that length.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

class IssueArgument : public ::testing::Test {
protected:
    fs::path root, work, config;
    std::string oldConfig;
    bool hadConfig = false;

    void SetUp() override {
        KALMIR_NEED_DEMO_ISSUE(fs::exists(kDemo / "KALMIR#1.SPP"), kDemo);
        root = freshDirectory("issue-argument");
        work = root / "work";      // the current folder of the runs: stays empty
        config = root / "config";  // XDG_CONFIG_HOME
        fs::create_directories(work);
        fs::copy(kDemo, root / "demo");
        if (const char* c = std::getenv("XDG_CONFIG_HOME")) {
            hadConfig = true;
            oldConfig = c;
        }
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    void TearDown() override {
        if (root.empty()) return;
        if (hadConfig) {
            ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        host::resetIssueFiles();
        fs::remove_all(root);
    }

    // The issue reaches the reader only as its argument. The current folder is `work`, so a file
    // written relative to it would show up there and fail the test.
    RunResult runWith(const std::string& issue, const std::string& script = kFirstScreens) {
        platform::headless::Options options;
        options.issue = issue;
        return runIn(work, script, options);
    }

    // Packs the demo issue with a shell command run in a copy of its folder; false when the
    // command fails.
    bool pack(const std::string& command) {
        // The folder change applies only to this shell, so \"../issue.zip\" ends up in root,
        // beside the copy and not inside it. The parts are joined by &&, so a failure in any of
        // them makes the status non-zero.
        const std::string line = "cd '" + (root / "demo").string() + "' && " + command + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }
};

TEST_F(IssueArgument, EveryPackedFormShowsTheSameFirstScreensAsTheFolder) {
    const RunResult plain = runIn(root / "demo", kFirstScreens);
    ASSERT_EQ(plain.status, 0) << plain.console;
    const Screen expected = shownScreen();
    fs::remove(root / "demo" / kSettingsFile);

    struct Form {
        std::string packer, file, command;
    };
    const Form forms[] = {
        {"zip", "issue.zip", "zip -q -X ../issue.zip KALMIR#1.SPP KALMIR#1.MUS"},
        {"tar", "issue.tar", "tar cf ../issue.tar KALMIR#1.SPP KALMIR#1.MUS"},
        {"gzip", "issue.tar.gz", "tar czf ../issue.tar.gz KALMIR#1.SPP KALMIR#1.MUS"},
        {"bzip2", "issue.tar.bz2", "tar cjf ../issue.tar.bz2 KALMIR#1.SPP KALMIR#1.MUS"},
        {"xz", "issue.tar.xz", "tar cJf ../issue.tar.xz KALMIR#1.SPP KALMIR#1.MUS"},
        {"7z", "issue.7z", "7z a -bd ../issue.7z KALMIR#1.SPP KALMIR#1.MUS"},
        {"lha", "issue.lzh", "lha aq ../issue.lzh KALMIR#1.SPP KALMIR#1.MUS"},
        // The issue one folder down inside the archive, as archives of old CDs hold them.
        {"zip", "nested.zip", "mkdir -p ../n/MAG/NR1 && cp KALMIR#1.SPP KALMIR#1.MUS ../n/MAG/NR1 && "
                              "cd ../n && zip -q -r ../nested.zip MAG"},
    };
    int tried = 0;
    for (const Form& f : forms) {
        if (!havePacker(f.packer)) {
            std::printf("[  NOTICE  ] %s not installed: %s not tried\n", f.packer.c_str(), f.file.c_str());
            continue;
        }
        ASSERT_TRUE(pack(f.command)) << f.command;
        const fs::path archiveFile = root / f.file;
        const std::vector<std::uint8_t> before = fileBytes(archiveFile);
        const RunResult r = runWith(archiveFile.string());
        ASSERT_EQ(r.status, 0) << f.file << ": " << r.console;
        EXPECT_TRUE(shownScreen() == expected) << f.file;
        EXPECT_EQ(fileBytes(archiveFile), before) << f.file << " was written";
        EXPECT_TRUE(filesBelow(work).empty()) << f.file;
        // Named after the issue's own KALMIR#1.SPP: every packed form shares the settings.
        EXPECT_TRUE(fs::exists(settingsFolder() / settingsNameFor(fileBytes(root / "demo" / "KALMIR#1.SPP")))) << f.file;
        ++tried;
    }
    EXPECT_GT(tried, 0);

    // A copy from a FAT disk: lower-case names, two folders down from the folder named.
    const fs::path lower = root / "copy" / "mag" / "nr1";
    fs::create_directories(lower);
    fs::copy_file(root / "demo" / "KALMIR#1.SPP", lower / "kalmir#1.spp");
    fs::copy_file(root / "demo" / "KALMIR#1.MUS", lower / "kalmir#1.mus");
    const RunResult r = runWith((root / "copy").string());
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(shownScreen() == expected);
    // A writable folder keeps its settings beside the issue, as the reader always did.
    EXPECT_TRUE(fs::exists(lower / kSettingsFile));
    EXPECT_TRUE(filesBelow(work).empty());

    // The issue archive itself named: its folder.
    const RunResult named = runWith((lower / "kalmir#1.spp").string());
    ASSERT_EQ(named.status, 0) << named.console;
    EXPECT_TRUE(shownScreen() == expected);
}

TEST_F(IssueArgument, AnArchiveKeepsItsSettingsInTheConfigurationFolderWhenRenamed) {
    if (!havePacker("zip")) GTEST_SKIP() << "zip not installed";
    ASSERT_TRUE(pack("zip -q -X ../first.zip KALMIR#1.SPP KALMIR#1.MUS"));
    const std::vector<std::uint8_t> bytes = fileBytes(root / "first.zip");
    const std::vector<std::uint8_t> issueArchive = fileBytes(root / "demo" / "KALMIR#1.SPP");
    const fs::path settings = config / "kalmir" / settingsNameFor(issueArchive);
    fs::create_directories(settings.parent_path());
    const std::array<std::uint8_t, 2> stored = {1, 2};  // silence, CMF and MIDI files
    writeBytes(settings, stored);
    fs::rename(root / "first.zip", root / "renamed.zip");

    const RunResult r = runWith((root / "renamed.zip").string());
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(soundSettings.musicType, 2);
    EXPECT_EQ(fileBytes(settings), std::vector<std::uint8_t>(stored.begin(), stored.end()));
    EXPECT_EQ(filesBelow(config), std::vector<std::string>{"kalmir/" + settingsNameFor(issueArchive)});
    EXPECT_EQ(fileBytes(root / "renamed.zip"), bytes);
}

TEST_F(IssueArgument, AReadOnlyFolderKeepsItsSettingsInTheConfigurationFolder) {
    // Root may write in spite of the mode bits, so the folder would not count as read-only.
    if (::geteuid() == 0) GTEST_SKIP() << "run as root: every folder can be written";
    const fs::path folder = root / "demo";
    ::chmod(folder.c_str(), 0555);
    const RunResult r = runWith(folder.string());
    ::chmod(folder.c_str(), 0755);
    // The mode is restored before this check, because a failed ASSERT leaves the test at once, and
    // TearDown could not delete files from a folder without write permission.
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(fs::exists(folder / kSettingsFile));
    // For a folder the name comes from the bytes of KALMIR#1.SPP, where an archive uses the bytes
    // of the whole archive.
    EXPECT_TRUE(fs::exists(config / "kalmir" / settingsNameFor(fileBytes(folder / "KALMIR#1.SPP"))));
}

TEST_F(IssueArgument, NoArgumentInAReadOnlyFolderKeepsItsSettingsInTheConfigurationFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "run as root: every folder can be written";
    const fs::path folder = root / "demo";
    ::chmod(folder.c_str(), 0555);
    platform::headless::Options options;
    const std::string script = std::string(kFirstScreens);
    const RunResult r = runIn(folder, script, options);
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_FALSE(fs::exists(folder / kSettingsFile));
    EXPECT_TRUE(fs::exists(config / "kalmir" / settingsNameFor(fileBytes(folder / "KALMIR#1.SPP"))));
}

TEST_F(IssueArgument, TheChooserListsTheModulesBesideTheIssueInTheArchive) {
    const std::vector<std::uint8_t> spp = fileBytes(root / "demo" / "KALMIR#1.SPP");
    const fs::path file = root / "shelf.tar";
    // The issue lies in CD/NR1. One module sits beside it, one a folder below and one a folder
    // above, so a list that ignored folders would show three modules.
    writeBytes(file, writeArchive({{"CD/NR1/KALMIR#1.SPP", spp}, {"CD/NR1/TUNE.MOD", {1, 2}}, {"CD/NR1/SUB/DEEP.MOD", {3}},
                                   {"CD/OTHER.MOD", {4}}, {"CD/NR1/SONG.MID", {5}}},
                                  false));
    openIssue(file.string());
    // Stops here if the issue is not held in memory, as the lists below are meant to come from the
    // archive's entries.
    ASSERT_TRUE(host::issueFiles.inMemory);
    EXPECT_EQ(musicFileList(1).items, (std::vector<std::string>{"brak", "TUNE.MOD"}));
    EXPECT_EQ(musicFileList(2).items, (std::vector<std::string>{"brak", "SONG.MID"}));
}

TEST_F(IssueArgument, SettingsKeptElsewhereAreReadAndWrittenThereOnly) {
    // What a read-only folder gets (the run above needs a user other than root to show it).
    host::resetIssueFiles();
    // Sets the shared state by hand, with the issue in one folder and the settings in another, so
    // the case runs under any user.
    host::issueFiles.folder = root / "demo";
    host::issueFiles.settingsPath = settingsFolder() / "KALMIR#1-0123456789abcdef.CFG";
    // A decoy with device 5. No settings file exists yet at settingsPath, so the 1 expected below
    // is what readSettings gives without one, and a 5 would mean that the decoy was read.
    writeBytes(root / "demo" / kSettingsFile, std::array<std::uint8_t, 2>{5, 1});
    readSettings();
    EXPECT_EQ(soundSettings.deviceChoice, 1) << "the file beside the issue was read";
    soundSettings = {4, 2};
    writeSettings();
    EXPECT_EQ(fileBytes(host::issueFiles.settingsPath), (std::vector<std::uint8_t>{4, 2}));
    EXPECT_EQ(fileBytes(root / "demo" / kSettingsFile), (std::vector<std::uint8_t>{5, 1}));
    // Cleared so that the 4 and 2 checked next can only come from the file written above.
    soundSettings = {};
    readSettings();
    EXPECT_EQ(soundSettings.deviceChoice, 4);
    EXPECT_EQ(soundSettings.musicType, 2);
}

TEST_F(IssueArgument, DamagedAndHostileArchivesEndWithOneReportAndWriteNothing) {
    const std::vector<std::uint8_t> spp = fileBytes(root / "demo" / "KALMIR#1.SPP");
    const std::vector<std::uint8_t> mus = fileBytes(root / "demo" / "KALMIR#1.MUS");
    std::vector<std::uint8_t> whole = writeArchive({{"KALMIR#1.SPP", spp}, {"KALMIR#1.MUS", mus}}, true);
    std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    std::vector<std::uint8_t> truncatedTar = writeArchive({{"KALMIR#1.SPP", spp}, {"KALMIR#1.MUS", mus}}, false);
    truncatedTar.resize(truncatedTar.size() / 3);

    struct Case {
        std::string file;
        std::vector<std::uint8_t> bytes;
        std::string report;
    };
    std::vector<Case> cases = {
        {"truncated.zip", truncated, "damaged archive"},
        {"truncated.tar", truncatedTar, "damaged archive"},
        {"up.zip", writeArchive({{"../KALMIR#1.SPP", spp}}, true), "unsafe name '../KALMIR#1.SPP'"},
        {"deep.tar", writeArchive({{"a/../../KALMIR#1.SPP", spp}}, false), "unsafe name"},
        {"absolute.tar", writeArchive({{"/tmp/KALMIR#1.SPP", spp}}, false), "unsafe name '/tmp/KALMIR#1.SPP'"},
        {"link.tar", writeArchive({{"KALMIR#1.SPP", spp}, {"KALMIR#1.MUS", {}, AE_IFLNK, "/etc/passwd"}}, false),
         "link entry 'KALMIR#1.MUS'"},
        {"link.zip", writeArchive({{"KALMIR#1.MUS", {}, AE_IFLNK, "../../x"}, {"KALMIR#1.SPP", spp}}, true),
         "link entry 'KALMIR#1.MUS'"},
        {"text.zip", std::vector<std::uint8_t>(100, 'x'), "not an archive"},
        {"two.zip", writeArchive({{"a/KALMIR#1.SPP", spp}, {"b/kalmir#1.spp", spp}}, true),
         "two.zip: 2 issues inside; open one of them: " + (root / "two.zip/a").string() + " " +
             (root / "two.zip/b").string() + "\n"},
        {"none.zip", writeArchive({{"KALMIR#1.MUS", mus}}, true), "Brak pliku."},
    };
    if (havePacker("zip")) {
        writeBytes(root / "demo" / "README", std::vector<std::uint8_t>(10, 'r'));
        EXPECT_TRUE(pack("zip -q -P secret ../encrypted.zip KALMIR#1.SPP KALMIR#1.MUS"));
        cases.push_back({"encrypted.zip", fileBytes(root / "encrypted.zip"), "encrypted entry 'KALMIR#1.SPP'"});
        // 70 MB of zeros packs into some 70 KB.
        EXPECT_TRUE(pack("head -c 73400320 /dev/zero > ZEROS && zip -q ../bomb.zip KALMIR#1.SPP ZEROS && rm ZEROS"));
        cases.push_back({"bomb.zip", fileBytes(root / "bomb.zip"), "more than 64 MB unpacked, at 'ZEROS'"});
    } else {
        std::printf("[  NOTICE  ] zip not installed: the encrypted archive and the zip bomb not tried\n");
    }

    for (const Case& c : cases) {
        const fs::path file = root / c.file;
        writeBytes(file, c.bytes);
        const RunResult r = runWith(file.string());
        EXPECT_EQ(r.status, 1) << c.file << ": " << r.console;
        EXPECT_NE(r.console.find(c.report), std::string::npos) << c.file << ": " << r.console;
        EXPECT_EQ(fileBytes(file), c.bytes) << c.file;
        EXPECT_TRUE(filesBelow(work).empty()) << c.file;
        EXPECT_TRUE(filesBelow(config).empty()) << c.file;
    }
}

TEST_F(IssueArgument, AMissingIssueIsReportedAsAMissingFileNamingWhereItWasLookedFor) {
    struct Case {
        // The name reported can differ from the argument: a folder without an issue is reported as
        // that folder with KALMIR#1.SPP added.
        std::string argument, fileName;
        std::int16_t code;
    };
    fs::create_directories(root / "empty" / "sub");
    // In the fourth case even the folder x is missing, and the code is still \"file not found\".
    // Only a file standing where a folder is needed gives \"path not found\".
    const Case cases[] = {
        {(root / "nothing.zip").string(), (root / "nothing.zip").string(), kExitFileNotFound},
        {(root / "empty").string(), (root / "empty" / "KALMIR#1.SPP").string(), kExitFileNotFound},
        {(root / "empty" / "KALMIR#1.SPP").string(), (root / "empty" / "KALMIR#1.SPP").string(), kExitFileNotFound},
        {(root / "empty" / "sub" / "x" / "KALMIR#1.SPP").string(), (root / "empty" / "sub" / "x" / "KALMIR#1.SPP").string(),
         kExitFileNotFound},
        // A file where a folder should be.
        {(root / "demo" / "KALMIR#1.MUS" / "issue.zip").string(), (root / "demo" / "KALMIR#1.MUS" / "issue.zip").string(),
         kExitPathNotFound},
    };
    for (const Case& c : cases) {
        const RunResult r = runWith(c.argument);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.exitCode, c.code) << c.argument;
        // The line break is part of the text searched for, so a longer path that merely starts
        // with the expected name does not pass.
        EXPECT_NE(r.console.find("File name: " + c.fileName + "\n"), std::string::npos) << r.console;
        EXPECT_TRUE(filesBelow(work).empty());
    }
}

TEST_F(IssueArgument, SeveralIssuesInAFolderAreListedAndNoneIsOpened) {
    for (const char* sub : {"one", "two"}) {
        fs::create_directories(root / "shelf" / sub);
        fs::copy_file(root / "demo" / "KALMIR#1.SPP", root / "shelf" / sub / "KALMIR#1.SPP");
    }
    const RunResult r = runWith((root / "shelf").string());
    EXPECT_EQ(r.status, 1);
    const std::string shelf = (root / "shelf").string();
    EXPECT_NE(r.console.find("2 issues inside; open one of them: " + shelf + "/one " + shelf + "/two\n"),
              std::string::npos)
        << r.console;
    EXPECT_TRUE(filesBelow(root / "shelf").size() == 2);
    // Each listed argument opens its issue.
    for (const char* sub : {"one", "two"}) {
        const RunResult one = runWith(shelf + "/" + sub);
        EXPECT_EQ(one.status, 0) << sub << ": " << one.console;
    }
}

// An ISO 9660 image (Rock Ridge names) of these members, written by libarchive.
std::vector<std::uint8_t> isoImage(const std::vector<Member>& members, std::size_t capacity) {
    archive* a = archive_write_new();
    archive_write_set_format_iso9660(a);
    std::vector<std::uint8_t> out(capacity);
    std::size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.bytes.size()));
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        if (!m.bytes.empty()) archive_write_data(a, m.bytes.data(), m.bytes.size());
        archive_entry_free(e);
    }
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// A collection holds several issues; a path continues past the archive file into the folder of
// one (ASCII case ignored inside), and the refusal of several lists arguments that work.
TEST_F(IssueArgument, APathIntoACollectionOpensTheIssueInTheNamedFolder) {
    const std::vector<std::uint8_t> spp = fileBytes(root / "demo" / "KALMIR#1.SPP");
    const std::vector<std::uint8_t> mus = fileBytes(root / "demo" / "KALMIR#1.MUS");
    const fs::path zip = root / "collection.zip";
    writeBytes(zip, writeArchive({{"nr1/KALMIR#1.SPP", spp}, {"nr1/KALMIR#1.MUS", mus}, {"nr1/ONE.MOD", {1}},
                                  {"nr2/KALMIR#1.SPP", spp}, {"nr2/KALMIR#1.MUS", mus}, {"nr2/TWO.MOD", {2}}},
                                 true));
    const std::string collection = zip.string();
    struct Case {
        std::string argument;
        std::string module;  // the module beside the issue opened
    };
    const Case cases[] = {
        {collection + "/nr2", "TWO.MOD"},
        {collection + "/NR2/", "TWO.MOD"},
        {collection + "/nr1/KALMIR#1.SPP", "ONE.MOD"},
        {collection + "/nr1", "ONE.MOD"},
    };
    for (const Case& c : cases) {
        const RunResult r = runWith(c.argument);
        ASSERT_EQ(r.status, 0) << c.argument << ": " << r.console;
        EXPECT_EQ(musicFileList(1).items, (std::vector<std::string>{"brak", c.module})) << c.argument;
        // Only the chosen folder's files are kept.
        EXPECT_EQ(host::issueFiles.memory.size(), 3u) << c.argument;
    }
    EXPECT_EQ(issueArgumentsIn(collection), (std::vector<std::string>{collection + "/nr1", collection + "/nr2"}));

    const RunResult several = runWith(collection);
    EXPECT_EQ(several.status, 1);
    EXPECT_NE(several.console.find("2 issues inside; open one of them: " + collection + "/nr1 " + collection + "/nr2\n"),
              std::string::npos)
        << several.console;

    // A folder that is not inside, a folder past a file that is no archive.
    const RunResult missing = runWith(collection + "/nr3");
    EXPECT_EQ(missing.exitCode, kExitPathNotFound) << missing.console;
    EXPECT_NE(missing.console.find("File name: " + collection + "/nr3\n"), std::string::npos) << missing.console;
    EXPECT_TRUE(filesBelow(work).empty());
}

// A CD image larger than the 64 MB kept in memory, with two issues and extras: the issue named
// by its folder inside opens, and its settings are those of the same issue in a folder or a zip.
TEST_F(IssueArgument, AnIssueOpensFromItsFolderInsideACdImageLargerThanTheMemoryLimit) {
    const std::vector<std::uint8_t> spp = fileBytes(root / "demo" / "KALMIR#1.SPP");
    const std::vector<std::uint8_t> mus = fileBytes(root / "demo" / "KALMIR#1.MUS");
    const fs::path iso = root / "cd.iso";
    writeBytes(iso, isoImage({{"EXTRAS/VIDEO.BIN", std::vector<std::uint8_t>(kMaxIssueArchiveBytes + (4 << 20), 7)},
                              {"MAGS/KALMIR/07/KALMIR#1.SPP", spp},
                              {"MAGS/KALMIR/07/KALMIR#1.MUS", mus},
                              {"MAGS/KALMIR/08/KALMIR#1.SPP", spp},
                              {"MAGS/KALMIR/08/KALMIR#1.MUS", mus},
                              {"MAGS/KALMIR/08/EIGHT.MOD", {8}}},
                             kMaxIssueArchiveBytes + (16 << 20)));
    ASSERT_GT(fs::file_size(iso), kMaxIssueArchiveBytes);
    const RunResult r = runWith(iso.string() + "/mags/kalmir/08");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(musicFileList(1).items, (std::vector<std::string>{"brak", "EIGHT.MOD"}));
    const RunResult seven = runWith(iso.string() + "/MAGS/KALMIR/07");
    ASSERT_EQ(seven.status, 0) << seven.console;
    EXPECT_EQ(musicFileList(1).items, (std::vector<std::string>{"brak"}));
    const RunResult both = runWith(iso.string() + "/MAGS");
    EXPECT_NE(both.console.find("2 issues inside; open one of them: " + iso.string() + "/MAGS/KALMIR/07 " + iso.string() +
                                "/MAGS/KALMIR/08\n"),
              std::string::npos)
        << both.console;
    // The image and a zip of the issue keep one settings file, named after KALMIR#1.SPP.
    if (havePacker("zip")) {
        ASSERT_TRUE(pack("zip -q -X ../one.zip KALMIR#1.SPP KALMIR#1.MUS"));
        ASSERT_EQ(runWith((root / "one.zip").string()).status, 0);
    }
    EXPECT_EQ(filesBelow(config), std::vector<std::string>{"kalmir/" + settingsNameFor(spp)});
}

}  // namespace
}  // namespace kalmir
