// spptool on hostile input, run as the program itself: member names that climb out of the
// output folder, links planted where the writers write, members whose file names collide,
// failures half-way, and sources that are FIFOs, devices, folders or far too large. Nothing is
// written outside the output folder, no planted link is followed, nothing is lost, and a
// refusal is one line with status 1, at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "storage/archive_directory.h"
#include "storage/archive_writer.h"
#include "tests/platform/process_runner.h"
#include "tests/runtime/file_bytes.h"
#include "storage/virtual_file.h"
#include "tests/runtime/demo_issue.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace testing_support;
using testing::programPath;
using testing::runProcess;

const fs::path kDemo = fs::path(KALMIR_BINARY_DIR) / "issue";
const fs::path kDemoSources = fs::path(KALMIR_BINARY_DIR) / "issue-src";
const fs::path kSample = fs::path(KALMIR_SOURCE_DIR) / "sample" / "issue";

// Every regular file and link under `dir`, as paths relative to it.
std::set<std::string> filesUnder(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // The iterator does not enter linked folders, and is_directory() looks through a link.
        // Without the is_symlink() test, a link to a folder would be missing from the set.
        if (!e.is_directory() || e.is_symlink()) names.insert(fs::relative(e.path(), dir).string());
    }
    return names;
}

// The demo issue's members, with `extra` after them.
std::vector<ArchiveMember> demoMembers(std::vector<ArchiveMember> extra = {}) {
    // Needs the demo archive on disk, so callers check haveDemo() beforehand.
    const Bytes image = readBytes(kDemo / "KALMIR#1.SPP");
    const ArchiveListing listing = readArchiveDirectory(image);
    std::vector<ArchiveMember> members;
    for (const auto& e : listing.directory->entries) {
        const auto bytes = *memberBytes(image, *listing.directory, e);
        // Copied into a vector of its own, since the image is local to this call.
        members.push_back({e.name, Bytes(bytes.begin(), bytes.end()), e.attributes});
    }
    members.insert(members.end(), extra.begin(), extra.end());
    return members;
}

Bytes demoMember(const std::string& name) {
    // Matches the exact name. An unknown one gives empty bytes and no failure, so callers have to
    // ask for members the demo holds.
    for (const auto& m : demoMembers())
        if (m.name == name) return m.data;
    return {};
}

// An archive whose members carry names the archive writer refuses (a directory part): built
// with stand-ins of the same length, then the names written into the directory.
Bytes archiveWithNames(const std::vector<ArchiveMember>& members) {
    std::vector<ArchiveMember> standIns = members;
    for (std::size_t i = 0; i < standIns.size(); ++i) {
        std::string name = "Z" + std::to_string(i) + std::string(12, 'Z');
        standIns[i].name = name.substr(0, members[i].name.size());
    }
    Bytes image = buildFilesArchive(standIns);
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::copy(members[i].name.begin(), members[i].name.end(), image.begin() + kArchiveHeaderBytes + kDirectoryEntryBytes * i + kEntryNameOffset);
    }
    return image;
}

// Gives each test a fresh temporary root with a victim file in a folder of its own. Tests run the
// program through spptool() and hand expected failures to expectRefused().
class SpptoolSafety : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so root and victim are set whenever
        // a body runs.
        if (!fs::exists(programPath("spptool"))) GTEST_SKIP() << "no spptool";
        root = folder.path;
        fs::create_directories(root / "elsewhere");
        victim = root / "elsewhere" / "victim";
        writeText(victim, "precious");
    }
    bool haveDemo() const { return fs::exists(kDemo / "KALMIR#1.SPP") && fs::exists(kDemoSources); }

    testing::ProcessResult spptool(const std::vector<std::string>& args, const fs::path& in) {
        // Relative names in the arguments resolve in `in`. The 60 seconds turn a program stuck on
        // a source into a reported timeout instead of a hung test run.
        return runProcess(programPath("spptool"), args, in, {}, std::chrono::seconds(60));
    }
    // Status 1 with one line on standard error that holds `part`.
    void expectRefused(const testing::ProcessResult& r, const std::string& part) {
        EXPECT_FALSE(r.timedOut) << "still running at the time limit";
        EXPECT_EQ(r.status, 1) << r.err;
        // Counts newlines, so a message without a final newline fails just as one of several lines
        // does.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    }

    testing::TempFolder folder;
    fs::path root;
    fs::path victim;
};

