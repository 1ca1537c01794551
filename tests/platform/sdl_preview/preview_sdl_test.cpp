// The preview with the SDL backend in this process (SDL's dummy drivers): an item shown at page
// 2 (Page Down through SDL's key events), its source changed on disk, the reload in place.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/issue_reload.h"
#include "app/startup.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/menu.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "tools/spptool/preview.h"

namespace fs = std::filesystem;
using namespace kalmir;

namespace {

const fs::path kSample = fs::path(KALMIR_SOURCE_DIR) / "sample" / "issue";
const fs::path kDemoSources = fs::path(KALMIR_BINARY_DIR) / "issue-src";
constexpr int kMaxPasses = 60 * 60;  // a minute of frames: far more than the reload takes

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void pushKey(SDL_Scancode code, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    SDL_PushEvent(&event);
}

bool pageHolds(const std::string& text) {
    const ArticleState& a = articleState;
    for (int i = a.topLine; i < a.topLine + kPageLines && i <= a.lineCount; ++i)
        if (a.articleLines[static_cast<std::size_t>(i)].find(cp852(text)) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(SdlPreview, AnEditIsReloadedAtTheSameItemAndPage) {
    const fs::path dir = fs::temp_directory_path() / ("kalmir-sdl-preview-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    fs::copy(kSample, dir / "issue", fs::copy_options::recursive);
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    char name[] = "kalmir-preview";
    char* argv[] = {name, nullptr};
    ASSERT_EQ(platform::init(1, argv), platform::InitResult::Run);

    const fs::path source = dir / "issue" / "articles" / "reader.txt";
    std::string changed = readText(source);
    changed.replace(changed.find("Pamięć jak dawniej"), std::string("Pamięć jak dawniej").size(), "Pamięć jak DZISIAJ");

    int pass = 0;
    bool pagedBeforeEdit = false, reloaded = false;
    std::int16_t topAfter = 0;
    int entryAfter = 0, itemAfter = 0;
    tools::previewSession.beforePoll = [&] {
        ++pass;
        if (pass == 2) {
            // What the menu does when item 2 of section 1 is chosen.
            ASSERT_EQ(loadArticle(menuState.menuEntries[1].fileNames->item(2)),
                      LoadResult::Loaded);
            menuState.shownEntry = 1;
            menuState.shownItem = 2;
            articleState.topLine = 1;
            renderArticlePage(1);
            drawTitleBar(menuState.menuEntries[1].captions->item(2));
        }
        if (pass == 3) pushKey(SDL_SCANCODE_PAGEDOWN, true);
        if (pass == 5) pushKey(SDL_SCANCODE_PAGEDOWN, false);
        if (pass == 10) {
            pagedBeforeEdit = articleState.topLine == 18 && pageHolds("Pamięć jak dawniej");
            std::ofstream(source, std::ios::binary | std::ios::trunc) << changed;
        }
        if (pass > 10 && tools::previewSession.rebuilds > 0 && !reloaded) {
            reloaded = true;
            topAfter = articleState.topLine;
            entryAfter = menuState.shownEntry;
            itemAfter = menuState.shownItem;
        }
        if (reloaded && pass > 12 && !startupState.quitRequested) {
            EXPECT_TRUE(pageHolds("Pamięć jak DZISIAJ"));
            startupState.quitRequested = true;
        }
        if (pass > kMaxPasses) startupState.quitRequested = true;
    };
    tools::BuildOptions build;
    build.search.push_back(kDemoSources);
    ::testing::internal::CaptureStderr();
    const int status = tools::runReaderPreview(dir / "issue" / "issue.toml", build);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    tools::previewSession.beforePoll = nullptr;
    platform::shutdown();
    EXPECT_EQ(status, 0) << errors;
    EXPECT_TRUE(pagedBeforeEdit);
    EXPECT_TRUE(reloaded) << errors;
    EXPECT_EQ(topAfter, 18);
    EXPECT_EQ(entryAfter, 1);
    EXPECT_EQ(itemAfter, 2);
    EXPECT_NE(errors.find("rebuilt in"), std::string::npos) << errors;
    fs::remove_all(dir);
}
