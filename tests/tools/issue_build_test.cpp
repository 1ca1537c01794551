// Whole issues: the manifest's checks, spptool build and unpack, the demo issue and the
// walk-through of docs/AUTHORING.md.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "magazine/article.h"
#include "magazine/menu.h"
#include "music/mod_loader.h"
#include "runtime/codepage.h"
#include "runtime/text.h"
#include "storage/archive_directory.h"
#include "storage/pack.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "tools/issue/issue_build.h"
#include "tools/issue_error.h"
#include "tools/kinds/mag_text.h"
#include "tools/issue/manifest.h"
#include "tools/kinds/image_codecs.h"
#include "tools/png.h"
#include "tools/quantize.h"

namespace kalmir::tools {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so line ends arrive as they are stored. A file that cannot be opened gives
// an empty string, not an exception.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates missing parent folders first. The stream is a temporary, so the text is flushed and the
// file closed when the function returns.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The bytes of a file for exact comparison; one that cannot be opened gives an empty vector.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// KALMIR_BIN overrides the build folder, so the tests can run against tools installed elsewhere.
std::string bin() {
    const char* b = std::getenv("KALMIR_BIN");
    return b ? b : std::string(KALMIR_BINARY_DIR) + "/bin";
}

// A test name from a case's description: letters and digits, words joined by "_".
std::string caseName(const char* what) {
    // The framework takes letters, digits and "_" in test names. Each other character becomes one
    // "_", so "a logo too high" gives a_logo_too_high. Two descriptions in a table must not differ
    // in punctuation alone, or their names would clash. isalnum needs the cast because a negative
    // char is outside its range.
    std::string name;
    for (const char* c = what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Returns the raw status of std::system, not an exit code, so callers compare it with 0 and
// nothing else.
int run(const std::string& command) { return std::system(command.c_str()); }

const fs::path kSample = fs::path(KALMIR_SOURCE_DIR) / "sample/issue";

// A scratch folder with the generated art and module, made once for the suite.
class IssueBuild : public testing::Test {
protected:
    static fs::path root;
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("kalmir-issue-test-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "src/music");
        ASSERT_EQ(run("\"" + bin() + "/gen_art\" \"" + (root / "src/art").string() + "\""), 0);
        ASSERT_EQ(run("\"" + bin() + "/gen_music\" \"" + (root / "src/music/kalmir.mod").string() + "\""), 0);
        // Modules the reader refuses: pattern 200 in the order table, and one cut in its samples.
        std::vector<std::uint8_t> module = readBytes(root / "src/music/kalmir.mod");
        ASSERT_GT(module.size(), kModHeaderBytes + 100);
        std::vector<std::uint8_t> order200 = module;
        order200[kModOrderTableOffset + 1] = 200;
        writeText(root / "src/music/order200.mod", std::string(order200.begin(), order200.end()));
        writeText(root / "src/music/cut.mod", std::string(module.begin(), module.end() - 100));
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    // The demo manifest, changed by `edit`, written into the scratch folder; its relative
    // sources are found in the sample folder and among the generated files.
    static Manifest demoManifest(const std::function<void(std::string&)>& edit = {}) {
        // Every call overwrites root/issue.toml and parses it at once, so a Manifest obtained
        // earlier is not affected. The edit works on the text before parsing: one that adds a line
        // moves all later line numbers in error messages.
        std::string text = readText(kSample / "issue.toml");
        if (edit) edit(text);
        writeText(root / "issue.toml", text);
        return readManifest(root / "issue.toml");
    }
    // The folders searched for relative sources: the sample for what is written by hand, root/src
    // for what the generators made.
    static BuildOptions options() { return BuildOptions{{kSample, root / "src"}}; }
};
fs::path IssueBuild::root;

TEST_F(IssueBuild, BuildUnpackBuildGivesTheSameArchive) {
    // Makes the trip twice. The first archive is unpacked and built again, and the bytes must
    // agree; the second is unpacked once more, and this time the sources must agree.
    const Manifest m = demoManifest();
    const BuiltIssue first = buildIssue(m, options());
    writeIssue(first, m, root / "first");
    const auto notes = unpackFile(root / "first/KALMIR#1.SPP", root / "unpacked");
    for (const auto& n : notes) EXPECT_FALSE(n.starts_with("note: ")) << n;
    const Manifest again = readManifest(root / "unpacked/issue.toml");
    // A raw member would carry its bytes through unchanged and make the comparison below prove
    // nothing, so each member has to come out in a source form.
    for (const auto& r : again.resources) EXPECT_NE(r.kind, ResourceKind::Raw) << cp852ToUtf8(r.member);
    // Built without search folders, so the unpacked folder has to supply every source the new
    // manifest names.
    const BuiltIssue second = buildIssue(again, BuildOptions{});
    EXPECT_EQ(second.archive, first.archive);
    EXPECT_EQ(second.music, first.music);
    // And once more from the second round's sources: unpacking is stable too.
    writeIssue(second, again, root / "second");
    unpackFile(root / "second/KALMIR#1.SPP", root / "unpacked2");
    EXPECT_EQ(readText(root / "unpacked2/issue.toml"), readText(root / "unpacked/issue.toml"));
    EXPECT_EQ(readText(root / "unpacked2/moduly.txt"), readText(root / "unpacked/moduly.txt"));
}

TEST_F(IssueBuild, OneResourceBecomesItsSourceForm) {
    const BuiltIssue issue = buildIssue(demoManifest(), options());
    const auto unpackOne = [&](const std::string& name) {
        const fs::path file = root / "single" / name;
        fs::create_directories(file.parent_path());
        for (const auto& b : issue.members) {
            if (b.member.name != name) continue;
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(b.member.data.data()), static_cast<std::streamsize>(b.member.data.size()));
        }
        const auto written = unpackFile(file, root / "single-out", true);  // one folder for all of them
        for (const auto& w : written) EXPECT_FALSE(w.starts_with("note: ")) << name << ": " << w;
        return written;
    };
    unpackOne("MENU.SPP");
    const Manifest menu = readManifest(root / "single-out/menu.toml");
    ASSERT_EQ(menu.sections.size(), 4u);
    EXPECT_EQ(menu.sections[3].title, "OPOWIADANIA");
    EXPECT_EQ(menu.sections[3].items[1].member, "LATARNIK.SPP");

    unpackOne("INTRO.SPP");
    const Article intro = parseArticleSource(readText(root / "single-out/intro.txt"), "intro.txt");
    EXPECT_EQ(intro.lines, parseArticleSource(readText(kSample / "articles/intro.txt"), "intro.txt").lines);

    unpackOne("KALPIC.SPP");
    EXPECT_EQ(readIndexedPng(root / "single-out/kalpic.png").width, 640u);
    unpackOne("MODERNFO.SPP");
    EXPECT_EQ(decodePsfFile(readFileBytes(root / "single-out/modernfo.psf"), "modernfo.psf").height, 16u);
    EXPECT_TRUE(fs::exists(root / "single-out/modernfo-sheet.png"));
    unpackOne("UTIL.SPP");
    EXPECT_TRUE(fs::exists(root / "single-out/util-03.png"));
}

TEST_F(IssueBuild, AFailedBuildLeavesTheOldIssueAlone) {
    const Manifest good = demoManifest();
    writeIssue(buildIssue(good, options()), good, root / "out");
    const auto before = readBytes(root / "out/KALMIR#1.SPP");
    const Manifest bad = demoManifest([](std::string& t) {
        // 18 is the length of "articles/kroje.txt". This manifest still parses, since it is read
        // outside the EXPECT_THROW; the missing source is noticed when the issue is built.
        t.replace(t.find("articles/kroje.txt"), 18, "articles/nothere.txt");
    });
    // buildIssue is evaluated as an argument, so when it throws, writeIssue has not begun and the
    // files in out are untouched.
    EXPECT_THROW(writeIssue(buildIssue(bad, options()), bad, root / "out"), IssueError);
    EXPECT_EQ(readBytes(root / "out/KALMIR#1.SPP"), before);
    // Nor may a half-written file stay behind under its temporary extension.
    for (const auto& e : fs::directory_iterator(root / "out"))
        EXPECT_NE(e.path().extension(), ".part") << e.path();
}

TEST_F(IssueBuild, TrueColourPicturesAreConvertedToThePalettesTheyNeed) {
    // The generated art again as RGB(A) PNGs: the title picture opaque, the scroll icons with
    // their colour-0 pixels clear.
    const auto trueColour = [&](const std::string& name, bool clearZero) {
        // Writes the named picture again as NAME-rgb.png and returns the indexed original, so the
        // converted pixels can be checked against it. With clearZero, each pixel of index 0 gets
        // alpha 0, the fourth byte of its RGBA group.
        const IndexedImage indexed = readIndexedPng(root / "src/art" / (name + ".png"));
        RgbaImage rgba = rgbaOf(indexed);
        if (clearZero)
            for (std::size_t i = 0; i < indexed.pixels.size(); ++i)
                if (indexed.pixels[i] == 0) rgba.rgba[i * 4 + 3] = 0;
        const std::vector<std::uint8_t> png = encodeRgbaPng(rgba);
        std::ofstream(root / "src/art" / (name + "-rgb.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        return indexed;
    };
    const IndexedImage title = trueColour("title", false);
    std::vector<IndexedImage> icons;
    // The order has to be the one in the manifest's list of sources, because sprite k of UTIL.SPP
    // is compared with icons[k] below.
    for (const char* icon : {"icon-first", "icon-previous", "icon-last", "icon-next"}) icons.push_back(trueColour(icon, true));
    const Manifest m = demoManifest([](std::string& t) {
        // The second replacement looks for the name the first one has just produced, so they
        // cannot change places. It puts the colours key on the line after the source, which keeps
        // it inside the same resource.
        t = std::regex_replace(t, std::regex("art/(title|icon-[a-z]+)\\.png"), "art/$1-rgb.png");
        t = std::regex_replace(t, std::regex("(source = \"art/title-rgb.png\")"), "$1\ncolours = 64");
    });
    const BuiltIssue issue = buildIssue(m, options());

    // Returns a reference into issue, which outlives all its uses. For an unknown name it records
    // the failure and returns the archive's bytes, just to have something valid to refer to.
    const auto member = [&](std::string_view name) -> const std::vector<std::uint8_t>& {
        for (const auto& b : issue.members)
            if (b.member.name == name) return b.member.data;
        ADD_FAILURE() << name;
        return issue.archive;
    };
    const DecodedPicture picture = decodePictureSpp(member("KALPIC.SPP"));
    EXPECT_EQ(picture.width, 640u);
    std::set<std::uint8_t> used(picture.pixels.begin(), picture.pixels.end());
    EXPECT_LE(used.size(), 64u);
    const std::vector<Bitmap> sprites = decodeSpritesSpp(member("UTIL.SPP"));
    // The sprites hold indices alone; their colours are in UTILP.SPP, so the conversion has to
    // fill both members to match.
    const DecodedPalette palette = decodePaletteSpp(member("UTILP.SPP"));
    ASSERT_EQ(sprites.size(), icons.size());
    for (std::size_t k = 0; k < icons.size(); ++k) {
        ASSERT_EQ(sprites[k].pixels.size(), icons[k].pixels.size());
        for (std::size_t i = 0; i < icons[k].pixels.size(); ++i) {
            const std::uint8_t was = icons[k].pixels[i];
            const std::uint8_t now = sprites[k].pixels[i];
            // Clear stays colour 0; every other pixel keeps its colour through UTILP.SPP (the
            // icons have few colours, so none is lost).
            ASSERT_EQ(now == 0, was == 0) << k << " " << i;
            if (was == 0) continue;
            // Compared in the palette's 6-bit steps, with a tolerance of one step for rounding on
            // the way.
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(palette.palette[now * 3 + ch], icons[k].palette[was][ch] >> 2, 1) << k << " " << i;
        }
    }
    bool titleNote = false, iconNote = false;
    // Each note must begin with the member it is about. The counts show that the colours = 64 key
    // reached the picture while the icons kept their default of 32.
    for (const auto& n : issue.notes) {
        titleNote = titleNote || n.starts_with("KALPIC.SPP: art/title-rgb.png converted from true colour (at most 64 colours, dithered); it now uses ");
        iconNote = iconNote || n.starts_with("UTIL.SPP: 4 pictures converted from true colour (at most 32 colours, colour 0 transparent)");
    }
    EXPECT_TRUE(titleNote && iconNote) << testing::PrintToString(issue.notes);
    // The paletted PNGs of the other resources were taken as they are.
    EXPECT_EQ(issue.notes.size(), 2u);
}

TEST_F(IssueBuild, ColourBudgetRefusesATextureThatCrowdsOutTheInterfaceColours) {
    // A 64 x 64 texture of 111 colours: its three shades want 333 entries of the 237 free.
    IndexedImage texture{64, 64, std::vector<std::uint8_t>(64 * 64), {}};
    // Red steps with i % 40 and green with i / 40, so no two entries are equal. Entry 0 is (80,
    // 120, 160) and entry 110 is (200, 200, 180); every value is a multiple of 4, so nothing is
    // lost in the cut to 6 bits.
    for (std::size_t i = 0; i < 111; ++i)
        texture.palette.push_back({static_cast<std::uint8_t>(4 * (20 + i % 40)), static_cast<std::uint8_t>(4 * (30 + i / 40 * 10)),
                                   static_cast<std::uint8_t>(4 * (40 + i % 7))});  // distinct in 6 bits, and in every shade
    // 4,096 pixels go through the 111 indices many times over, so every colour counts as used.
    for (std::size_t i = 0; i < texture.pixels.size(); ++i) texture.pixels[i] = static_cast<std::uint8_t>(i % 111);
    writeIndexedPng(root / "src/art/crowded.png", texture);
    // Returns an edit for demoManifest. The inner function holds extra by copy because it is
    // called after this one has returned. The second pattern needs the name that the first has put
    // in.
    const auto withTexture = [](const std::string& extra) {
        return [extra](std::string& t) {
            t = std::regex_replace(t, std::regex("art/texture\\.png"), "art/crowded.png");
            t = std::regex_replace(t, std::regex("(sources = \\[\"art/crowded.png\"\\])"), "$1" + extra);
        };
    };
    const Manifest crowded = demoManifest(withTexture(""));
    // The line is taken from the manifest and not written down, so the sample can gain or lose
    // lines without breaking this test.
    long line = 0;
    for (const auto& r : crowded.resources)
        if (r.member == "TEXTURE.SPP") line = r.line;
    try {
        buildIssue(crowded, options());
        FAIL() << "built";
    } catch (const IssueError& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with("issue.toml:" + std::to_string(line) + ": TEXTURE.SPP: its colours overflow the screen palette"))
            << what;
        // The message has to give an example of an interface colour that would be lost, in 6-bit
        // values.
        EXPECT_NE(what.find("such as (34,63,35) for the title bar"), std::string::npos) << what;
    }
    // Within the budget the build says how much is left.
    const BuiltIssue fits = buildIssue(demoManifest(), options());
    EXPECT_TRUE(fits.colours.approximated.empty());
    EXPECT_GT(fits.colours.freeColours, 100u);
    // rfind with position 0 can match nowhere but at the start, so this asks whether the summary
    // begins with the count.
    EXPECT_EQ(fits.colours.summary().rfind(std::to_string(fits.colours.freeColours) + " free colours left (UTIL.SPP ", 0), 0u)
        << fits.colours.summary();
}

// A "Files" archive as the layout rules describe it, written here and not by the project's
// writer: header, directory of 23-byte entries, members one after the other; in the bytes the
// reader does not read (header bytes 24 to 28, the name fields after the names) it leaves what
// a DOS writer's buffers might have held.
std::vector<std::uint8_t> minimalFilesArchive(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& members) {
    // Four signature bytes and a 20-byte tag fill bytes 0 to 23, five more reach byte 28, and the
    // member count is at 29 and 30. The directory therefore starts at 31.
    std::vector<std::uint8_t> out = {'S', 'P', 'P', 0x1A};
    const std::string tag = "Files               ";
    out.insert(out.end(), tag.begin(), tag.end());
    out.insert(out.end(), {2, 0x34, 0x12, 0, 0});
    out.push_back(static_cast<std::uint8_t>(members.size()));
    out.push_back(static_cast<std::uint8_t>(members.size() >> 8));
    // Offsets count from the end of the directory, not from the start of the file, so the first
    // member has offset 0.
    std::uint32_t offset = 0;
    const auto le = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (const auto& [name, data] : members) {
        // One length byte, 12 name bytes, two 4-byte numbers and a 2-byte one make the 23. Names
        // must not be longer than 12, as the rest would be cut while the length byte still counted
        // it.
        out.push_back(static_cast<std::uint8_t>(name.size()));
        // The bytes after a name are zeros for odd lengths and letters for even ones: "notes.doc"
        // is followed by three zeros, "menu.spp" by I, J, K, L. A rebuild that always pads the
        // same way cannot reproduce both.
        for (std::size_t i = 0; i < 12; ++i)
            out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : name.size() % 2 ? 0 : static_cast<std::uint8_t>('A' + i));
        le(offset, 4);
        le(static_cast<std::uint32_t>(data.size()), 4);
        le(0x20, 2);
        offset += static_cast<std::uint32_t>(data.size());
    }
    // The data follows in the order of the directory, as the running offsets assume.
    for (const auto& m : members) out.insert(out.end(), m.second.begin(), m.second.end());
    return out;
}

TEST_F(IssueBuild, UnpackAndBuildGiveBackAnArchiveOfAnotherWriter) {
    const BuiltIssue demo = buildIssue(demoManifest(), options());
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> members;
    for (const auto& b : demo.members) members.emplace_back(b.member.name, b.member.data);
    const auto set = [&](const std::string& name, std::vector<std::uint8_t> data, const std::string& newName = "") {
        for (auto& [n, d] : members)
            if (n == name) {
                d = std::move(data);
                if (!newName.empty()) n = newName;
            }
    };
    const auto bytesOf = [&](const std::string& name) {
        for (const auto& [n, d] : members)
            if (n == name) return d;
        ADD_FAILURE() << name;
        return std::vector<std::uint8_t>{};
    };
    // Lower-case names, as the reader finds them.
    set("MENU.SPP", bytesOf("MENU.SPP"), "menu.spp");
    set("KALPIC.SPP", bytesOf("KALPIC.SPP"), "kalpic.spp");
    set("LATARNIK.SPP", bytesOf("LATARNIK.SPP"), "Latarnik.spp");
    // Stored, method-1 and method-2 members, the last from another LZHUF encoder.
    const DecodedPalette icons = decodePaletteSpp(bytesOf("UTILP.SPP"));
    set("UTILP.SPP", encodePaletteSpp(icons.palette, icons.entryCount, 1));
    const DecodedPalette logo = decodePaletteSpp(bytesOf("KALMIRP.SPP"));
    set("KALMIRP.SPP", encodePaletteSpp(logo.palette, logo.entryCount, 0));
    Article kroje = readMagText(bytesOf("KROJE.SPP"));
    std::vector<std::uint8_t> classic = writeMagText(kroje, 0);
    {
        // Every block of the stored article packed again by the classic encoder.
        std::vector<std::uint8_t> repacked(classic.begin(), classic.begin() + kMagTextHeaderBytes);
        repacked[kMethodOffset] = 2;
        for (std::size_t at = kMagTextHeaderBytes; classic.size() - at >= 4;) {
            const std::size_t packed = readLe16(classic, at);
            const std::span<const std::uint8_t> data(classic.data() + at + 4, packed);
            const std::vector<std::uint8_t> block = packClassicLzhuf(data);
            for (const std::size_t v : {block.size(), std::size_t{readLe16(classic, at + 2)}}) {
                repacked.push_back(static_cast<std::uint8_t>(v));
                repacked.push_back(static_cast<std::uint8_t>(v >> 8));
            }
            repacked.insert(repacked.end(), block.begin(), block.end());
            at += 4 + packed;
        }
        set("KROJE.SPP", repacked);
    }
    // A type tag no reader knows.
    std::vector<std::uint8_t> odd = {'S', 'P', 'P', 0x1A};
    for (char c : std::string("Notatki autora       ").substr(0, 20)) odd.push_back(static_cast<std::uint8_t>(c));
    odd.insert(odd.end(), {0, 0, 0, 0, 0, 1, 2, 3, 4});
    members.emplace_back("notes.doc", odd);

    const std::vector<std::uint8_t> image = minimalFilesArchive(members);
    fs::create_directories(root / "other");
    std::ofstream(root / "other/KALMIR#1.SPP", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    unpackFile(root / "other/KALMIR#1.SPP", root / "other-src");
    const std::string manifest = readText(root / "other-src/issue.toml");
    EXPECT_NE(manifest.find("member = \"MENU.SPP\"\nname_as_stored = \"menu.spp\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("name_as_stored = \"Latarnik.spp\""), std::string::npos) << manifest;
    const BuiltIssue again = buildIssue(readManifest(root / "other-src/issue.toml"), BuildOptions{});
    EXPECT_TRUE(again.archive == image) << "the rebuilt archive differs";
}

// Every length of every member against the buffer the reader reads it into; method-1 blocks
// below 32,768 unpacked bytes, which is all the reader's method 1 unpacks.
void expectWithinTheReadersBuffers(std::span<const std::uint8_t> image) {
    const ArchiveListing listing = readArchiveDirectory(image);
    ASSERT_TRUE(listing.directory) << listing.error;
    for (const auto& e : listing.directory->entries) {
        EXPECT_LE(e.name.size(), 12u);
        EXPECT_EQ(upperName(e.name), e.name);
        const auto f = *memberBytes(image, *listing.directory, e);
        const std::uint8_t method = f[kMethodOffset];
        const auto block = [&](std::size_t packed, std::size_t unpacked, std::size_t packedLimit, std::size_t unpackedLimit) {
            EXPECT_LE(packed, packedLimit) << e.name;
            EXPECT_LE(unpacked, unpackedLimit) << e.name;
            if (method == kMethodBitFlagLz) {
                EXPECT_LT(unpacked, 32768u) << e.name;
            }
        };
        if (headerMatches(f, kTagPalette)) {
            block(readLe16(f, kParam2Offset), readLe16(f, kParam1Offset) * 3u, 34996, 768);
        } else if (headerMatches(f, kTagGraphics)) {
            std::size_t at = 801, total = 0;
            const std::size_t size = std::size_t{readLe16(f, kParam1Offset)} * readLe16(f, kParam2Offset);
            while (total < size) {
                block(readLe16(f, at), readLe16(f, at + 2), 64996, 65000);
                total += readLe16(f, at + 2);
                at += 4 + readLe16(f, at);
            }
            EXPECT_EQ(total, size);
        } else if (headerMatches(f, kTagSprites)) {
            std::size_t at = 31;
            for (std::size_t i = 0; i < readLe16(f, kParam1Offset); ++i) {
                const std::size_t pixels = std::size_t{readLe16(f, at)} * readLe16(f, at + 2);
                block(readLe16(f, at + 4), pixels, 64996, 65531);
                at += 6 + readLe16(f, at + 4);
            }
        } else if (headerMatches(f, kTagFont)) {
            block(readLe16(f, 30), f[kParam1Offset] * 256u, 5000, 4096);
        } else if (headerMatches(f, kTagMagText)) {
            for (std::size_t at = kMagTextHeaderBytes; f.size() - at >= 4; at += 4 + readLe16(f, at))
                block(readLe16(f, at) + 4u, readLe16(f, at + 2) + 2u, 19000, 19000);
        } else if (e.name == "MENU.SPP") {
            block(readLe16(f, 32) + 4u, readLe16(f, 34) + 2u, 32000, 32000);
        }
    }
}

// Runs the whole check once for each packing method, on the art that the inherited set-up makes
// for this suite.
class IssueBuildMethods : public IssueBuild, public testing::WithParamInterface<int> {};

TEST_P(IssueBuildMethods, EveryBlockFitsTheReadersBuffers) {
    // Added after every kind line except raw, and after the lines that give an article directly.
    // The patterns start with a newline, so they match keys at the start of a line and not text
    // inside a value.
    const std::string method = "\nmethod = " + std::to_string(GetParam());
    const Manifest m = demoManifest([&](std::string& t) {
        t = std::regex_replace(t, std::regex("\n(kind = \"(picture|palette|sprites|font|article|menu)\")"), "\n$1" + method);
        t = std::regex_replace(t, std::regex("\n(article = \"[^\"]*\")"), "\n$1" + method);
    });
    const BuiltIssue issue = buildIssue(m, options());
    // Confirms that the key took effect on every member; otherwise the buffer check could pass on
    // blocks of some other method.
    for (const auto& b : issue.members) EXPECT_EQ(b.method, GetParam()) << b.member.name;
    expectWithinTheReadersBuffers(issue.archive);
}

INSTANTIATE_TEST_SUITE_P(Methods, IssueBuildMethods, testing::Values(0, 1, 2));

// One way to spoil the demo manifest and a part of the message it must cause.
struct BadBuild {
    const char* what;
    std::string from, to;  // the demo manifest with `from` replaced by `to`
    const char* message;
    // The framework prints a parameter with this, so a failing case shows its description and not
    // a dump of the struct.
    friend void PrintTo(const BadBuild& c, std::ostream* os) { *os << c.what; }
};

class IssueBuildErrors : public IssueBuild, public testing::WithParamInterface<BadBuild> {};

TEST_P(IssueBuildErrors, SayWhatTheReaderWouldNotTake) {
    const BadBuild& c = GetParam();
    try {
        // Reading is inside the try together with building, since a case may be refused at either
        // stage.
        const Manifest m = demoManifest([&](std::string& t) {
            // Changes the first match. If the sample no longer contains the text, the case fails
            // and says which text is missing. The ASSERT leaves this lambda and not the test, so
            // the unedited manifest is still built afterwards.
            const auto at = t.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.from;
            t.replace(at, c.from.size(), c.to);
        });
        buildIssue(m, options());
        FAIL() << c.what << ": built";
    } catch (const IssueError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IssueBuildErrors,
    testing::Values(
        BadBuild{"title picture missing", "member = \"KALPIC.SPP\"", "member = \"KALPIX.SPP\"", "has no KALPIC.SPP"},
        BadBuild{"title picture too small", "source = \"art/title.png\"", "source = \"art/texture.png\"",
                 "issue.toml:9: KALPIC.SPP: art/texture.png: the picture is 64 x 64"},
        BadBuild{"three scroll icons", "\"art/icon-last.png\", ", "", "issue.toml:30: UTIL.SPP: holds 3 sprites"},
        BadBuild{"an icon too large", "sources = [\"art/icon-first.png\"", "sources = [\"art/texture.png\"",
                 "issue.toml:30: UTIL.SPP: art/texture.png: a scroll icon of 64 x 64 does not fit inside its 22 x 24 button"},
        BadBuild{"fifteen logo sprites", "\"art/digit-9.png\"", "", "issue.toml:41: KALMIR.SPP: holds 15 sprites"},
        BadBuild{"a logo too high", "\"art/logo-0.png\", \"art/logo-1.png\"", "\"art/title.png\", \"art/logo-1.png\"",
                 "KALMIR.SPP:"},
        BadBuild{"a font as the palette", "member = \"UTILP.SPP\"\nkind = \"palette\"", "member = \"UTILP.SPP\"\nkind = \"font\"",
                 "UTILP.SPP"},
        BadBuild{"a source that is not there", "articles/latarnik.txt", "articles/nothere.txt", "LATARNIK.SPP"},
        BadBuild{"a module that is not one", "music = \"music/kalmir.mod\"", "music = \"art/title.png\"",
                 "issue.toml:6: music: art/title.png: not a 31-sample module"},
        BadBuild{"a module with pattern 200 in its order table", "music = \"music/kalmir.mod\"",
                 "music = \"music/order200.mod\"",
                 "issue.toml:6: music: music/order200.mod: not a 31-sample module the reader plays (signature not "
                 "\"M.K.\" or \"FLT4\", or a pattern number above 127)"},
        BadBuild{"a module cut short in its samples", "music = \"music/kalmir.mod\"", "music = \"music/cut.mod\"",
                 "issue.toml:6: music: music/cut.mod: truncated: the file ends inside its header, patterns or samples"},
        BadBuild{"a module that is not there", "music = \"music/kalmir.mod\"", "music = \"music/nothere.mod\"",
                 "issue.toml:6: music: "},
        BadBuild{"a module that is not there, with the system's reason", "music = \"music/kalmir.mod\"",
                 "music = \"music/nothere.mod\"", "nothere.mod: No such file or directory"},
        BadBuild{"a source that cannot be read", "\"art/digit-9.png\"", "\"art\"", "art: it is a folder"}),
    [](const auto& p) { return caseName(p.param.what); });

// A manifest that parses, for the table below to break one thing at a time.
const std::string kSmall = R"(issue = 3
[[resource]]
member = "INTRO.SPP"
kind = "article"
source = "intro.txt"

[[section]]
title = "CZYTNIK"
heading = "Wszystko o czytniku"

[[section.item]]
caption = "Wstęp"
detail = "1 strona"
member = "INTRO.SPP"
)";

struct BadManifest {
    const char* what;
    std::string toml;
    const char* message;
    friend void PrintTo(const BadManifest& c, std::ostream* os) { *os << c.what; }
};

// If the text is not found, the result is a sentence that is not valid TOML, so the case fails on
// its message instead of testing an unchanged manifest. last is for "member = \"INTRO.SPP\"",
// which occurs first in the resource and again in the item.
std::string replaced(std::string text, const std::string& from, const std::string& to, bool last = false) {
    const auto at = last ? text.rfind(from) : text.find(from);
    if (at == std::string::npos) return "no such text: " + from;
    text.replace(at, from.size(), to);
    return text;
}

std::string sections(int count, const std::string& title) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "[[section]]\ntitle = \"" + title + "\"\n";
    return s;
}

// Items to append to kSmall; TOML attaches them to the section opened last. With the one already
// there, 16 more make 17.
std::string items(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += "[[section.item]]\ncaption = \"x\"\n";
    return s;
}

// Works on text in memory and needs no scratch folder or generated art, so it does not derive from
// IssueBuild.
class ManifestErrors : public testing::TestWithParam<BadManifest> {};

// "issue.toml" is just the name the messages use; no such file is opened here.
TEST_P(ManifestErrors, NameTheLine) {
    try {
        // The checks of the manifest's own content come before any source is read.
        buildIssue(parseManifest(GetParam().toml, "issue.toml"), BuildOptions{});
        FAIL() << GetParam().what << ": accepted";
    } catch (const IssueError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << GetParam().what << ": " << e.what();
    }
}

// Lengths are in characters, not UTF-8 bytes: "Wstęp" counts as 5, so a detail of 40 makes the 45
// that is one too many for the pop-up. The title of 21 is CZYTNIK three times.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestErrors,
    testing::Values(
        BadManifest{"title of 21", replaced(kSmall, "\"CZYTNIK\"", "\"CZYTNIKCZYTNIKCZYTNIK\""),
                    "issue.toml:8: title \"CZYTNIKCZYTNIKCZYTNIK\" has 21 characters; at most 20 fit"},
        BadManifest{"heading of 41", replaced(kSmall, "\"Wszystko o czytniku\"", "\"" + std::string(41, 'h') + "\""),
                    "issue.toml:9: heading"},
        BadManifest{"eleven sections", kSmall + sections(10, "A"), "11 sections; the menu bar holds 10"},
        BadManifest{"seventeen items", kSmall + items(16), "17 items; the pop-up shows 16"},
        BadManifest{"caption and detail of 45", replaced(kSmall, "\"1 strona\"", "\"" + std::string(40, 'd') + "\""),
                    "issue.toml:11: caption and detail have 45 characters together; the pop-up fits 44"},
        BadManifest{"a bar wider than the screen", kSmall + sections(3, std::string(20, 'T')),
                    "issue.toml:19: the menu bar is 684 pixels wide"},
        BadManifest{"a lower-case member", replaced(kSmall, "member = \"INTRO.SPP\"\nkind", "member = \"intro.spp\"\nkind"),
                    "issue.toml:3: member name \"intro.spp\" must be written in upper case"},
        BadManifest{"a member name of 13", replaced(kSmall, "member = \"INTRO.SPP\"\nkind", "member = \"INTRODUCT.SPP\"\nkind"),
                    "longer than 12"},
        BadManifest{"a member twice", kSmall + "[[resource]]\nmember = \"INTRO.SPP\"\nkind = \"raw\"\nsource = \"x\"\n",
                    "member \"INTRO.SPP\" is given twice"},
        BadManifest{"an item without its member", replaced(kSmall, "member = \"INTRO.SPP\"", "member = \"OTHER.SPP\"", true),
                    "issue.toml:11: item \"Wstęp\" opens \"OTHER.SPP\", which the issue does not hold"},
        BadManifest{"an unknown key", replaced(kSmall, "issue = 3", "issue = 3\ncolour = 5"),
                    "issue.toml:2: unknown key \"colour\""},
        BadManifest{"an unknown kind", replaced(kSmall, "\"article\"", "\"movie\""), "issue.toml:4: unknown kind \"movie\""},
        BadManifest{"method 3 for a picture",
                    kSmall + "[[resource]]\nmember = \"P.SPP\"\nkind = \"picture\"\nsource = \"p.png\"\nmethod = 3\n",
                    "\"method\" must lie from 0 to 2, not 3"},
        BadManifest{"a caption outside code page 852", replaced(kSmall, "\"Wstęp\"", "\"Wstęp €\""), "issue.toml:12: caption \"Wstęp €\": \"€\" has no code page 852 form"},
        BadManifest{"a sprite set without sources",
                    kSmall + "[[resource]]\nmember = \"S.SPP\"\nkind = \"sprites\"\n", "sprites need \"sources\""},
        BadManifest{"broken TOML", replaced(kSmall, "heading =", "heading"), "issue.toml:9:"},
        BadManifest{"no issue number", replaced(kSmall, "issue = 3\n", ""), "no \"issue\" number"},
        BadManifest{"a menu under another name",
                    kSmall + "[[resource]]\nmember = \"MENU2.SPP\"\nkind = \"menu\"\n", "reads its menu from MENU.SPP only"}),
    [](const auto& p) { return caseName(p.param.what); });

TEST(DemoIssue, HoldsEveryResourceOfStartUpAndAMenuTheReaderReads) {
    const fs::path file = fs::path(KALMIR_BINARY_DIR) / "issue/KALMIR#1.SPP";
    ASSERT_TRUE(fs::exists(file)) << file << " is missing: run scripts/build-issue " << KALMIR_BINARY_DIR;
    const auto image = readBytes(file);
    const ArchiveListing listing = readArchiveDirectory(image);
    ASSERT_TRUE(listing.directory) << listing.error;
    const ArchiveDirectory& dir = *listing.directory;
    const auto member = [&](std::string_view name) {
        const auto i = findArchiveEntry(dir, name);
        EXPECT_TRUE(i) << name;
        return *memberBytes(image, dir, dir.entries.at(i.value_or(0)));
    };
    const std::map<ResourceKind, std::string_view> tags = {
        {ResourceKind::Picture, kTagGraphics}, {ResourceKind::Font, kTagFont}, {ResourceKind::Sprites, kTagSprites},
        {ResourceKind::Palette, kTagPalette},  {ResourceKind::Article, kTagMagText}};
    for (const auto& need : kStartupResources) {
        if (need.kind == ResourceKind::Menu) continue;
        EXPECT_TRUE(headerMatches(member(need.name), tags.at(need.kind))) << need.name;
    }
    expectWithinTheReadersBuffers(image);
    EXPECT_EQ(decodeSpritesSpp(member("KALMIR.SPP")).size(), 16u);
    EXPECT_EQ(decodeSpritesSpp(member("UTIL.SPP")).size(), 4u);
    EXPECT_EQ(decodePictureSpp(member("KALPIC.SPP")).width, 640);

    // The menu as the reader's own record parser takes it.
    const auto menu = member("MENU.SPP");
    std::vector<std::uint8_t> stream(readLe16(menu, 34));
    UnpackedBlock out{0, stream};
    unpackBlock(menu[kMethodOffset], PackedBlock{readLe16(menu, 32), readLe16(menu, 34), menu.subspan(36)}, out);
    MenuState state;
    parseMenuRecords(stream, menu[kParam2Offset], state);
    EXPECT_EQ(readLe16(menu, kParam1Offset), 1);
    int sectionCount = 0;
    std::size_t longest = 0;
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        const MenuEntry& e = state.menuEntries[i];
        if (e.title.empty()) continue;
        ++sectionCount;
        ASSERT_TRUE(e.fileNames);
        EXPECT_GE(e.fileNames->count(), 2) << e.title;
        EXPECT_LE(e.fileNames->count(), 5) << e.title;
        for (const auto& name : e.fileNames->items) {
            const Article a = readMagText(member(name));
            longest = std::max(longest, a.lines.size());
            for (const auto& line : a.lines) EXPECT_LE(glyphCount(line), kGlyphsPerLine) << name;
        }
    }
    EXPECT_GE(sectionCount, 3);
    EXPECT_GT(longest, 3 * kLinesPerPage);  // one article runs over several pages

    const auto music = readBytes(fs::path(KALMIR_BINARY_DIR) / "issue/KALMIR#1.MUS");
    ASSERT_GT(music.size(), kModHeaderBytes);
    EXPECT_TRUE(hasModSignature(music));
}

TEST(DemoIssue, OneArticleShowsEveryPolishLetterAndOneEveryFont) {
    // Searches the UTF-8 source itself, so each letter is found as its byte sequence, in lower and
    // in upper case.
    const std::string letters = readText(kSample / "articles/litery.txt");
    for (const char* letter : {"ą", "ć", "ę", "ł", "ń", "ó", "ś", "ź", "ż", "Ą", "Ć", "Ę", "Ł", "Ń", "Ó", "Ś", "Ź", "Ż"})
        EXPECT_NE(letters.find(letter), std::string::npos) << letter;
    const Article fonts = parseArticleSource(readText(kSample / "articles/kroje.txt"), "kroje.txt");
    std::set<int> usedFonts, usedColours;
    // Goes through the parsed lines looking for control bytes. The bound i + 1 makes sure that a
    // parameter byte follows.
    for (const auto& line : fonts.lines)
        for (std::size_t i = 0; i + 1 < line.size(); ++i)
            if (static_cast<std::uint8_t>(line[i]) == kControlByte) {
                // The parameter holds the font in its high four bits and the colour in its low
                // four: 2Ch is font 2, colour 12. Moving i along keeps the parameter from being
                // read as a control byte itself.
                const auto p = static_cast<std::uint8_t>(line[++i]);
                usedFonts.insert(p >> 4);
                usedColours.insert(p & 15);
            }
    // Exactly these three fonts: one missing fails, and so does a number beyond them.
    EXPECT_EQ(usedFonts, (std::set<int>{0, 1, 2}));
    EXPECT_GE(usedColours.size(), 12u);
}

// docs/AUTHORING.md, done as it says: its files written, its "sh run" blocks run in order.
TEST(AuthoringGuide, TheOneArticleIssueBuilds) {
    // Kept in a named variable because the regex iterator and its matches point into this string
    // while the loop runs.
    const std::string guide = readText(fs::path(KALMIR_SOURCE_DIR) / "docs/AUTHORING.md");
    const fs::path root = fs::temp_directory_path() / ("kalmir-guide-test-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // Group 2 is what follows the language on the opening line and group 3 the body. [\s\S] is
    // used because a dot does not match a newline, and the "?" stops at the first closing fence,
    // so two blocks are not joined into one.
    const std::regex block("```([a-z]+)([^\\n]*)\\n([\\s\\S]*?)```");
    int files = 0, runs = 0;
    for (auto it = std::sregex_iterator(guide.begin(), guide.end(), block); it != std::sregex_iterator(); ++it) {
        const std::string info = (*it)[2], body = (*it)[3];
        // " file=" has 6 characters, and the rest of the line is the path below root. Blocks with
        // neither mark are just text to the test.
        if (info.starts_with(" file=")) {
            writeText(root / info.substr(6), body);
            ++files;
        } else if (info == " run") {
            // Every block runs in a new shell, so a cd or a variable does not carry over to the
            // next one; files do. set -e makes any failing command fail the block, not just the
            // last.
            writeText(root / "step.sh", "set -e\ncd \"" + root.string() + "\"\nexport PATH=\"" + bin() + ":$PATH\"\n" + body);
            ASSERT_EQ(run("bash \"" + (root / "step.sh").string() + "\" >/dev/null"), 0) << body;
            ++runs;
        }
    }
    // Fixed counts notice when a block in the guide loses its mark or a new one appears; skipped
    // blocks would otherwise go unseen.
    EXPECT_EQ(files, 3);
    EXPECT_EQ(runs, 2);
    const auto image = readBytes(root / "myissue/out/KALMIR#1.SPP");
    const ArchiveListing listing = readArchiveDirectory(image);
    ASSERT_TRUE(listing.directory) << listing.error;
    const auto hello = findArchiveEntry(*listing.directory, "HELLO.SPP");
    // Asserted before use, because the index is dereferenced in the next statement.
    ASSERT_TRUE(hello);
    const Article a = readMagText(*memberBytes(image, *listing.directory, listing.directory->entries[*hello]));
    ASSERT_EQ(a.lines.size(), 2u);
    // The line starts with a two-byte control pair, then the text in code page 852, where "ń" is a
    // single byte: 2 + 12 = 14 bytes in all.
    EXPECT_EQ(a.lines[0], std::string("\xFE\x01") + cp852("Dzień dobry!"));
    EXPECT_TRUE(fs::exists(root / "myissue/out/KALMIR#1.MUS"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace kalmir::tools