TEST_F(SpptoolSafety, UnpackWritesOnlyInsideItsFolderWhateverTheMemberNames) {
    KALMIR_NEED_DEMO_ISSUE(haveDemo(), kDemo);
    const fs::path work = root / "a" / "b";
    fs::create_directories(work);
    const Bytes palette = demoMember("TEXTUREP.SPP");
    const std::vector<ArchiveMember> members = {
        {"../EVIL1", {1, 2, 3}, 0x20},      {"../../EVIL2", {4, 5}, 0x20},
        {"/X/AB3", palette, 0x20},          {"..\\EVIL4", {6}, 0x20},
        {"\\EVIL5.SPP", palette, 0x20},     {"A\x1b[2J", {7}, 0x20},
        {"ISSUE.TOML", {8}, 0x20},          {"MUSIC.MOD", {9}, 0x20},
    };
    writeBytes(work / "evil.mus", readBytes(kDemo / "KALMIR#1.MUS"));
    writeBytes(work / "evil.spp", archiveWithNames(members));
    const auto r = spptool({"unpack", "evil.spp", "-o", "out"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
    // Everything it made is in out/.
    std::set<std::string> expectedOutside = {"a/b/evil.spp", "a/b/evil.mus", "elsewhere/victim"};
    for (const auto& name : filesUnder(root)) {
        if (name.starts_with("a/b/out/")) continue;
        EXPECT_TRUE(expectedOutside.contains(name)) << name;
    }
    EXPECT_FALSE(fs::exists("/X/ab3.png"));
    // Each member has its own source file, named in the manifest.
    const std::string manifest = readText(work / "out" / "issue.toml");
    const auto written = filesUnder(work / "out");
    EXPECT_EQ(written.size(), members.size() + 2) << manifest;   // with the manifest and the module
    for (const auto& name : written) {
        if (name == "issue.toml") continue;
        EXPECT_NE(manifest.find("\"" + name + "\""), std::string::npos) << name << "\n" << manifest;
    }
    // No escape sequence reached the terminal, from unpack or from list.
    const auto listed = spptool({"list", "evil.spp"}, work);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("A\\x1B[2J"), std::string::npos) << listed.out;
    for (const auto* run : {&r, &listed}) {
        EXPECT_EQ(run->out.find('\x1b'), std::string::npos) << run->out;
        EXPECT_EQ(run->err.find('\x1b'), std::string::npos) << run->err;
    }
}

TEST_F(SpptoolSafety, MembersThatCollideGetDistinctFilesAndBuildTheSameBytesAgain) {
    KALMIR_NEED_DEMO_ISSUE(haveDemo(), kDemo);
    // PAL.SPP (a palette, as pal.png) beside PAL.PNG (kept as it is) and PAL-2.PNG, MUSIC.MOD
    // and MUSIC-2.MOD beside the module (music.mod).
    const std::vector<ArchiveMember> extra = {
        {"PAL.SPP", demoMember("TEXTUREP.SPP"), 0x20}, {"PAL.PNG", {'p', 'n', 'g'}, 0x20},
        {"MUSIC.MOD", {'m', 'o', 'd'}, 0x20},          {"ISSUE.TOM", {'t', 'o', 'm', 'l'}, 0x20},
        {"PAL-2.PNG", {'t', 'w', 'o'}, 0x21},          {"MUSIC-2.MOD", {'t', 'w', 'o'}, 0x20},
    };
    const Bytes image = buildFilesArchive(demoMembers(extra));
    writeBytes(root / "COL.SPP", image);
    const Bytes module = readBytes(kDemo / "KALMIR#1.MUS");
    writeBytes(root / "COL.MUS", module);
    const auto unpacked = spptool({"unpack", "COL.SPP", "-o", "src"}, root);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const auto built = spptool({"build", "src/issue.toml", "-o", "again", "-q"}, root);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(readBytes(root / "again" / "COL.SPP"), image);
    EXPECT_EQ(readBytes(root / "again" / "COL.MUS"), module);
}

TEST_F(SpptoolSafety, LinksPlantedWhereTheCommandsWriteAreNeverFollowed) {
    KALMIR_NEED_DEMO_ISSUE(haveDemo(), kDemo);
    writeBytes(root / "issue.spp", buildFilesArchive(std::vector<ArchiveMember>{{"OTHER.BIN", {9, 9}, 0x20}}));
    writeBytes(root / "KALPIC.SPP", demoMember("KALPIC.SPP"));
    fs::copy_file(kDemo / "KALMIR#1.MUS", root / "song.mod");
    const std::string manifest = (kSample / "issue.toml").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> planted;   // links to the victim, relative to the root
        std::vector<std::string> made;      // regular files that must be there afterwards
    };
    const Case cases[] = {
        {"extract", {"extract", "issue.spp", "-o", "x"}, {"x/OTHER.BIN.tmp-spptool", "x/OTHER.BIN"}, {"x/OTHER.BIN"}},
        {"create", {"create", "c.spp", "KALPIC.SPP"}, {"c.spp.tmp-spptool", "c.spp"}, {"c.spp"}},
        {"block", {"block", "encode", "-m", "2", "song.mod", "blk"}, {"blk.tmp-spptool", "blk"}, {"blk"}},
        {"picture", {"picture", "KALPIC.SPP", "-o", "pic.png"}, {"pic.png.tmp-spptool", "pic.png"}, {"pic.png"}},
        {"mod render", {"mod", "render", "song.mod", "-o", "song.wav", "--seconds", "1"}, {"song.wav"}, {"song.wav"}},
        {"build",
         {"build", manifest, "-o", "OUT", "-q", "-I", kSample.string(), "-I", kDemoSources.string()},
         {"OUT/KALMIR#1.SPP.part", "OUT/KALMIR#1.MUS.part", "OUT/KALMIR#1.SPP", "OUT/KALMIR#1.MUS"},
         {"OUT/KALMIR#1.SPP", "OUT/KALMIR#1.MUS"}},
        {"unpack", {"unpack", "issue.spp", "-o", "u", "--force"}, {"u/issue.toml", "u/other.bin", "u/other.bin.part"}, {"u/issue.toml", "u/other.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& p : c.planted) {
            fs::create_directories((root / p).parent_path());
            fs::create_symlink(victim, root / p);
        }
        const auto r = spptool(c.args, root);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readText(victim), "precious");
        EXPECT_EQ(filesUnder(root / "elsewhere"), (std::set<std::string>{"victim"}));
        for (const auto& m : c.made) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / m))) << m;
            EXPECT_GT(fs::file_size(root / m), 0u) << m;
        }
    }
}

