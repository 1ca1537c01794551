// The reader's own files on a hostile issue folder, run by kalmir-headless: a FIFO, device or
// folder under an issue name ends the run at once with the exit report (no frame limit needed);
// a link planted at the settings file or beside it is never followed; two readers ending
// together in one folder both end orderly and leave the settings file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "storage/archive_directory.h"
#include "storage/archive_writer.h"
#include "tests/platform/process_runner.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/demo_issue.h"
#include "tools/kinds/menu_file.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::ProcessResult;
using testing::programPath;
using testing::runProcess;
using testing_support::readBytes;
using testing_support::writeBytes;

const fs::path kDemo = fs::path(KALMIR_BINARY_DIR) / "issue";
// The title fades, then KONIEC: the settings file is written on the way out.
constexpr const char* kLeave = "wait 200\nmove 40 25\nwait 2\nclick 40 25\nwait 100\n";
constexpr const char* kOrderlyEnd = "Moment...\n\nDone.\n";

class ReaderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        KALMIR_NEED_DEMO_ISSUE(fs::exists(kDemo / "KALMIR#1.SPP"), kDemo);
        root = folder.path;
    }
    // A copy of the demo issue in `dir`, with the leaving script.
    static void issueIn(const fs::path& dir) {
        fs::create_directories(dir);
        for (const char* name : {"KALMIR#1.SPP", "KALMIR#1.MUS"}) fs::copy_file(kDemo / name, dir / name);
        std::ofstream(dir / "leave.script") << kLeave;
    }
    static ProcessResult read(const fs::path& dir) {
        // No --max-frames: nothing may wait long enough to need it.
        return runProcess(programPath("kalmir-headless"), {"--script", "leave.script", "--time", "2026-05-05 14:07:09"},
                          dir, {}, std::chrono::seconds(60));
    }
    testing::TempFolder folder;
    fs::path root;
};

TEST_F(ReaderFiles, ASpecialFileUnderAnIssueNameEndsTheRunAtOnce) {
    const auto fifo = [](const fs::path& p) {
        fs::remove(p);
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    };
    const auto device = [](const fs::path& p) {
        fs::remove(p);
        fs::create_symlink("/dev/zero", p);
    };
    const auto folderThere = [](const fs::path& p) {
        fs::remove(p);
        fs::create_directory(p);
    };
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const fs::path&)> plant;
        std::string report;   // empty: the run ends orderly
    };
    const std::string unusable = "\nExit: Brak dost\xc4\x99pu do pliku.\nFile name: ";
    const Case cases[] = {
        {"archive FIFO", "KALMIR#1.SPP", fifo, unusable + "KALMIR#1.SPP\nDone.\n"},
        {"archive device", "KALMIR#1.SPP", device, unusable + "KALMIR#1.SPP\nDone.\n"},
        {"archive folder", "KALMIR#1.SPP", folderThere, unusable + "KALMIR#1.SPP\nDone.\n"},
        {"module FIFO", "KALMIR#1.MUS", fifo, unusable + "KALMIR#1.MUS\nDone.\n"},
        {"module device", "KALMIR#1.MUS", device, unusable + "KALMIR#1.MUS\nDone.\n"},
        // An unusable settings file reads as a missing one (both settings 1) and is replaced
        // by a regular file at the end.
        {"settings FIFO", "KALMIR#1.CFG", fifo, ""},
        {"settings device", "KALMIR#1.CFG", device, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root / std::to_string(n++);
        issueIn(dir);
        // The PC speaker: the module is loaded at start-up.
        if (std::string(c.name) != "KALMIR#1.CFG") writeBytes(dir / "KALMIR#1.CFG", {2, 1});
        c.plant(dir / c.name);
        const ProcessResult r = read(dir);
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.timedOut) << "the reader waited on " << c.name;
        if (c.report.empty()) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out, kOrderlyEnd);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.name)));
            EXPECT_EQ(readBytes(dir / c.name), (Bytes{1, 1}));
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            ASSERT_GE(r.out.size(), c.report.size()) << r.out;
            EXPECT_EQ(r.out.substr(r.out.size() - c.report.size()), c.report);
        }
    }
}

