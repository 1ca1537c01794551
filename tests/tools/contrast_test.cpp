// The contrast check of build and check, and check MANIFEST at the sources' lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/platform/process_runner.h"
#include "tests/runtime/file_bytes.h"
#include "tests/tools/demo_copy.h"
#include "tools/issue/contrast.h"
#include "tools/issue/issue_build.h"
#include "tools/issue_error.h"
#include "tools/issue/manifest.h"
#include "tools/png.h"

namespace fs = std::filesystem;
using namespace kalmir::tools;
using kalmir::testing_support::readText;
using kalmir::testing_support::writeText;

namespace {

const fs::path& kDemoSources = kalmir::testing_support::kDemoGeneratedSources;

fs::path freshCopy(const std::string& name) { return kalmir::testing_support::freshDemoCopy("contrast-" + name); }

// A 64 × 64 texture of two colours; the manifest's texture and its palette from it.
void useTexture(const fs::path& dir, std::vector<Rgb8> colours) {
    IndexedImage t;
    t.width = t.height = 64;
    t.palette = {{0, 0, 0}, colours[0], colours[1]};
    for (std::uint32_t i = 0; i < 64 * 64; ++i) t.pixels.push_back(static_cast<std::uint8_t>(1 + (i * 7 / 5) % 2));
    writeIndexedPng(dir / "dark.png", t);
    std::string manifest = readText(dir / "issue.toml");
    for (std::size_t at; (at = manifest.find("\"art/texture.png\"")) != std::string::npos;) manifest.replace(at, 17, "\"dark.png\"");
    writeText(dir / "issue.toml", manifest);
}

}  // namespace

TEST(Contrast, RatiosAreTheWcagOnes) {
    struct Case {
        std::array<std::uint8_t, 3> a, b;
        double ratio;
    };
    for (const Case& c : {Case{{63, 63, 63}, {0, 0, 0}, 21.0}, Case{{0, 0, 0}, {0, 0, 0}, 1.0}, Case{{63, 0, 0}, {0, 0, 0}, 5.25},
                          Case{{32, 32, 32}, {63, 63, 63}, 3.9}}) {
        const double r = contrastRatio(relativeLuminance(c.a[0], c.a[1], c.a[2]), relativeLuminance(c.b[0], c.b[1], c.b[2]));
        EXPECT_NEAR(r, c.ratio, 0.06);
    }
    EXPECT_EQ(ratioText(2.49), "2.4:1");
}

// A near-black texture leaves the captions readable (bright on black); a near-white one, whose
// face shade is light grey, hides the pressed captions.
TEST(Contrast, ATextureThatHidesTheCaptionsIsRefusedNamingThem) {
    const fs::path dark = freshCopy("dark");
    useTexture(dark, {{8, 8, 12}, {16, 14, 12}});
    BuildOptions darkOptions;
    darkOptions.search.push_back(kDemoSources);
    for (const auto& w : buildIssue(readManifest(dark / "issue.toml"), darkOptions).warnings)
        EXPECT_EQ(w.find("captions"), std::string::npos) << w;
    fs::remove_all(dark);

    const fs::path dir = freshCopy("light");
    useTexture(dir, {{252, 252, 252}, {240, 240, 240}});
    BuildOptions options;
    options.search.push_back(kDemoSources);
    try {
        buildIssue(readManifest(dir / "issue.toml"), options);
        FAIL() << "a texture that hides the captions was built";
    } catch (const IssueError& e) {
        const std::string what = e.what();
        EXPECT_TRUE(what.starts_with("issue.toml:")) << what;
        EXPECT_NE(what.find("TEXTURE.SPP: the pressed button captions (24,53,25) on the texture: contrast 1."), std::string::npos) << what;
        EXPECT_NE(what.find("below 1.5:1"), std::string::npos) << what;
    }
    options.allowLowContrast = true;
    const BuiltIssue issue = buildIssue(readManifest(dir / "issue.toml"), options);
    bool warned = false;
    for (const auto& w : issue.warnings) warned = warned || w.find("TEXTURE.SPP: the pressed button captions") != std::string::npos;
    EXPECT_TRUE(warned);

    // check MANIFEST says the same, status 1; with --allow-low-contrast status 0.
    const auto spptool = kalmir::testing::programPath("spptool");
    const auto refused = kalmir::testing::runProcess(spptool, {"check", "issue.toml", "-I", kDemoSources.string()}, dir, {});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("TEXTURE.SPP: the pressed button captions"), std::string::npos) << refused.out << refused.err;
    const auto allowed = kalmir::testing::runProcess(
        spptool, {"check", "issue.toml", "-I", kDemoSources.string(), "--allow-low-contrast"}, dir, {});
    EXPECT_EQ(allowed.status, 0) << allowed.out << allowed.err;
    fs::remove_all(dir);
}

// A line too long for the window at source line 20 of an article: check MANIFEST names that
// line of the source; check on the built issue names the stored line and says so.
TEST(CheckManifest, FindingsAreAtTheSourcesLines) {
    const fs::path dir = freshCopy("lines");
    const std::string longLine(80, 'x');
    std::string article = readText(dir / "articles" / "reader.txt");
    std::size_t at = 0;
    for (int line = 1; line < 20; ++line) at = article.find('\n', at) + 1;
    article.insert(at, longLine + "\n");
    writeText(dir / "articles" / "reader.txt", article);

    const auto spptool = kalmir::testing::programPath("spptool");
    const auto fromManifest = kalmir::testing::runProcess(spptool, {"check", "issue.toml", "-I", kDemoSources.string()}, dir, {});
    EXPECT_EQ(fromManifest.status, 0) << fromManifest.err;
    EXPECT_NE(fromManifest.out.find("articles/reader.txt:20: CZYTNIK.SPP: warning: this line (stored line 4) has 80 glyphs"),
              std::string::npos)
        << fromManifest.out;
    EXPECT_FALSE(fs::exists(dir / "KALMIR#1.SPP"));

    const auto build = kalmir::testing::runProcess(spptool, {"build", "issue.toml", "-I", kDemoSources.string(), "-o", "out", "-q"}, dir, {});
    ASSERT_EQ(build.status, 0) << build.err;
    const auto fromBuilt = kalmir::testing::runProcess(spptool, {"check", "out"}, dir, {});
    EXPECT_NE(fromBuilt.out.find("CZYTNIK.SPP: warning: stored line 4 has 80 glyphs"), std::string::npos) << fromBuilt.out;
    EXPECT_NE(fromBuilt.out.find("stored lines"), std::string::npos) << fromBuilt.out;
    fs::remove_all(dir);
}
