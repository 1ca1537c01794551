// spptool list / extract / create / block, run as the program itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "storage/pack.h"
#include "storage/archive_writer.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "storage/virtual_file.h"

namespace kalmir {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Fixture that runs the built spptool through the shell in a folder of its own. run() fills out
// and err, and the next run overwrites them, so a test must check or copy them before calling it
// again.
class Spptool : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("KALMIR_BIN");
        // KALMIR_BIN overrides the build folder. When the program is absent the test is skipped
        // before dir is set, which is why TearDown checks for an empty path.
        tool = fs::path(bin ? bin : KALMIR_BINARY_DIR "/bin") / "spptool";
        if (!fs::exists(tool)) GTEST_SKIP() << "no spptool at " << tool;
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kalmir-spptool-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs spptool with `args` (shell syntax) in the temporary folder; returns its status and
    // keeps what it wrote to standard output and standard error.
    int run(const std::string& args) {
        // The paths are quoted but args is not, so pipes and redirections in it work. In a
        // pipeline the status and the two captured files belong to the last command.
        const std::string command = "cd '" + dir.string() + "' && '" + tool.string() + "' " + args +
                                    " >'" + (dir / ".out").string() + "' 2>'" + (dir / ".err").string() + "'";
        const int status = std::system(command.c_str());
        out = readText(dir / ".out");
        err = readText(dir / ".err");
        // -1 marks a shell that did not exit normally, so it cannot be mistaken for an exit status
        // of 0 to 255.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string readText(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static Bytes readBytes(const fs::path& p) {
        const std::string s = readText(p);
        return {s.begin(), s.end()};
    }
    static void writeBytes(const fs::path& p, const Bytes& b) {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the program is started on them.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                 static_cast<std::streamsize>(b.size()));
    }

    fs::path tool;
    fs::path dir;
    std::string out;
    std::string err;
};

// 1 MB of text with CR line ends, image-like rows and random bytes, in stretches.
Bytes mixedMegabyte() {
    Bytes b;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(2024);
    const std::string line = "Numer pierwszy: artykuly, muzyka i grafika.\r";
    while (b.size() < (1u << 20)) {
        // The stretch is chosen from the length so far: 0 gives text, 50000 rows, 100000 random
        // bytes and 150000 text again. The last stretch, begun at 1000000, is random and is cut at
        // 1048576.
        const std::size_t kind = b.size() / 50000 % 3;
        for (std::size_t i = 0; i < 50000 && b.size() < (1u << 20); ++i) {
            const std::size_t at = b.size();
            if (kind == 0) b.push_back(static_cast<std::uint8_t>(line[at % line.size()]));
            // Bands 32 pixels wide on 640-pixel rows, plus a row term that repeats after 5 rows:
            // at = 700 is column 60 of row 1, so the byte is 1 + 16 = 17.
            if (kind == 1) b.push_back(static_cast<std::uint8_t>((at % 640) / 32 + ((at / 640) % 5) * 16));
            if (kind == 2) b.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    return b;
}

TEST_F(Spptool, BlockEncodeThenDecodeRoundTripsEveryMethod) {
    const Bytes all = mixedMegabyte();
    // The megabyte is cut into pieces of at most kMaxBlockBytes, the last one taking what is left,
    // and each piece goes through methods 0 to 3.
    for (std::size_t at = 0, piece = 0; at < all.size(); at += kMaxBlockBytes, ++piece) {
        const Bytes part(all.begin() + static_cast<std::ptrdiff_t>(at),
                         all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + kMaxBlockBytes)));
        writeBytes(dir / "piece", part);
        for (int method = 0; method <= 3; ++method) {
            const std::string m = std::to_string(method);
            ASSERT_EQ(run("block encode --method " + m + " piece packed"), 0) << err;
            ASSERT_EQ(run("block decode --method " + m + " --unpacked-length " + std::to_string(part.size()) +
                          " packed back"),
                      0)
                << err;
            ASSERT_EQ(readBytes(dir / "back"), part) << "piece " << piece << ", method " << method;
        }
    }
    // Standard input and output when no files are given.
    writeBytes(dir / "piece", Bytes(all.begin(), all.begin() + 3000));
    // run() puts the tool's path before the first command only, so the second one spells it out.
    // The decoder reads the encoder's output straight from the pipe.
    ASSERT_EQ(run("block encode -m 2 < piece | '" + tool.string() + "' block decode -m 2 -u 3000"), 0) << err;
    EXPECT_EQ(out, std::string(all.begin(), all.begin() + 3000));
}