TEST_F(ReaderFiles, LinksPlantedAtTheSettingsFileAndItsOldTemporaryAreNotFollowed) {
    issueIn(root);
    const fs::path victim = root / "victim";
    writeBytes(victim, {5, 2, 'k', 'e', 'e', 'p'});
    fs::create_symlink(victim, root / "KALMIR#1.CF$");
    fs::create_symlink(victim, root / "KALMIR#1.CFG");
    const ProcessResult r = read(root);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, kOrderlyEnd);
    EXPECT_EQ(readBytes(victim), (Bytes{5, 2, 'k', 'e', 'e', 'p'}));
    // The settings read through the link went out to a file of their own.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "KALMIR#1.CFG")));
    EXPECT_EQ(readBytes(root / "KALMIR#1.CFG"), (Bytes{5, 2}));
    EXPECT_TRUE(fs::is_symlink(root / "KALMIR#1.CF$"));
}

TEST_F(ReaderFiles, AMenuItemsFileNameWithControlBytesReachesTheReportEscaped) {
    // Every item of the menu opens a name holding an escape sequence, a bell and a NUL.
    const std::string evil = std::string("A\x1b[2J\x07") + std::string(1, '\0') + "Z";
    const Bytes image = readBytes(kDemo / "KALMIR#1.SPP");
    const ArchiveListing listing = readArchiveDirectory(image);
    ASSERT_TRUE(listing.directory);
    std::vector<ArchiveMember> members;
    for (const auto& e : listing.directory->entries) {
        const auto bytes = *memberBytes(image, *listing.directory, e);
        ArchiveMember m{e.name, Bytes(bytes.begin(), bytes.end()), e.attributes};
        if (m.name == "MENU.SPP") {
            std::uint8_t method = 0;
            tools::MenuDefinition menu = tools::readMenuFile(m.data, &method);
            for (auto& section : menu.sections)
                for (auto& item : section.items) item.fileName = evil;
            m.data = tools::writeMenuFile(menu, method);
        }
        members.push_back(std::move(m));
    }
    issueIn(root);
    writeBytes(root / "KALMIR#1.SPP", buildFilesArchive(members));
    // The first section's pop-up, then its first item.
    std::ofstream(root / "open.script") << "wait 200\nmove 16 125\nwait 2\nclick 16 125\nwait 10\n"
                                        << "move 300 240\nwait 3\nclick 300 240\nwait 10\nclose\n";
    const ProcessResult r = runProcess(programPath("kalmir-headless"), {"--script", "open.script"}, root, {});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("\nExit: Brak pliku.\nFile name: KALMIR#1.SPP:A\\x1B[2J\\x07\\x00Z\nDone.\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
}

TEST_F(ReaderFiles, AShotThatCannotBeWrittenEndsTheRunWithStatusOne) {
    issueIn(root);
    fs::create_directory(root / "taken.png");
    std::ofstream(root / "shot.script") << "wait 20\nshot taken.png\nwait 5\n";
    const ProcessResult r = runProcess(programPath("kalmir-headless"), {"--script", "shot.script"}, root, {});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("line 2: shot taken.png"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.ends_with("Done.\n")) << r.out;
    EXPECT_TRUE(fs::is_directory(root / "taken.png"));
}

TEST_F(ReaderFiles, AWavThatCannotBeWrittenEndsTheRunWithStatusOneAndOneLine) {
    issueIn(root);
    std::ofstream(root / "long.script") << "wait 600\n";
    struct Case {
        const char* what;
        std::string command;  // run by sh in the folder
        std::string reason;
    };
    const std::string reader = programPath("kalmir-headless").string();
    const std::vector<Case> cases = {
        // 8 KB of file size allowed: the capture of ten seconds (110 KB) passes it half way.
        {"file-size limit", "ulimit -f 16; exec '" + reader + "' --script long.script --wav out.wav", "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = runProcess("/bin/sh", {"-c", c.command}, root, {});
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.signalled) << "the file-size signal is ignored";
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--wav: cannot write"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("zapisu na dysk"), std::string::npos) << r.out;  // the reader's report: a write error
        EXPECT_TRUE(r.out.ends_with("Done.\n")) << r.out;
    }
    // A device that is full from the first byte: the header cannot be written, an option error.
    if (fs::exists("/dev/full")) {
        const ProcessResult r = runProcess(programPath("kalmir-headless"), {"--script", "long.script", "--wav", "/dev/full"}, root, {});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

TEST_F(ReaderFiles, AWavOrShotNamingAFifoOrDeviceIsWrittenIntoAndStaysSo) {
    issueIn(root);
    std::ofstream(root / "shot.script") << "wait 20\nshot pipe.png\nwait 20\n";
    ASSERT_EQ(::mkfifo((root / "audio.wav").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", root / "link-to-null.wav");
    testing_support::FifoReader audio(root / "audio.wav");
    testing_support::FifoReader picture(root / "pipe.png");
    const ProcessResult r = runProcess(programPath("kalmir-headless"), {"--script", "shot.script", "--wav", "audio.wav"}, root, {});
    const std::string wav = audio.finish();
    const std::string png = picture.finish();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_GT(wav.size(), 44u + 11025u * 40 / 60 - 1000);  // 40 frames of samples after the header
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root / "audio.wav")));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root / "pipe.png")));
    // A link to a device: the link stays, the device stays one.
    fs::remove(root / "pipe.png");
    fs::create_symlink("/dev/null", root / "pipe.png");
    const ProcessResult intoNull =
        runProcess(programPath("kalmir-headless"), {"--script", "shot.script", "--wav", "link-to-null.wav"}, root, {});
    EXPECT_EQ(intoNull.status, 0) << intoNull.out << intoNull.err;
    EXPECT_TRUE(fs::is_symlink(root / "link-to-null.wav"));
    EXPECT_TRUE(fs::is_symlink(root / "pipe.png"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(ReaderFiles, TwoReadersEndingTogetherInOneFolderBothEndOrderly) {
    constexpr int kPairs = 200;
    constexpr int kPairsAtOnce = 4;
    const Bytes settings = {1, 2};
    std::vector<fs::path> dirs;
    for (int i = 0; i < kPairs; ++i) {
        dirs.push_back(root / std::to_string(i));
        issueIn(dirs.back());
        writeBytes(dirs.back() / "KALMIR#1.CFG", settings);
    }
    for (int first = 0; first < kPairs; first += kPairsAtOnce) {
        std::vector<std::future<ProcessResult>> runs;
        const int last = std::min(kPairs, first + kPairsAtOnce);
        for (int i = first; i < last; ++i) {
            for (int reader = 0; reader < 2; ++reader) runs.push_back(std::async(std::launch::async, read, dirs[i]));
        }
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const ProcessResult r = runs[k].get();
            EXPECT_EQ(r.status, 0) << "pair " << first + static_cast<int>(k / 2) << ": " << r.out << r.err;
            EXPECT_EQ(r.out, kOrderlyEnd) << "pair " << first + static_cast<int>(k / 2);
        }
        for (int i = first; i < last; ++i) {
            EXPECT_EQ(readBytes(dirs[i] / "KALMIR#1.CFG"), settings) << "pair " << i;
            // Nothing but the issue, the script and the settings: no temporary left behind.
            std::size_t entries = 0;
            for (const auto& e : fs::directory_iterator(dirs[i])) {
                ++entries;
                EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
            }
            EXPECT_EQ(entries, 4u) << "pair " << i;
        }
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace kalmir