TEST_F(SpptoolSafety, AnUnpackThatFailsLeavesNothingBehind) {
    KALMIR_NEED_DEMO_ISSUE(haveDemo(), kDemo);
    // The last member lies past the end: the earlier ones would be written first.
    Bytes image = buildFilesArchive(demoMembers());
    image.resize(image.size() - 10);
    writeBytes(root / "cut.spp", image);
    fs::create_directories(root / "kept");
    writeText(root / "kept" / "old.txt", "old");
    for (const char* out : {"new", "kept"}) {
        SCOPED_TRACE(out);
        expectRefused(spptool({"unpack", "cut.spp", "-o", out}, root), "lies outside the archive");
    }
    EXPECT_FALSE(fs::exists(root / "new"));
    EXPECT_EQ(filesUnder(root / "kept"), (std::set<std::string>{"old.txt"}));
    // No staging folder is left beside them.
    for (const auto& e : fs::directory_iterator(root)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(SpptoolSafety, ABuildWhoseSecondFileCannotBePutInPlaceLeavesTheOldIssue) {
    KALMIR_NEED_DEMO_ISSUE(haveDemo(), kDemo);
    const std::vector<std::string> search = {"-I", kSample.string(), "-I", kDemoSources.string()};
    std::vector<std::string> args = {"build", (kSample / "issue.toml").string(), "-o", "OUT", "-q"};
    args.insert(args.end(), search.begin(), search.end());
    ASSERT_EQ(spptool(args, root).status, 0);
    const Bytes oldArchive = readBytes(root / "OUT" / "KALMIR#1.SPP");
    // A changed issue, and a folder where the module goes.
    std::string text = readText(kSample / "issue.toml");
    text.replace(text.find("issue = 1"), 9, "issue = 2");
    writeText(root / "changed.toml", text);
    fs::remove(root / "OUT" / "KALMIR#1.MUS");
    fs::create_directory(root / "OUT" / "KALMIR#1.MUS");
    args[1] = (root / "changed.toml").string();
    expectRefused(spptool(args, root), "KALMIR#1.MUS");
    EXPECT_EQ(readBytes(root / "OUT" / "KALMIR#1.SPP"), oldArchive);
    EXPECT_EQ(filesUnder(root / "OUT"), (std::set<std::string>{"KALMIR#1.SPP"}));
}

TEST_F(SpptoolSafety, SourcesAreJudgedBeforeTheyAreRead) {
    // Opening a FIFO for reading normally blocks until a writer opens it, and none does here, so a
    // command that did so would run into the time limit.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_directory(root / "folder");
    // This device has no end, so reading it whole would not finish. The link has to be judged by
    // its target.
    fs::create_symlink("/dev/zero", root / "zero");
    // Sparse files: 5 GB in one, 1 GB in each of five.
    writeText(root / "huge", "");
    // resize_file() sets the length without writing data. The shift is done in 64 bits because 5
    // << 30 overflows a 32-bit int.
    fs::resize_file(root / "huge", std::uint64_t{5} << 30);
    // Each file is below 4 GB by itself, so refusing the five together depends on their sum.
    for (int i = 0; i < 5; ++i) {
        writeText(root / ("gig" + std::to_string(i)), "");
        fs::resize_file(root / ("gig" + std::to_string(i)), std::uint64_t{1} << 30);
    }
    // Writes a manifest with members RAW0.BIN, RAW1.BIN and so on, and returns its name, so a
    // table row below can create the file and pass it in one expression.
    const auto manifest = [&](const std::string& name, std::vector<std::string> sources) {
        std::string text = "issue = 1\n";
        for (std::size_t i = 0; i < sources.size(); ++i)
            text += "\n[[resource]]\nmember = \"RAW" + std::to_string(i) + ".BIN\"\nkind = \"raw\"\nsource = \"" + sources[i] + "\"\n";
        writeText(root / name, text);
        return name;
    };
    writeText(root / "music.toml", "issue = 1\nmusic = \"fifo\"\n");
    struct Case {
        std::vector<std::string> args;
        std::string part;   // in the one line of the refusal
    };
    // The expected text tells the checks apart: the kind of file, the size of one source, or the
    // sum of several. Where it is just a file name, the test fixes which source is blamed and
    // leaves the wording open.
    const Case cases[] = {
        {{"build", manifest("m1.toml", {"fifo"}), "-o", "o"}, "not a regular file"},
        {{"build", manifest("m2.toml", {"zero"}), "-o", "o"}, "not a regular file"},
        {{"build", manifest("m3.toml", {"folder"}), "-o", "o"}, "it is a folder"},
        {{"build", manifest("m4.toml", {"huge"}), "-o", "o"}, "huge"},
        {{"build", manifest("m5.toml", {"gig0", "gig1", "gig2", "gig3", "gig4"}), "-o", "o"}, "at most 4 GB"},
        {{"build", "music.toml", "-o", "o"}, "fifo"},
        {{"unpack", "fifo", "-o", "u"}, "not a regular file"},
        {{"unpack", "huge", "-o", "u"}, "larger than an archive can be"},
        {{"list", "fifo"}, "not a regular file"},
        {{"list", "zero"}, "not a regular file"},
        {{"extract", "folder", "-o", "x"}, "it is a folder"},
        {{"create", "c.spp", "fifo"}, "not a regular file"},
        {{"create", "c.spp", "gig0", "gig1", "gig2", "gig3", "gig4"}, "at most 4 GB"},
        {{"block", "encode", "-m", "1", "zero"}, "not a regular file"},
        {{"block", "encode", "-m", "1", "gig0"}, "at most 65535"},
        {{"mod", "info", "fifo"}, "not a regular file"},
        {{"mod", "render", "gig0", "-o", "w.wav"}, "larger than a module can be"},
        {{"picture", "fifo", "-o", "p.png"}, "not a regular file"},
        {{"font", "--from-psf", "fifo", "-o", "f.spp"}, "not a regular file"},
        {{"palette", "--from", "zero", "-o", "p.spp"}, "not a regular file"},
        {{"sprites", "huge", "-o", "s"}, "huge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        expectRefused(spptool(c.args, root), c.part);
    }
    // These are the output names used in the table. A refusal must not leave even an empty folder.
    for (const char* out : {"o", "u", "x", "c.spp", "w.wav", "p.png", "f.spp", "p.spp", "s"})
        EXPECT_FALSE(fs::exists(root / out)) << out;
}

// ---- outputs that are not regular files, existing folders, crashes, terminals ------------

TEST_F(SpptoolSafety, OutputsThatAreDevicesFifosOrLinksToThemAreWrittenIntoAndStaySo) {
    if (!haveDemo()) GTEST_SKIP() << "no demo issue";
    writeBytes(root / "KALPIC.SPP", demoMember("KALPIC.SPP"));
    fs::copy_file(kDemo / "KALMIR#1.MUS", root / "song.mod");
    writeText(root / "small.bin", "some bytes to pack, some bytes to pack");
    // A device node made here (only the super-user may; it would have replaced /dev/null);
    // /dev/null itself through a link otherwise.
    fs::path device = root / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        device = root / "link-to-null";
        fs::create_symlink("/dev/null", device);
    }
    const auto rendered = spptool({"mod", "render", "song.mod", "-o", device.filename().string(), "--seconds", "1"}, root);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_TRUE(fs::is_character_file(fs::status(device)));

    // A link to the command's own standard output: the bytes come out there.
    fs::create_symlink("/proc/self/fd/1", root / "to-stdout");
    const auto toStdout = spptool({"block", "encode", "-m", "2", "small.bin", "to-stdout"}, root);
    const auto plain = spptool({"block", "encode", "-m", "2", "small.bin", "-"}, root);
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    EXPECT_FALSE(plain.out.empty());
    EXPECT_EQ(toStdout.out, plain.out);
    EXPECT_TRUE(fs::is_symlink(root / "to-stdout"));

    ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0600), 0);
    FifoReader reader(root / "pipe.png");
    const auto picture = spptool({"picture", "KALPIC.SPP", "-o", "pipe.png"}, root);
    const std::string png = reader.finish();
    EXPECT_EQ(picture.status, 0) << picture.err;
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root / "pipe.png")));
    for (const auto& e : fs::directory_iterator(root)) EXPECT_FALSE(e.path().filename().string().starts_with(".kalmir-")) << e.path();
}