TEST_F(Spptool, BlockDecodeFollowsTheReadersRules) {
    // Method 1: "A" then a match of 9 at distance 1.
    writeBytes(dir / "packed", {0x00, 0x78, 'A', 0xFF});
    ASSERT_EQ(run("block decode -m 1 -u 10 packed"), 0) << err;
    // One literal and nine copies make ten; at distance 1 each copied byte is the one just
    // written.
    EXPECT_EQ(out, std::string(10, 'A'));
    // Method 2 with no packed bytes unpacks to nothing.
    writeBytes(dir / "empty", {});
    ASSERT_EQ(run("block decode -m 2 -u 100 empty"), 0) << err;
    EXPECT_EQ(out, "");
}

TEST_F(Spptool, BlockCommandErrorsAreOneLine) {
    writeBytes(dir / "big", Bytes(70000, 1));
    EXPECT_EQ(run("block encode -m 1 big"), 1);
    EXPECT_NE(err.find("at most 65535"), std::string::npos) << err;
    EXPECT_EQ(run("block decode -m 0 -u 5 missing"), 1);
    EXPECT_EQ(err, "spptool: cannot open missing: No such file or directory\n");
}

TEST_F(Spptool, CreateListExtractRoundTripsAFolder) {
    fs::create_directory(dir / "in");
    std::mt19937 rng(5);
    // The mixed case shows that create stores names in upper case and that lookups ignore case.
    const std::vector<std::string> names = {"menu.spp", "Intro.SPP", "TITLE.SPP", "empty", "big.bin"};
    std::vector<Bytes> contents;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The sizes are 7, 1007, 2007, 0 and 4007. The empty member takes no room, so EMPTY and
        // BIG.BIN share an offset in the listing below: 7 + 1007 + 2007 = 3021.
        Bytes b(i == 3 ? 0 : 1000 * i + 7);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        writeBytes(dir / "in" / names[i], b);
        contents.push_back(b);
    }
    std::string files;
    for (const std::string& n : names) files += " in/" + n;
    ASSERT_EQ(run("create issue.spp" + files), 0) << err;
    // No working file with this suffix may stay beside the finished archive.
    EXPECT_FALSE(fs::exists(dir / "issue.spp.tmp-spptool"));

    ASSERT_EQ(run("list issue.spp"), 0) << err;
    EXPECT_EQ(out,
              "MENU.SPP              0          7  0020h\n"
              "INTRO.SPP             7       1007  0020h\n"
              "TITLE.SPP          1014       2007  0020h\n"
              "EMPTY              3021          0  0020h\n"
              "BIG.BIN            3021       4007  0020h\n"
              "5 members\n");

    ASSERT_EQ(run("extract issue.spp -o out"), 0) << err;
    const std::vector<std::string> upper = {"MENU.SPP", "INTRO.SPP", "TITLE.SPP", "EMPTY", "BIG.BIN"};
    for (std::size_t i = 0; i < upper.size(); ++i) EXPECT_EQ(readBytes(dir / "out" / upper[i]), contents[i]) << upper[i];

    // Named members only, found as the reader finds them.
    ASSERT_EQ(run("extract issue.spp -o some title.spp"), 0) << err;
    EXPECT_TRUE(fs::exists(dir / "some" / "TITLE.SPP"));
    EXPECT_FALSE(fs::exists(dir / "some" / "MENU.SPP"));

    // The reader itself opens what create made.
    resetArchive();
    // The open archive is global state, hence the resets on both sides. got is sized beforehand
    // because the read fills it as it stands.
    openArchive((dir / "issue.spp").string());
    VirtualFile f;
    openVirtualFile(f, "big.bin");
    Bytes got(contents[4].size());
    readVirtualFile(f, got);
    closeVirtualFile(f);
    resetArchive();
    EXPECT_EQ(got, contents[4]);
}

