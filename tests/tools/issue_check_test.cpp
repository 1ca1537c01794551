// spptool check: a built demo issue, damaged one way at a time, through an in-memory copy of
// its files; and the command's lines and status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

#include "runtime/codepage.h"
#include "runtime/text.h"
#include "storage/archive_directory.h"
#include "storage/archive_writer.h"
#include "storage/spp_header.h"
#include "tools/issue/issue_build.h"
#include "tools/issue/issue_check.h"
#include "tools/kinds/mag_text.h"
#include "tools/issue/manifest.h"
#include "tools/kinds/image_codecs.h"

namespace kalmir::tools {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The manifest is read from the source tree, but the art and the module it needs are generated
// when the tests run.
const fs::path kSample = fs::path(KALMIR_SOURCE_DIR) / "sample/issue";

// KALMIR_BIN, when set, replaces the build tree's bin folder; the generators and spptool are both
// run from here.
std::string bin() {
    const char* b = std::getenv("KALMIR_BIN");
    return b ? b : std::string(KALMIR_BINARY_DIR) + "/bin";
}

// The demo issue built once, as its members.
const BuiltIssue& demo() {
    // A function-local static, so the generators and the build run on the first call and later
    // calls share the result. The tests must therefore work on copies of its members.
    static const BuiltIssue issue = [] {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        const fs::path src = fs::temp_directory_path() / ("kalmir-check-" + std::to_string(::getpid()));
        fs::create_directories(src / "music");
        EXPECT_EQ(std::system(("'" + bin() + "/gen_art' '" + (src / "art").string() + "'").c_str()), 0);
        EXPECT_EQ(std::system(("'" + bin() + "/gen_music' '" + (src / "music/kalmir.mod").string() + "'").c_str()), 0);
        BuiltIssue built = buildIssue(readManifest(kSample / "issue.toml"), BuildOptions{{src}});
        // The generated inputs can go as soon as the build returns: the tests use just the members
        // and the music held in the result.
        fs::remove_all(src);
        return built;
    }();
    return issue;
}

struct Files {
    std::map<std::string, Bytes> files;
    // The returned function keeps a pointer to this object, so the Files must outlive it and stay
    // in place. Damage done to the map after the call is still seen, as nothing is copied until a
    // name is looked up.
    IssueFileReader reader() const {
        return [this](std::string_view name) -> std::optional<Bytes> {
            const auto it = files.find(std::string(name));
            // An absent file is nullopt, which keeps it distinct from a file that is present with
            // no bytes.
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
    }
};

// The demo's files with its members changed by `edit` (a member set to empty bytes is left out).
Files demoFiles(const std::function<void(std::vector<ArchiveMember>&)>& edit = {}) {
    // A copy, so that an edit never reaches the shared demo.
    std::vector<ArchiveMember> members;
    for (const auto& b : demo().members) members.push_back(b.member);
    if (edit) edit(members);
    // Runs after the edit and before the archive is built, so an emptied member has no entry at
    // all instead of an entry of length zero.
    std::erase_if(members, [](const ArchiveMember& m) { return m.data.empty(); });
    return Files{{{"KALMIR#1.SPP", buildFilesArchive(members)}, {"KALMIR#1.MUS", demo().music}}};
}

// Replaces the data of an existing member; a name that matches nothing changes nothing, so it
// can't add one.
void setMember(std::vector<ArchiveMember>& members, const std::string& name, Bytes data) {
    for (auto& m : members)
        if (m.name == name) m.data = std::move(data);
}

// One row of the damage table. `line` is compared as a prefix, and an empty one means that the
// check must print nothing; `fails` is the expected readerFails(), which stays false for the rows
// that expect a warning.
struct Case {
    const char* what;
    std::function<void(Files&)> damage;
    std::string line;  // a line the check must print
    bool fails;
};

TEST(IssueCheck, EachDamageIsOneLineWithItsMember) {
    const auto withMembers = [](std::function<void(std::vector<ArchiveMember>&)> edit) {
        return [edit](Files& f) { f = demoFiles(edit); };
    };
    Article longLine;
    longLine.lines = {std::string(80, 'x'), "short"};
    Font blank;
    blank.rowCount = 16;
    IndexedImage crowded{64, 64, Bytes(64 * 64), {}};
    Palette crowdedPalette{};
    for (std::size_t i = 0; i < 111; ++i) {
        crowdedPalette[i * 3] = static_cast<std::uint8_t>(20 + i % 40);
        crowdedPalette[i * 3 + 1] = static_cast<std::uint8_t>(30 + i / 40 * 10);
        crowdedPalette[i * 3 + 2] = static_cast<std::uint8_t>(40 + i % 7);
    }
    Bitmap texture{64, 64, Bytes(64 * 64)};
    for (std::size_t i = 0; i < texture.pixels.size(); ++i) texture.pixels[i] = static_cast<std::uint8_t>(i % 111);
    const std::vector<Case> cases = {
        {"the issue as built", [](Files&) {}, "", false},
        {"the archive cut short",
         [](Files& f) { f.files["KALMIR#1.SPP"].resize(f.files["KALMIR#1.SPP"].size() - 3000); },
         "LATARNIK.SPP: lies outside the archive", true},
        {"no archive", [](Files& f) { f.files.erase("KALMIR#1.SPP"); }, "KALMIR#1.SPP: missing; the reader ends with \"Brak pliku.\"", true},
        {"a member the menu names, left out", withMembers([](auto& m) { setMember(m, "LATARNIK.SPP", {}); }),
         "LATARNIK.SPP: missing; the menu item \"Latarnik\" opens it", true},
        {"a start-up resource left out", withMembers([](auto& m) { setMember(m, "UTILP.SPP", {}); }),
         "UTILP.SPP: missing; the reader loads it at start-up", true},
        {"icons with a picture's type tag",
         withMembers([](auto& m) {
             for (auto& x : m)
                 if (x.name == "UTIL.SPP") std::copy(kTagGraphics.begin(), kTagGraphics.end(), x.data.begin() + kTypeTagOffset);
         }),
         "UTIL.SPP: not a \"Sprites 8-bit\" file; the reader ends with \"Zły format pliku.\"", true},
        {"a line of 80 glyphs", withMembers([&](auto& m) { setMember(m, "KROJE.SPP", writeMagText(longLine, 0)); }),
         "KROJE.SPP: warning: line 1 has 80 glyphs; the reader shows 77", false},
        {"italics without glyphs", withMembers([&](auto& m) { setMember(m, "ITALICS.SPP", encodeFontSpp(blank, 0)); }),
         "ITALICS.SPP: warning: no glyph for", false},
        {"a texture of 111 colours",
         withMembers([&](auto& m) {
             setMember(m, "TEXTURE.SPP", encodeSpritesSpp(std::vector<Bitmap>{texture}, 0));
             setMember(m, "TEXTUREP.SPP", encodePaletteSpp(crowdedPalette, 111, 0));
         }),
         "TEXTURE.SPP: warning: its colours overflow the screen palette", false},
        {"a module the reader refuses", [](Files& f) { f.files["KALMIR#1.MUS"] = Bytes(2000, 7); },
         "KALMIR#1.MUS: warning: not a module the reader plays", false},
    };
    for (const Case& c : cases) {
        Files files = demoFiles();
        c.damage(files);
        const CheckReport report = checkIssue(files.reader());
        const std::vector<std::string> lines = report.lines();
        EXPECT_EQ(report.readerFails(), c.fails) << c.what << ": " << testing::PrintToString(lines);
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << c.what << ": " << testing::PrintToString(lines);
            EXPECT_TRUE(report.colours);
            continue;
        }
        bool found = false;
        for (const auto& l : lines) found = found || l.starts_with(c.line);
        EXPECT_TRUE(found) << c.what << ": " << testing::PrintToString(lines);
    }
}

TEST(IssueCheck, CommandAndListEndWithStatusOneOnADamagedIssue) {
    const fs::path dir = fs::temp_directory_path() / ("kalmir-check-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir / "good");
    fs::create_directories(dir / "cut");
    const Files good = demoFiles();
    const auto write = [](const fs::path& path, const Bytes& b) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
        // before spptool is started.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    for (const auto& [name, bytes] : good.files) write(dir / "good" / name, bytes);
    Bytes cut = good.files.at("KALMIR#1.SPP");
    // Half the archive is lost while the music is written whole, so the failure expected below
    // comes from the archive.
    cut.resize(cut.size() / 2);
    write(dir / "cut/KALMIR#1.SPP", cut);
    write(dir / "cut/KALMIR#1.MUS", good.files.at("KALMIR#1.MUS"));
    const auto run = [&](const std::string& args, std::string& out) {
        // Errors join standard output in one file, since the messages are looked for in either.
        // That file lies beside the good and cut folders, not inside the one being checked.
        const std::string command = "'" + bin() + "/spptool' " + args + " >'" + (dir / "out").string() + "' 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream f(dir / "out");
        std::stringstream s;
        s << f.rdbuf();
        out = s.str();
        // std::system returns a wait status, not the exit code. A command ended by a signal gives
        // -1, which matches neither expected status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run("check '" + (dir / "good").string() + "'", out), 0) << out;
    EXPECT_NE(out.find("colours: "), std::string::npos) << out;
    EXPECT_EQ(run("check '" + (dir / "cut").string() + "'", out), 1) << out;
    EXPECT_NE(out.find("INTRO.SPP: lies outside the archive"), std::string::npos) << out;
    // `check` is given a folder, `list` the archive itself. The intact archive is listed too, to
    // show that status 1 comes from the damage.
    EXPECT_EQ(run("list '" + (dir / "cut/KALMIR#1.SPP").string() + "'", out), 1) << out;
    EXPECT_NE(out.find("warning: "), std::string::npos) << out;
    EXPECT_NE(out.find("lie outside the archive"), std::string::npos) << out;
    EXPECT_EQ(run("list '" + (dir / "good/KALMIR#1.SPP").string() + "'", out), 0) << out;
    fs::remove_all(dir);
}

// An archive file of the issue checks as its folder does; a damaged one is one line, status 1.
TEST(IssueCheck, AnArchiveFileChecksAsItsFolder) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0) {
        std::printf("[  NOTICE  ] zip not installed: the check of a zipped issue not run\n");
        GTEST_SKIP() << "zip not installed";
    }
    const fs::path dir = fs::temp_directory_path() / ("kalmir-check-zip-" + std::to_string(::getpid()));
    // A leftover issue.zip would be updated by zip instead of replaced, so the folder has to start
    // empty.
    fs::remove_all(dir);
    fs::create_directories(dir / "issue");
    for (const auto& [name, bytes] : demoFiles().files)
        std::ofstream(dir / "issue" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Running zip from inside the folder stores the entries as issue/..., without the temporary
    // path. The later steps need the file, hence ASSERT.
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && zip -q -r issue.zip issue").c_str()), 0);
    {
        std::ifstream in(dir / "issue.zip", std::ios::binary);
        Bytes zip{std::istreambuf_iterator<char>(in), {}};
        // A zip keeps its central directory at the end, so the first half alone has lost it.
        zip.resize(zip.size() / 2);
        std::ofstream(dir / "cut.zip", std::ios::binary)
            .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    }
    // Unlike the command test above, the two outputs are kept apart, because the cut zip must
    // write to one and leave the other empty.
    const auto run = [&](const fs::path& issue, std::string& out, std::string& err) {
        const std::string command = "'" + bin() + "/spptool' check '" + issue.string() + "' >'" + (dir / "out").string() +
                                    "' 2>'" + (dir / "err").string() + "'";
        const int status = std::system(command.c_str());
        const auto text = [](const fs::path& path) {
            std::ifstream f(path);
            std::stringstream s;
            s << f.rdbuf();
            return s.str();
        };
        out = text(dir / "out");
        err = text(dir / "err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string folderOut, zipOut, err;
    ASSERT_EQ(run(dir / "issue", folderOut, err), 0) << folderOut << err;
    ASSERT_EQ(run(dir / "issue.zip", zipOut, err), 0) << zipOut << err;
    // Each run overwrites `err`, so this looks at the zip run alone.
    EXPECT_EQ(err, "");
    const auto withoutName = [](std::string text, const fs::path& issue) {
        const std::string name = issue.string();
        // Each output is given its own path to replace: the folder's path is the start of the
        // zip's, and would leave "ISSUE.zip" behind. The search can restart from the beginning
        // because "ISSUE" doesn't contain the path.
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) text.replace(at, name.size(), "ISSUE");
        return text;
    };
    // Two empty outputs would also compare equal, so the folder's report must first be shown to
    // have content.
    EXPECT_NE(folderOut.find("colours: "), std::string::npos) << folderOut;
    EXPECT_EQ(withoutName(zipOut, dir / "issue.zip"), withoutName(folderOut, dir / "issue"));

    EXPECT_EQ(run(dir / "cut.zip", zipOut, err), 1) << zipOut << err;
    EXPECT_EQ(zipOut, "");
    // One newline means exactly one finished line, and the check after it ties that line to the
    // file's path.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.starts_with("spptool: " + (dir / "cut.zip").string() + ": ")) << err;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kalmir::tools