TEST_F(SpptoolSafety, AnExistingEmptyFolderIsKeptWithItsModeAndAFullOneOnlyWithForce) {
    if (!haveDemo()) GTEST_SKIP() << "no demo issue";
    writeBytes(root / "issue.spp", buildFilesArchive(std::vector<ArchiveMember>{{"OTHER.BIN", {9, 9}, 0x20}}));
    const auto modeAndInode = [](const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return std::pair<unsigned, ino_t>(st.st_mode & 07777, st.st_ino);
    };
    for (const char* name : {"private", "site"}) {
        fs::create_directory(root / name);
        ASSERT_EQ(::chmod((root / name).c_str(), 02770), 0);
    }
    const auto before = modeAndInode(root / "private");
    const auto unpacked = spptool({"unpack", "issue.spp", "-o", "private"}, root);
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(modeAndInode(root / "private"), before);
    EXPECT_EQ(filesUnder(root / "private"), (std::set<std::string>{"issue.toml", "other.bin"}));
    const auto siteBefore = modeAndInode(root / "site");
    const auto exported = spptool({"export", kDemo.string(), "-o", "site"}, root);
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(modeAndInode(root / "site"), siteBefore);
    EXPECT_TRUE(fs::exists(root / "site" / "index.html"));

    // The user edits a source and adds a file: unpack again refuses, and with --force replaces
    // only its own files and says which.
    writeText(root / "private" / "other.bin", "edited by hand");
    writeText(root / "private" / "notes.txt", "the user's own");
    expectRefused(spptool({"unpack", "issue.spp", "-o", "private"}, root), "--force");
    EXPECT_EQ(readText(root / "private" / "other.bin"), "edited by hand");
    const auto forced = spptool({"unpack", "issue.spp", "-o", "private", "--force"}, root);
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("replaced " + (fs::path("private") / "other.bin").string()), std::string::npos) << forced.err;
    EXPECT_NE(forced.err.find("replaced " + (fs::path("private") / "issue.toml").string()), std::string::npos) << forced.err;
    EXPECT_EQ(readBytes(root / "private" / "other.bin"), (Bytes{9, 9}));
    EXPECT_EQ(readText(root / "private" / "notes.txt"), "the user's own");
    EXPECT_EQ(modeAndInode(root / "private"), before);
    // An export onto a folder that holds files still refuses.
    expectRefused(spptool({"export", kDemo.string(), "-o", "private"}, root), "private");
}

