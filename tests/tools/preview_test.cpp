// spptool preview on the headless backend, in this process: the demo issue built in memory, an
// article opened and paged to page 2, then its source edited on disk while the reader runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/issue_reload.h"
#include "app/startup.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/menu.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/preview/file_watch.h"
#include "runtime/codepage.h"
#include "storage/xms.h"
#include "tests/runtime/file_bytes.h"
#include "tests/tools/demo_copy.h"
#include "tools/png.h"
#include "tools/spptool/preview.h"

namespace fs = std::filesystem;
namespace headless = kalmir::platform::headless;
namespace preview = kalmir::platform::preview;
using namespace kalmir;

namespace {

using testing_support::readText;
using testing_support::writeText;
const fs::path& kDemoSources = testing_support::kDemoGeneratedSources;

fs::path freshCopy(const std::string& name) { return testing_support::freshDemoCopy("preview-" + name); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// What the screen shows at one moment of the run.
struct Seen {
    std::int16_t topLine = 0;
    bool pageLinesHold = false;  // the lines of the page shown hold the looked-for text
    bool windowMatches = false;  // the article window shows exactly the page of the lines held
    bool errorShown = false;
    int entry = 0, item = 0;
};

Seen look(const std::string& text) {
    Seen s;
    const ArticleState& a = articleState;
    s.topLine = a.topLine;
    for (int i = a.topLine; i < a.topLine + kPageLines && i <= a.lineCount; ++i)
        if (a.articleLines[static_cast<std::size_t>(i)].find(cp852(text)) != std::string::npos) s.pageLinesHold = true;
    auto fb = platform::framebuffer();
    const std::vector<std::uint8_t> before(fb.begin(), fb.end());
    renderArticlePage(static_cast<std::uint16_t>(a.topLine));
    const std::vector<std::uint8_t> after(fb.begin(), fb.end());
    s.windowMatches = before == after;
    s.errorShown = buildErrorBox.shown;
    s.entry = menuState.shownEntry;
    s.item = menuState.shownItem;
    return s;
}

class PreviewTest : public ::testing::TestWithParam<preview::WatchMode> {};

}  // namespace

// Section 1 (CZYTNIK) at the left of the bar, its item 2 (CZYTNIK.SPP, three pages); Page Down
// once; then the source of that page is changed, broken and mended.
TEST_P(PreviewTest, EditsOfTheShownPageAreReloadedInPlaceAndBrokenOnesKeepIt) {
    const fs::path dir = freshCopy(GetParam() == preview::WatchMode::Polling ? "poll" : "inotify");
    const fs::path source = dir / "articles" / "reader.txt";
    const std::string original = readText(source);
    const std::string changed = replaced(original, "Pamięć jak dawniej", "Pamięć jak DZISIAJ");
    const std::string broken = replaced(changed, "jak DZISIAJ", "jak {c:99}DZISIAJ");

    fs::create_directories(dir / "config");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);  // the preview's settings go there
    headless::Options options;
    options.startTime = headless::DateTime{2026, 5, 5, 14, 7, 0};
    options.stillClock = true;
    ASSERT_TRUE(headless::reset(options));
    const std::string script =
        "wait 400\nclick 40 126\nwait 30\nmove 300 238\nwait 10\nclick 300 238\nwait 30\ntap 51\nwait 30\nwait 2000\nclose\n";
    ASSERT_TRUE(headless::loadScriptText(script));

    Seen beforeEdit, afterEdit, afterBreak, afterMend;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> steps = {
        {600, [&] { beforeEdit = look("Pamięć jak dawniej"); }},
        {601, [&] { writeText(source, changed); }},
        {630, [&] { afterEdit = look("Pamięć jak DZISIAJ"); }},
        {700, [&] { writeText(source, broken); }},
        {730, [&] { afterBreak = look("Pamięć jak DZISIAJ"); }},
        {800, [&] { writeText(source, original); }},
        {830, [&] { afterMend = look("Pamięć jak dawniej"); }},
    };
    std::size_t next = 0;
    tools::previewSession.beforePoll = [&] {
        while (next < steps.size() && headless::frameCount() >= steps[next].first) steps[next++].second();
    };
    tools::BuildOptions build;
    build.search.push_back(kDemoSources);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = tools::runReaderPreview(dir / "issue.toml", build, GetParam());
    ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    tools::previewSession.beforePoll = nullptr;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(next, steps.size());

    EXPECT_EQ(beforeEdit.entry, 1);
    EXPECT_EQ(beforeEdit.item, 2);
    EXPECT_EQ(beforeEdit.topLine, 18);
    EXPECT_TRUE(beforeEdit.pageLinesHold);
    EXPECT_TRUE(beforeEdit.windowMatches);