TEST_F(Spptool, DashOutputWritesTheOneStreamToStandardOutput) {
    const Bytes data = mixedMegabyte();
    const Bytes block(data.begin(), data.begin() + 5000);
    writeBytes(dir / "block.bin", block);
    ASSERT_EQ(run("block encode -m 2 block.bin -o -"), 0) << err;
    // Comparing with packBlock's own result shows that nothing else, such as a message, is mixed
    // into standard output.
    EXPECT_EQ(Bytes(out.begin(), out.end()), packBlock(kMethodLzhuf, block));
    EXPECT_FALSE(fs::exists(dir / "-"));
    writeBytes(dir / "packed.bin", Bytes(out.begin(), out.end()));
    ASSERT_EQ(run("block decode -m 2 -u 5000 packed.bin -o -"), 0) << err;
    EXPECT_EQ(Bytes(out.begin(), out.end()), block);

    fs::create_directory(dir / "in");
    writeBytes(dir / "in/A.SPP", Bytes{1, 2, 3});
    writeBytes(dir / "in/B.SPP", Bytes{4, 5});
    ASSERT_EQ(run("create issue.spp in/A.SPP in/B.SPP"), 0) << err;
    ASSERT_EQ(run("extract issue.spp -o - b.spp"), 0) << err;
    EXPECT_EQ(Bytes(out.begin(), out.end()), (Bytes{4, 5}));
    // Two members, or all of them, are no one stream.
    EXPECT_EQ(run("extract issue.spp -o - A.SPP B.SPP"), 1);
    EXPECT_NE(err.find("name exactly one"), std::string::npos) << err;
    EXPECT_EQ(run("extract issue.spp -o -"), 1);
    EXPECT_FALSE(fs::exists(dir / "-"));
}

TEST_F(Spptool, ArchiveCommandErrors) {
    writeBytes(dir / "a", {1});
    writeBytes(dir / "b.txt", {2});
    struct Case {
        const char* args;
        const char* message;  // part of the one line on standard error
    };
    // The first row reaches one member name by two paths. thirteen.char has 13 characters against
    // a limit of 12, and b.txt holds a single byte, too little for an archive.
    const Case cases[] = {
        {"create x.spp a ./a", "given twice"},
        {"create x.spp thirteen.char", "longer than 12 bytes"},
        {"create x.spp missing", "cannot open missing"},
        {"list b.txt", "too short"},
        {"list missing.spp", "cannot open missing.spp"},
    };
    // The file must exist, so that the length of its name is the reason for the refusal and not a
    // missing file.
    writeBytes(dir / "thirteen.char", {});
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), 1) << c.args;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.spp"));

    const std::vector<ArchiveMember> members = {{"MENU.SPP", {1}, 0x20}};
    const Bytes image = buildFilesArchive(members);
    writeBytes(dir / "ok.spp", image);
    EXPECT_EQ(run("extract ok.spp -o out NOTE.TXT"), 1);
    EXPECT_EQ(err, "spptool: ok.spp has no member NOTE.TXT\n");
    // MENU.SPP has one data byte; without the last byte of the archive its entry reaches beyond
    // the end of the file.
    Bytes cut(image.begin(), image.end() - 1);
    writeBytes(dir / "cut.spp", cut);
    EXPECT_EQ(run("extract cut.spp -o out"), 1);
    EXPECT_NE(err.find("past the end"), std::string::npos) << err;
}

TEST_F(Spptool, ExtractRefusesNamesThatLeaveTheFolder) {
    // Entries written by hand: the writer itself refuses such names.
    for (const std::string name : {"../EVIL", "/tmp/EVIL", "SUB\\EVIL", "..", "A/B"}) {
        Bytes image(kArchiveHeaderBytes + kDirectoryEntryBytes + 1, 0);
        std::copy(kSppMagic.begin(), kSppMagic.end(), image.begin());
        std::copy(kTagFiles.begin(), kTagFiles.end(), image.begin() + kTypeTagOffset);
        writeLe16(image, kArchiveEntryCountOffset, 1);
        image[kArchiveHeaderBytes + kEntryNameLengthOffset] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), image.begin() + kArchiveHeaderBytes + kEntryNameOffset);
        writeLe32(image, kArchiveHeaderBytes + kEntrySizeOffset, 1);
        writeBytes(dir / "evil.spp", image);
        EXPECT_EQ(run("extract evil.spp -o out"), 1) << name;
        EXPECT_NE(err.find("refusing to extract"), std::string::npos) << name << ": " << err;
        EXPECT_FALSE(fs::exists(dir / "out")) << name;  // checked before anything is written
        EXPECT_FALSE(fs::exists(dir / "EVIL")) << name;
    }
}

}  // namespace
}  // namespace kalmir