TEST_F(SpptoolSafety, ABuildOrUnpackKilledBetweenItsRenamesIsFinishedByTheNextRun) {
    if (!haveDemo()) GTEST_SKIP() << "no demo issue";
    std::vector<std::string> build = {"build", (kSample / "issue.toml").string(), "-o", "OUT", "-q",
                                      "-I", kSample.string(), "-I", kDemoSources.string()};
    fs::create_directory(root / "OUT");
    writeText(root / "OUT" / "KALMIR#1.SPP", "old archive");
    writeText(root / "OUT" / "KALMIR#1.MUS", "old module");
    const auto killed = runProcess(programPath("spptool"), build, root, {{"KALMIR_TEST_KILL_AFTER_RENAMES", "1"}});
    ASSERT_TRUE(killed.signalled) << killed.err;
    // Half done: the new archive beside the old module, and the journal saying so.
    EXPECT_NE(readText(root / "OUT" / "KALMIR#1.SPP"), "old archive");
    EXPECT_EQ(readText(root / "OUT" / "KALMIR#1.MUS"), "old module");
    const auto again = spptool(build, root);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readBytes(root / "OUT" / "KALMIR#1.SPP"), readBytes(kDemo / "KALMIR#1.SPP"));
    EXPECT_EQ(readBytes(root / "OUT" / "KALMIR#1.MUS"), readBytes(kDemo / "KALMIR#1.MUS"));
    EXPECT_EQ(filesUnder(root / "OUT"), (std::set<std::string>{"KALMIR#1.SPP", "KALMIR#1.MUS"}));

    // An unpack merging into a folder, killed after its first rename, then run again.
    writeBytes(root / "issue.spp", buildFilesArchive(std::vector<ArchiveMember>{{"OTHER.BIN", {9, 9}, 0x20}}));
    fs::create_directory(root / "src");
    writeText(root / "src" / "issue.toml", "old manifest");
    writeText(root / "src" / "other.bin", "old source");
    const std::vector<std::string> unpack = {"unpack", "issue.spp", "-o", "src", "--force"};
    ASSERT_TRUE(runProcess(programPath("spptool"), unpack, root, {{"KALMIR_TEST_KILL_AFTER_RENAMES", "1"}}).signalled);
    EXPECT_NE(filesUnder(root / "src"), (std::set<std::string>{"issue.toml", "other.bin"}));  // work left
    ASSERT_EQ(spptool(unpack, root).status, 0);
    EXPECT_EQ(filesUnder(root / "src"), (std::set<std::string>{"issue.toml", "other.bin"}));
    EXPECT_EQ(readBytes(root / "src" / "other.bin"), (Bytes{9, 9}));
}