    // The edit: page 2 of the changed article, same item.
    EXPECT_EQ(afterEdit.topLine, 18);
    EXPECT_EQ(afterEdit.entry, 1);
    EXPECT_EQ(afterEdit.item, 2);
    EXPECT_TRUE(afterEdit.pageLinesHold);
    EXPECT_TRUE(afterEdit.windowMatches);
    EXPECT_FALSE(afterEdit.errorShown);

    // The broken edit: the box, the last good issue at page 2 behind it, the error on stderr.
    EXPECT_TRUE(afterBreak.errorShown);
    EXPECT_EQ(afterBreak.topLine, 18);
    EXPECT_TRUE(afterBreak.pageLinesHold);
    EXPECT_NE(errors.find("spptool: reader.txt:37:13: colour and font numbers run from 0 to 15 (CZYTNIK.SPP, issue.toml:98)"), std::string::npos) << errors;
    EXPECT_NE(buildErrorText(errors).size(), 0u);

    // Mended: the box is gone and the page shows the source again.
    EXPECT_FALSE(afterMend.errorShown);
    EXPECT_EQ(afterMend.topLine, 18);
    EXPECT_TRUE(afterMend.pageLinesHold);
    EXPECT_TRUE(afterMend.windowMatches);
    EXPECT_EQ(tools::previewSession.failures, 1u);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Watch, PreviewTest, ::testing::Values(preview::WatchMode::Auto, preview::WatchMode::Polling),
                         [](const auto& param) { return param.param == preview::WatchMode::Polling ? "Polling" : "Inotify"; });

// The box's text: a heading, then the message wrapped at blanks, "$" and "^" not taken as codes.
TEST(PreviewErrorText, WrapsTheMessageAndKeepsItsPlace) {
    const std::string message = "articles/reader.txt:34:9: column and font numbers run from 0 to 15, and this message is longer "
                                "than one line of the box can hold, $ and ^ included";
    const std::string text = buildErrorText(message);
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line, '\r');) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "$\x02" + cp852("Błąd w źródłach numeru:"));
    EXPECT_TRUE(lines[1].starts_with("articles/reader.txt:34:9: column")) << lines[1];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), kBuildErrorLineChars);
        EXPECT_EQ(lines[i].find('$'), std::string::npos);
        EXPECT_EQ(lines[i].find('^'), std::string::npos);
    }
}

// A new title picture is shown again (the title's fades run inside the reload) and takes the
// old one's place in extended memory.
TEST(PreviewTitle, ANewTitlePictureIsShownAndTakesTheOldOnesPlace) {
    const fs::path dir = freshCopy("title");
    fs::create_directories(dir / "config");
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    fs::copy_file(kDemoSources / "art" / "title.png", dir / "title.png");
    std::string manifest = readText(dir / "issue.toml");
    manifest.replace(manifest.find("source = \"art/title.png\""), std::string("source = \"art/title.png\"").size(),
                     "source = \"title.png\"");
    writeText(dir / "issue.toml", manifest);
    tools::IndexedImage title = tools::readIndexedPng(dir / "title.png");
    std::fill(title.pixels.begin(), title.pixels.begin() + 640 * 10, std::uint8_t{0});  // ten rows of colour 0

    headless::Options options;
    options.startTime = headless::DateTime{2026, 5, 5, 14, 7, 0};
    ASSERT_TRUE(headless::reset(options));
    ASSERT_TRUE(headless::loadScriptText("wait 300\nwait 600\nclose\n"));
    std::uint32_t usedBefore = 0, usedAfter = 0;
    std::uint64_t frameBefore = 0, frameAfter = 0;
    std::vector<std::uint8_t> pixelsAfter;
    bool written = false;
    tools::previewSession.beforePoll = [&] {
        if (!written && headless::frameCount() >= 300) {
            usedBefore = xmsState.usedBytes;
            frameBefore = headless::frameCount();
            tools::writeIndexedPng(dir / "title.png", title);
            written = true;
        } else if (written && tools::previewSession.rebuilds == 1 && frameAfter == 0) {
            usedAfter = xmsState.usedBytes;
            frameAfter = headless::frameCount();
            pixelsAfter = xmsState.memory[startupState.titlePicture.pixels.handle - 1];
        }
    };
    tools::BuildOptions build;
    build.search.push_back(kDemoSources);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = tools::runReaderPreview(dir / "issue.toml", build);
    ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    tools::previewSession.beforePoll = nullptr;
    EXPECT_EQ(status, 0) << errors;
    ASSERT_TRUE(written);
    EXPECT_EQ(usedAfter, usedBefore);
    // Two fades of the title and the main screen's fade in: 120 frames at least.
    EXPECT_GE(frameAfter - frameBefore, 120u);
    ASSERT_GE(pixelsAfter.size(), 640u * 10);
    EXPECT_TRUE(std::all_of(pixelsAfter.begin(), pixelsAfter.begin() + 640 * 10, [](std::uint8_t v) { return v == 0; }));
    fs::remove_all(dir);
}
