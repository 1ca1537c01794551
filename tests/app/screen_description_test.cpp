// The screen description (magazine/screen_description.h) as the reader fills it while it runs:
// the main screen, an article's page, the pop-up, the boxes and the device menu. A script
// that ends while a modal screen is open leaves that screen described (the close request ends
// the program from inside it). Every control's rectangle is checked against the reader's own
// hit rule, so a click in its middle does what a click there on the screen does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_loop.h"
#include "magazine/article.h"
#include "magazine/device_menu.h"
#include "magazine/menu.h"
#include "magazine/message_box.h"
#include "magazine/screen_description.h"
#include "music/settings.h"
#include "runtime/codepage.h"
#include "tests/app/reader_run.h"

namespace kalmir {
namespace {

using namespace testing_support;

const std::string kStart = "wait 200\n";
const std::string kOnSection1 = at(kBarStartX + 14, kBarY + 7);

std::pair<int, int> middle(const ScreenRect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
bool strictlyInside(const ScreenRect& r, int x, int y) { return r.x < x && x < r.x + r.width && r.y < y && y < r.y + r.height; }

std::string openSection1() { return "click " + kOnSection1 + "\nwait 10\n"; }
std::string pick(int k) {
    const int y = popupGeometry(5).y + kPopupFirstItemRow + kPopupItemPitch * (k - 1) + 4;
    return "move " + at(300, y) + "\nwait 3\nclick " + at(300, y) + "\nwait 10\nmove " + at(600, 30) + "\nwait 5\n";
}

TEST(ScreenDescription, TheMainScreenWithAnArticle) {
    const RunResult r = runIssue(fixture::defaultIssue(), "describe-article", kStart + openSection1() + pick(3));
    ASSERT_EQ(r.status, 0) << r.console;
    const ScreenDescription& d = screenDescription;
    EXPECT_GT(d.version, 0u);
    EXPECT_EQ(d.modal, DescribedModal::None);
    // The bar: the two sections, where their buttons are; the first has items.
    ASSERT_EQ(d.sections.size(), 2u);
    EXPECT_EQ(d.sections[0].label, "Teksty");
    EXPECT_EQ(d.sections[1].label, "Puste");
    EXPECT_EQ(d.sectionHasItems, (std::vector<bool>{true, false}));
    EXPECT_EQ(menuEntryAt(menuState, middle(d.sections[0].rect).first, middle(d.sections[0].rect).second), 1);
    EXPECT_EQ(menuEntryAt(menuState, middle(d.sections[1].rect).first, middle(d.sections[1].rect).second), 2);
    EXPECT_EQ(d.pressedSection, 0);
    // The seven buttons, the icon buttons named.
    ASSERT_EQ(d.buttons.size(), 7u);
    EXPECT_EQ(d.buttons[0].label, "KONIEC");
    EXPECT_EQ(d.buttons[4].label, "Następna strona");
    for (int i = 1; i <= 7; ++i) {
        const Button b = buttonRecord(i);
        EXPECT_EQ(d.buttons[static_cast<std::size_t>(i - 1)].rect, (ScreenRect{b.x, b.y, b.width, b.height}));
    }
    // The third item: 51 lines, its first page.
    EXPECT_EQ(d.title, "Dlugi");
    EXPECT_EQ(d.pageCounter, "0001/0003");
    EXPECT_EQ(d.page, 1);
    EXPECT_EQ(d.pages, 3);
    ASSERT_EQ(d.pageLines.size(), 17u);
    for (int i = 1; i <= 17; ++i) EXPECT_EQ(d.pageLines[static_cast<std::size_t>(i - 1)], "L" + std::to_string(i));
    EXPECT_EQ(d.nowPlaying.label, "brak");
}

TEST(ScreenDescription, APageIsDescribedAsTheExportWritesItsLines) {
    resetScreenDescription();
    resetArticle();
    articleState.lineCount = 17;
    articleState.articleLines[1] = "\xFE\x12" + cp852("Żółw") + "\xFE";  // a pair, Polish letters, a cut pair
    articleState.articleLines[2] = " ";
    describePage(1);
    const std::uint32_t version = screenDescription.version;
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(screenDescription.pageLines[0], "Żółw");
    EXPECT_EQ(screenDescription.pageLines[0], articleLineText(articleState.articleLines[1]));
    EXPECT_EQ(screenDescription.pageLines[1], " ");
    // The same page drawn again is no change.
    describePage(1);
    describePageCounter(1, 17);
    describePageCounter(1, 17);
    EXPECT_EQ(screenDescription.version, version + 3);  // page, pages and the counter's text once
    describePage(18);  // past the article: blank lines
    EXPECT_EQ(screenDescription.pageLines, std::vector<std::string>(17));
    resetArticle();
    resetScreenDescription();
}

TEST(ScreenDescription, AnOpenPopupItsItemsAndTheHighlight) {
    const int y2 = popupGeometry(5).y + kPopupFirstItemRow + kPopupItemPitch + 4;
    const RunResult r = runIssue(fixture::defaultIssue(), "describe-popup", kStart + openSection1() + "move " + at(300, y2) + "\nwait 5\n");
    ASSERT_EQ(r.status, 0) << r.console;
    const ScreenDescription& d = screenDescription;
    ASSERT_EQ(d.modal, DescribedModal::Popup);
    EXPECT_EQ(d.pressedSection, 1);
    EXPECT_EQ(d.popup.heading, "Wszystkie teksty");
    ASSERT_EQ(d.popup.items.size(), 5u);
    EXPECT_EQ(d.popup.items[0].label, "Krotki");
    EXPECT_EQ(d.popup.details[0], "17 wierszy");
    EXPECT_EQ(d.popup.highlighted, 2);
    const PopupGeometry g = popupGeometry(5);
    for (std::uint16_t k = 1; k <= 5; ++k) EXPECT_EQ(popupItemAt(g, static_cast<std::uint16_t>(middle(d.popup.items[k - 1].rect).second)), k);
    EXPECT_EQ(popupItemAt(g, static_cast<std::uint16_t>(middle(d.popup.nothing).second)), 0);
}

TEST(ScreenDescription, AMessageBoxItsLinesAndButton) {
    const RunResult r = runIssue(fixture::defaultIssue(), "describe-box", kStart + "key down 1E\nwait 1\nkey up 1E\nwait 5\n");
    ASSERT_EQ(r.status, 0) << r.console;
    const ScreenDescription& d = screenDescription;
    ASSERT_EQ(d.modal, DescribedModal::MessageBox);
    const MessageBoxLayout box = layoutMessageBox(authorText(), "OK#");
    ASSERT_EQ(d.messageBox.lines.size(), box.lines.size());
    EXPECT_EQ(d.messageBox.lines[0], "Autor:");  // the colour code dropped
    EXPECT_EQ(d.messageBox.lines[1], "  zespół kalmir");
    ASSERT_EQ(d.messageBox.buttons.size(), 1u);
    EXPECT_EQ(d.messageBox.buttons[0].label, "OK");
    const auto [bx, by] = middle(d.messageBox.buttons[0].rect);
    EXPECT_TRUE(box.firstButtonX < bx && bx < box.firstButtonX + box.buttonWidth && box.buttonY < by && by < box.buttonY + kMessageButtonHeight);
    const auto [nx, ny] = middle(d.messageBox.nothing);
    EXPECT_FALSE(box.firstButtonX <= nx && nx <= box.firstButtonX + box.buttonWidth && box.buttonY <= ny);
}

TEST(ScreenDescription, TheDeviceMenuItsMarksAndButtons) {
    const Button muzyka = buttonRecord(2);
    const std::string open = "click " + at(muzyka.x + muzyka.width / 2, muzyka.y + muzyka.height / 2) + "\nwait 10\n";
    // The third device's mark is clicked: the description follows the reader's selection.
    const std::string mark = "click " + at(kMarkX + 4, deviceMarkY(3) + 8) + "\nwait 5\n";
    const RunResult r = runIssue(fixture::defaultIssue(), "describe-devices", kStart + open + mark);
    ASSERT_EQ(r.status, 0) << r.console;
    const DescribedDeviceMenu& m = screenDescription.deviceMenu;
    ASSERT_EQ(screenDescription.modal, DescribedModal::DeviceMenu);
    ASSERT_EQ(m.devices.size(), 5u);
    EXPECT_EQ(m.devices[2].label, "Covox w LPT1");
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(m.devices[i].checked, i == 2) << i;
        const auto [x, y] = middle(m.devices[i].rect);
        EXPECT_TRUE(strictlyInside({kMarkX, deviceMarkY(static_cast<std::uint8_t>(i + 1)), kMarkWidth, kMarkHeight}, x, y));
    }
    ASSERT_EQ(m.types.size(), 2u);
    EXPECT_TRUE(m.types[0].checked);
    ASSERT_EQ(m.buttons.size(), 2u);
    EXPECT_EQ(m.buttons[1].label, "Ooops");
    const auto [ox, oy] = middle(m.buttons[0].rect);
    EXPECT_TRUE(strictlyInside({kDeviceMenuOkX, kDeviceMenuOkY, kDeviceMenuButtonWidth, kDeviceMenuButtonHeight}, ox, oy));
}

}  // namespace
}  // namespace kalmir