// True when `text` holds a byte a terminal would obey: a control byte but the newline, or DEL.
bool holdsControlBytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\n') || b == 0x7F;
    });
}

TEST_F(SpptoolSafety, NamesFromAnIssueReachTheTerminalOnlyEscapedAndListColumnsStayAligned) {
    if (!haveDemo()) GTEST_SKIP() << "no demo issue";
    const std::vector<ArchiveMember> hostile = {
        {std::string("T\x1B]0;X\x07.SPP"), {1, 2, 3}, 0x20},
        {std::string("\x1B[2J.SPP"), {4, 5}, 0x20},
        {"PLAIN.SPP", {7}, 0x20},
        {std::string("N\0L.SPP", 7), {6, 6, 6, 6}, 0x20},
    };
    // The issue's last member, named with a NUL, cut short: check reports it lying outside.
    fs::create_directory(root / "issue");
    Bytes image = archiveWithNames(demoMembers(hostile));
    image.resize(image.size() - 2);
    writeBytes(root / "issue" / "KALMIR#1.SPP", image);
    fs::copy_file(kDemo / "KALMIR#1.MUS", root / "issue" / "KALMIR#1.MUS");
    writeBytes(root / "hostile.spp", archiveWithNames(hostile));
    const auto checked = spptool({"check", "issue"}, root);
    EXPECT_NE(checked.out.find("N\\x00L.SPP: lies outside the archive"), std::string::npos) << checked.out;
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"list", {"list", "hostile.spp"}},
        {"extract", {"extract", "hostile.spp", "-o", "x"}},
        {"unpack", {"unpack", "hostile.spp", "-o", "u"}},
        {"check", {"check", "issue"}},
        {"export", {"export", "issue", "-o", "site"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = spptool(c.args, root);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(holdsControlBytes(r.out)) << r.out;
        EXPECT_FALSE(holdsControlBytes(r.err)) << r.err;
    }
    // list: the number columns start at one column on every line, as shown after escaping.
    const auto listed = spptool({"list", "hostile.spp"}, root);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<std::size_t> widths;
    std::size_t start = 0;
    for (std::size_t k = 0; k < hostile.size(); ++k) {
        const std::size_t end = listed.out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = listed.out.substr(start, end - start);
        std::size_t shown = 0;
        for (const char ch : line) shown += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        widths.push_back(shown);
        start = end + 1;
    }
    EXPECT_EQ(std::count(widths.begin(), widths.end(), widths.front()), static_cast<long>(widths.size())) << listed.out;
    EXPECT_NE(listed.out.find("T\\x1B]0;X\\x07.SPP"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace kalmir
