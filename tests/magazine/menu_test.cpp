/*
 * Builds menu record streams byte by byte and checks what the parser makes of them, then checks
 * the arithmetic of the menu bar and the popup. An entry record opens a menu entry and announces
 * its number of items, and the item records after it fill that entry's captions, details and file
 * names. Entries and items are both numbered from 1. The popup tests take a geometry from
 * popupGeometry and pass it to popupItemAt, while layout and highlight are tested on their own.
 */
#include "magazine/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kalmir {
namespace {

// Builders for the record stream of MENU.SPP.
void putText(std::vector<std::uint8_t>& out, const std::string& text) {
    // The length goes into a single byte, so a text may have at most 255 characters; the longest
    // one here has 90.
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}
void putEntry(std::vector<std::uint8_t>& out, std::uint8_t items, const std::string& title,
              const std::string& heading) {
    out.push_back(kMenuTagEntry);
    out.push_back(items);
    putText(out, title);
    putText(out, heading);
}
void putItem(std::vector<std::uint8_t>& out, const std::string& caption, const std::string& detail,
             const std::string& file) {
    out.push_back(kMenuTagItem);
    putText(out, caption);
    putText(out, detail);
    putText(out, file);
}

TEST(MenuRecords, EntriesTakeTheirItemsInOrder) {
    std::vector<std::uint8_t> s;
    putItem(s, "stray", "x", "STRAY.SPP");  // before any entry: dropped
    putEntry(s, 2, "Gry", "Recenzje gier");
    putItem(s, "Pierwsza", "str. 1", "A1.SPP");
    putItem(s, "Druga", "str. 2", "A2.SPP");
    // An unknown tag takes up just its own byte but still counts as a record, which is why the
    // parse below is given 6 and still reaches "Info".
    s.push_back(7);  // an empty record of one byte
    putEntry(s, 0, "Info", "Nic");
    MenuState state;
    parseMenuRecords(s, 6, state);
    const MenuEntry& e1 = state.menuEntries[1];
    EXPECT_EQ(e1.title, "Gry");
    EXPECT_EQ(e1.heading, "Recenzje gier");
    ASSERT_TRUE(e1.captions && e1.details && e1.fileNames);
    ASSERT_EQ(e1.captions->count(), 2);
    EXPECT_EQ(e1.captions->item(2), "Druga");
    EXPECT_EQ(e1.details->item(1), "str. 1");
    EXPECT_EQ(e1.fileNames->item(2), "A2.SPP");
    EXPECT_EQ(state.menuEntries[2].title, "Info");
    // An entry that announces no items gets no lists, so the pointer has to be tested before use.
    EXPECT_FALSE(state.menuEntries[2].captions);
    EXPECT_TRUE(state.menuEntries[3].title.empty());
}

TEST(MenuRecords, TheRecordCountAloneEndsTheParse) {
    std::vector<std::uint8_t> s;
    putEntry(s, 1, "A", "a");
    putItem(s, "x", "y", "Z.SPP");
    MenuState none;
    parseMenuRecords(s, 0, none);
    for (const MenuEntry& e : none.menuEntries) EXPECT_TRUE(e.title.empty());
    MenuState one;
    parseMenuRecords(s, 1, one);
    EXPECT_EQ(one.menuEntries[1].title, "A");
    ASSERT_TRUE(one.menuEntries[1].captions);
    // The lists are made at the announced size when the entry is read, so an item whose record
    // never came is an empty string, not a missing one.
    EXPECT_EQ(one.menuEntries[1].captions->item(1), "");  // announced but not read
    // More records than the stream holds: the parse stops at its end.
    MenuState many;
    parseMenuRecords(s, 200, many);
    EXPECT_EQ(many.menuEntries[1].captions->item(1), "x");
}

TEST(MenuRecords, LongStringsAreCutToTheirFields) {
    std::vector<std::uint8_t> s;
    putEntry(s, 1, std::string(25, 'T'), std::string(50, 'H'));
    putItem(s, std::string(90, 'c'), "d", "F.SPP");
    putEntry(s, 0, "Next", "n");
    MenuState state;
    parseMenuRecords(s, 3, state);
    EXPECT_EQ(state.menuEntries[1].title, std::string(20, 'T'));
    EXPECT_EQ(state.menuEntries[1].heading, std::string(40, 'H'));
    EXPECT_EQ(state.menuEntries[1].captions->item(1), std::string(80, 'c'));
    EXPECT_EQ(state.menuEntries[2].title, "Next");  // the next record starts after the whole string
    // The width follows the cut title: 20 characters give 9 * 20 + 16 = 196, where all 25 would
    // give 241.
    EXPECT_EQ(menuButtonWidth(state.menuEntries[1].title.size()), 196);
}

TEST(MenuRecords, ExcessEntriesAndItemsAreIgnored) {
    std::vector<std::uint8_t> s;
    putEntry(s, 1, "One", "h");
    putItem(s, "a", "b", "A.SPP");
    putItem(s, "extra", "b", "X.SPP");  // beyond the announced count
    for (int i = 2; i <= 12; ++i) {
        putEntry(s, 1, "E" + std::to_string(i), "h");
        putItem(s, "i" + std::to_string(i), "", "I.SPP");
    }
    MenuState state;
    // Three records for "One" and two for each of the 11 entries E2 to E12. E11 and E12 find no
    // room, and their items must not end up in entry 10.
    parseMenuRecords(s, 3 + 22, state);
    EXPECT_EQ(state.menuEntries[1].captions->count(), 1);
    EXPECT_EQ(state.menuEntries[1].captions->item(1), "a");
    EXPECT_EQ(state.menuEntries[10].title, "E10");
    EXPECT_EQ(state.menuEntries[10].captions->item(1), "i10");
}

TEST(MenuBar, ButtonWidths) {
    // Nine pixels a character plus 16, rounded down to even: 9 * 3 + 16 = 43 gives 42.
    EXPECT_EQ(menuButtonWidth(3), 42);  // 43 made even
    EXPECT_EQ(menuButtonWidth(4), 52);
    EXPECT_EQ(menuButtonWidth(20), 196);
}

TEST(Popup, Geometry) {
    const PopupGeometry one = popupGeometry(1);
    EXPECT_EQ(one.height, 80);
    // The box is centred on row 243: 243 - 80 / 2 = 203 here, and 243 - 320 / 2 = 83 for sixteen
    // items.
    EXPECT_EQ(one.y, 203);
    EXPECT_EQ(one.x, 120);
    const PopupGeometry sixteen = popupGeometry(16);
    EXPECT_EQ(sixteen.height, 320);
    EXPECT_EQ(sixteen.y, 83);
    EXPECT_EQ(popupGeometry(20).itemCount, 16);  // the layout holds 16 items
}

TEST(Popup, TheRowOfThePointerSelectsTheItem) {
    const PopupGeometry one = popupGeometry(1);
    struct Case {
        std::uint16_t y;
        std::uint16_t item;
    };
    // Items start 34 rows below the box top and are 18 rows high: 203 + 34 = 237 up to 254 for a
    // single item. Rows outside give 0, which means no item.
    for (const Case c : {Case{236, 0}, Case{237, 1}, Case{254, 1}, Case{255, 0}, Case{0, 0}, Case{479, 0}}) {
        EXPECT_EQ(popupItemAt(one, c.y), c.item) << "row " << c.y;
    }
    const PopupGeometry three = popupGeometry(3);  // Y = 187: items from rows 221, 239, 257
    EXPECT_EQ(popupItemAt(three, 247), 2);
    EXPECT_EQ(popupItemAt(three, 274), 3);
    EXPECT_EQ(popupItemAt(three, 275), 0);
}

TEST(Popup, ItemLayout) {
    const PopupItemText a = layoutPopupItem("abcde", "12345678");
    // Dots fill the row to 39 characters: 5 + 26 + 8. At 9 pixels each that is 351, and (400 -
    // 351) / 2 rounds down to 24.
    EXPECT_EQ(a.left, "abcde" + std::string(26, '.'));
    EXPECT_EQ(a.right, "12345678");
    EXPECT_EQ(a.x, 24);
    // 50 characters in all: cut to 44 so the row stays inside the strip.
    const PopupItemText b = layoutPopupItem(std::string(30, 'c'), std::string(20, 'd'));
    // The left text is kept first and the right one gets the remaining 44 - 30 = 14 characters; a
    // left text of 44 or more leaves it none.
    EXPECT_EQ(b.left, std::string(30, 'c'));
    EXPECT_EQ(b.right, std::string(14, 'd'));
    EXPECT_EQ(b.x, 2);
    EXPECT_LE(b.x + 9 * 43 + 8, 400);
    const PopupItemText c = layoutPopupItem(std::string(60, 'c'), "d");
    EXPECT_EQ(c.left.size(), 44u);
    EXPECT_EQ(c.right, "");
}

TEST(Popup, HighlightPulse) {
    HighlightState h;
    std::vector<int> levels;
    for (int i = 0; i < 8; ++i) levels.push_back(nextHighlightLevel(h));
    // The top level is shown twice as the pulse turns round. Levels 30 to 63 are 34 steps each
    // way, hence the 68 frames below.
    EXPECT_EQ(levels, (std::vector<int>{61, 62, 63, 63, 62, 61, 60, 59}));
    // One full cycle is 68 frames.
    HighlightState cycle;
    std::vector<int> first;
    for (int i = 0; i < 136; ++i) first.push_back(nextHighlightLevel(cycle));
    for (int i = 0; i < 68; ++i) EXPECT_EQ(first[i], first[i + 68]);
    EXPECT_EQ(*std::min_element(first.begin(), first.end()), 30);
}

}  // namespace
}  // namespace kalmir
