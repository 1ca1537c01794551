#include "app/issue_reload.h"

#include <algorithm>

#include "app/startup.h"
#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/clock.h"
#include "magazine/menu.h"
#include "magazine/message_box.h"
#include "magazine/ui.h"
#include "magazine/device_menu.h"
#include "music/background_music.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "runtime/text.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"

namespace kalmir {

MainLoopHooks mainLoopHooks;
BuildErrorBox buildErrorBox;

namespace {

constexpr std::string_view kIntroduction = "INTRO.SPP";

struct Place {
    int entry = 0;  // 0: the introduction
    int item = 0;
};

const std::string* fileNameAt(const MenuState& m, int entry, int item) {
    if (entry < 1 || entry > kMenuEntryCount) return nullptr;
    const MenuEntry& e = m.menuEntries[static_cast<std::size_t>(entry)];
    if (!e.fileNames || !e.captions || item < 1 || item > e.fileNames->count()) return nullptr;
    const std::string& name = e.fileNames->item(static_cast<std::uint16_t>(item));
    return name.empty() ? nullptr : &name;
}

// The item of the new menu that stands for the one shown before: the same member at the same
// place, else the same member anywhere, else whatever now stands at that place.
Place findPlace(const MenuState& m, Place before, const std::string& member) {
    if (before.entry == 0) return {};
    if (const std::string* at = fileNameAt(m, before.entry, before.item); at && upperName(*at) == upperName(member)) return before;
    for (int e = 1; e <= kMenuEntryCount; ++e) {
        const MenuEntry& entry = m.menuEntries[static_cast<std::size_t>(e)];
        if (!entry.fileNames) continue;
        for (int k = 1; k <= entry.fileNames->count(); ++k)
            if (const std::string* name = fileNameAt(m, e, k); name && upperName(*name) == upperName(member)) return {e, k};
    }
    if (fileNameAt(m, before.entry, before.item)) return before;
    return {};
}

}  // namespace

void reloadIssueInPlace(const IssueChange& change) {
    StartupState& s = startupState;
    const Place before{menuState.shownEntry, menuState.shownItem};
    const std::string member = articleState.loadedName;
    const std::int16_t top = articleState.topLine;
    const Palette palette = screenPalette;

    openArchive(kIssueArchive);
    if (change.title) {
        xmsFree(s.titlePicture.pixels);
        loadTitle(s);
        loadDac(kPaletteEntries, blackPalette);
        drawPicture(0, 0, s.titlePicture);
        fadePalette(kFadeSteps, fadeMask, whitePalette, s.titlePicture.palette);
        fadePalette(kFadeSteps, fadeMask, s.titlePicture.palette, blackPalette);
    }
    resetInterface();
    loadMainFont();
    loadArtAndFonts(s);
    loadMenu();
    if (change.music) {
        stopMusic();
        startMusic();
    }

    Place place = findPlace(menuState, before, member);
    std::string title = " ";
    if (place.entry != 0) {
        const MenuEntry& e = menuState.menuEntries[static_cast<std::size_t>(place.entry)];
        if (loadArticle(*fileNameAt(menuState, place.entry, place.item)) == LoadResult::Loaded) {
            title = e.captions->item(static_cast<std::uint16_t>(place.item));
        } else {
            place = {};
        }
    }
    if (place.entry == 0) loadArticle(kIntroduction);
    menuState.shownEntry = place.entry;
    menuState.shownItem = place.item;

    // The page shown before, or the last one the article still has.
    ArticleState& a = articleState;
    a.topLine = place.entry == 0 && before.entry != 0 ? std::int16_t{1} : top;
    applyScrollRule();

    // Everything is drawn over what was there (no clearing first), so the screen changes
    // where the issue changed and nowhere else.
    clearBuildError();
    drawArticleFrame();
    drawTitleBar(title);
    buildButtons(s);
    drawMenuBar();
    drawLogo(s);
    renderArticlePage(static_cast<std::uint16_t>(a.topLine));
    a.shownTopLine = a.topLine;
    drawPageIndicator(static_cast<std::uint16_t>(a.topLine), static_cast<std::uint16_t>(a.lineCount));
    drawClock();
    showNowPlaying(nowPlayingShown);
    // The display takes the entries the new issue changed, and the article's colours as opening
    // an article loads them; the others keep what the display shows (the fade-in leaves them a
    // little off the palette, and an unchanged issue must not change the screen).
    if (change.title) {
        Palette from = blackPalette;
        std::copy_n(basePalette.begin() + 2 * 3, 3, from.begin() + 2 * 3);  // white stays white, as at start-up
        fadePalette(kFadeSteps, fadeMask, from, screenPalette);
        return;
    }
    waitVerticalRetrace();
    auto dac = platform::dac();
    for (std::size_t i = 0; i < kPaletteEntries * 3; ++i)
        if (screenPalette[i] != palette[i]) dac[i] = screenPalette[i];
    showArticleColours();
}

std::string buildErrorText(std::string_view utf8) {
    std::vector<std::string> lines = {"$\x02" + cp852("Błąd w źródłach numeru:")};
    std::string text;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t from = at;
        const auto c = decodeUtf8(utf8, at);
        if (!c) {
            at = from + 1;
            text += '?';
            continue;
        }
        const auto b = unicodeToCp852(*c == '\n' || *c == '\r' || *c == '\t' ? U' ' : *c);
        text += b && *b >= 32 ? static_cast<char>(*b) : '?';
    }
    // "$" and "^" would be taken for the box's codes.
    std::replace(text.begin(), text.end(), kColourCode, 'S');
    std::replace(text.begin(), text.end(), kFontCode, '\'');
    std::size_t start = 0;
    while (start < text.size() && lines.size() < kBuildErrorMaxLines) {
        std::size_t end = std::min(text.size(), start + kBuildErrorLineChars);
        if (end < text.size()) {
            const std::size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > start) end = blank;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
        while (start < text.size() && text[start] == ' ') ++start;
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\r" : "") + lines[i];
    return joined;
}

void showBuildError(std::string_view utf8) {
    BuildErrorBox& box = buildErrorBox;
    box.text = buildErrorText(utf8);
    // The reader's box without buttons; the panel is the program's own, not the transfer
    // buffer, so it may be larger than the modal box's.
    MessageBoxLayout layout = layoutMessageBox(box.text, "");
    std::size_t longest = 0;
    for (const std::string& line : layout.lines) longest = std::max(longest, visibleLength(line));
    layout.width = (9 * (static_cast<int>(longest) + 2)) & ~1;
    layout.height = 16 * static_cast<int>(layout.lines.size()) + 20;
    layout.x = (640 - layout.width) / 2;
    layout.y = (480 - layout.height) / 2;
    layout.textX = 9;
    box.x = static_cast<std::uint16_t>(layout.x);
    box.y = static_cast<std::uint16_t>(layout.y);
    box.panel = makeBitmap(static_cast<std::uint16_t>(layout.width), static_cast<std::uint16_t>(layout.height));
    buildButtonImage(box.x, box.y, box.panel.width, box.panel.height, 2, box.panel, "", nullptr, false);
    drawMessageText(layout, box.panel);
    box.shown = true;
    waitVerticalRetrace();
    putBitmap(box.x, box.y, box.panel);
}

void clearBuildError() { buildErrorBox = BuildErrorBox{}; }

void keepBuildErrorShown() {
    BuildErrorBox& box = buildErrorBox;
    if (!box.shown) return;
    Bitmap under;
    getBitmap(box.x, box.y, box.panel.width, box.panel.height, under);
    if (under.pixels != box.panel.pixels) putBitmap(box.x, box.y, box.panel);
}

}  // namespace kalmir
