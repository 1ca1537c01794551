#include "magazine/screen_description.h"

#include <utility>

#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/menu.h"
#include "magazine/message_box.h"
#include "runtime/codepage.h"

namespace kalmir {

namespace {

// Sets `field` to `value` and raises the version when they differed.
template <typename T>
void update(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    ++screenDescription.version;
}

}  // namespace

std::string describedText(std::string_view cp852Text) { return cp852ToUtf8(cp852Text); }

void describeButtons(std::vector<DescribedControl> buttons) { update(screenDescription.buttons, std::move(buttons)); }

void describeMenuBar(const MenuState& menu) {
    std::vector<DescribedControl> sections;
    std::vector<bool> hasItems;
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        const MenuEntry& entry = menu.menuEntries[static_cast<std::size_t>(i)];
        // As the bar: entries without a title or without images are not on it.
        if (entry.title.empty() || entry.normalImage.width == 0) continue;
        sections.push_back({describedText(entry.title),
                            {entry.x, entry.y, entry.normalImage.width, entry.normalImage.height}, false});
        hasItems.push_back(entry.captions.has_value() && entry.captions->count() > 0);
    }
    update(screenDescription.sections, std::move(sections));
    update(screenDescription.sectionHasItems, std::move(hasItems));
}

void describePressedSection(int entry) {
    // The entry's place among the sections on the bar.
    int shown = 0;
    if (entry > 0) {
        for (int i = 1; i <= entry && i <= kMenuEntryCount; ++i) {
            const MenuEntry& e = menuState.menuEntries[static_cast<std::size_t>(i)];
            if (!e.title.empty() && e.normalImage.width != 0) ++shown;
        }
    }
    update(screenDescription.pressedSection, shown);
}

void describeTitle(std::string_view text) { update(screenDescription.title, describedText(text)); }

void describePage(std::uint16_t topLine) {
    const ArticleState& a = articleState;
    std::vector<std::string> lines;
    lines.reserve(kPageLinesU);
    for (std::uint32_t i = topLine; i < std::uint32_t{topLine} + kPageLinesU; ++i) {
        // As the window: lines past the article stay blank.
        const bool held = a.lineCount > 0 && i >= 1 && i <= static_cast<std::uint32_t>(a.lineCount) && i <= kArticleSlots;
        lines.push_back(held ? articleLineText(a.articleLines[i]) : std::string());
    }
    update(screenDescription.pageLines, std::move(lines));
}

void describePageCounter(std::uint16_t topLine, std::uint16_t lineCount) {
    update(screenDescription.page, static_cast<std::uint16_t>(static_cast<std::uint16_t>(topLine - 1) / kPageLinesU + 1));
    update(screenDescription.pages, static_cast<std::uint16_t>(lineCount / kPageLinesU));
    update(screenDescription.pageCounter, pageIndicatorText(topLine, lineCount));
}

void describeNowPlaying(std::string_view text, const ScreenRect& field) {
    update(screenDescription.nowPlaying, DescribedControl{describedText(text), field, false});
}

void describePopup(std::string_view heading, const MenuItemList& captions, const MenuItemList& details,
                   const std::vector<ScreenRect>& itemRects, const ScreenRect& nothing) {
    DescribedPopup popup;
    popup.heading = describedText(heading.substr(0, kMaxMenuHeading));
    for (std::size_t k = 0; k < itemRects.size(); ++k) {
        const auto n = static_cast<std::uint16_t>(k + 1);
        const std::string detail = n <= details.count() ? describedText(details.item(n)) : std::string();
        popup.items.push_back({describedText(captions.item(n)), itemRects[k], false});
        popup.details.push_back(detail);
    }
    popup.nothing = nothing;
    update(screenDescription.popup, std::move(popup));
    update(screenDescription.modal, DescribedModal::Popup);
}

void describePopupHighlight(std::uint16_t item) { update(screenDescription.popup.highlighted, item); }

void describeMessageBox(const std::vector<std::string>& lines, const std::vector<DescribedControl>& buttons,
                        const ScreenRect& nothing) {
    DescribedMessageBox box;
    for (const std::string& line : lines) box.lines.push_back(describedText(visibleText(line)));
    for (const DescribedControl& b : buttons) box.buttons.push_back({describedText(b.label), b.rect, false});
    box.nothing = nothing;
    update(screenDescription.messageBox, std::move(box));
    update(screenDescription.modal, DescribedModal::MessageBox);
}

void describeDeviceMenu(DescribedDeviceMenu menu) {
    update(screenDescription.deviceMenu, std::move(menu));
    update(screenDescription.modal, DescribedModal::DeviceMenu);
}

void describeMusicList(DescribedMusicList list) {
    update(screenDescription.musicList, std::move(list));
    update(screenDescription.modal, DescribedModal::MusicList);
}

void describeModalClosed() {
    ScreenDescription& d = screenDescription;
    update(d.modal, DescribedModal::None);
    update(d.popup, DescribedPopup{});
    update(d.messageBox, DescribedMessageBox{});
    update(d.deviceMenu, DescribedDeviceMenu{});
    update(d.musicList, DescribedMusicList{});
}

}  // namespace kalmir
