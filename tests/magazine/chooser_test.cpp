#include "magazine/chooser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "magazine/described_screens.h"
#include "magazine/message_box.h"
#include "magazine/screen_description.h"
#include "runtime/codepage.h"
#include "tests/magazine/music_screen_fixture.h"

namespace kalmir {
namespace {

using test::dialogSnapshots;
using test::kListColour;
using test::readText;
using test::snapshots;
using test::at;
using test::kSnapshotMove;

// The middle of row k of a list dialog at the chooser's place (rows of the 16-row font from
// y + 6), at a column inside every row.
std::string onRow(int k) { return at(kChooserX + 80, kChooserY + 6 + 16 * (k - 1) + 8); }

TEST(ListWindow, SizeClippedToScreenBufferAndWholeRows) {
    struct Case {
        std::uint16_t x, y, width, count, fh;
        ListWindow expected;
    };
    const Case cases[] = {
        {220, 200, 200, 100, 16, {200, 266, 16, 20}},   // 65,000 div 200 = 325, 479 - 200 = 279, 279 - 13
        {220, 200, 200, 2, 16, {200, 42, 2, 20}},        // "brak" and one file: 2 fh + 10
        {220, 200, 200, 100, 8, {200, 274, 33, 20}},
        {600, 10, 100, 3, 16, {38, 58, 3, 2}},           // 639 - 600 = 39, rounded down to even
        {220, 200, 201, 3, 16, {200, 58, 3, 20}},
        {0, 470, 100, 5, 16, {}},                        // not one row fits: not opened
        {220, 200, 200, 0, 16, {}},
        {220, 200, 200, 5, 0, {}},
        {10, 10, 10, 3, 8, {}},
    };
    for (const Case& c : cases) {
        const ListWindow w = listWindowFor(c.x, c.y, c.width, c.count, c.fh);
        EXPECT_EQ(w.width, c.expected.width) << c.x << "," << c.y << " " << c.count;
        EXPECT_EQ(w.height, c.expected.height) << c.x << "," << c.y << " " << c.count;
        EXPECT_EQ(w.visibleRows, c.expected.visibleRows) << c.x << "," << c.y << " " << c.count;
        EXPECT_EQ(w.maxChars, c.expected.maxChars) << c.x << "," << c.y << " " << c.count;
    }
}

TEST(MusicFileName, ExtensionsByTypeIgnoringAsciiCase) {
    struct Case {
        const char* name;
        std::uint8_t type;
        bool accepted;
    };
    const Case cases[] = {
        {"SONG.MOD", 1, true},  {"song.mod", 1, true},  {"Song.Mod", 1, true}, {"SONG.MID", 1, false},
        {"SONG.MID", 2, true},  {"x.cmf", 2, true},     {"SONG.MOD", 2, false}, {"SONG.MOD", 3, false},
        {"README", 1, false},   {"A.MODX", 1, false},   {"MOD", 1, false},     {"A.B.MOD", 1, true},
        {"A.MOD.TXT", 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isMusicFileName(c.name, c.type), c.accepted) << c.name << " " << int(c.type);
}

class Chooser : public test::MusicScreen {
protected:
    static MenuItemList items(std::initializer_list<const char*> names) {
        MenuItemList list;
        for (const char* n : names) list.items.emplace_back(n);
        return list;
    }
};

TEST_F(Chooser, ListHoldsBrakThenMatchingOrdinaryFiles) {
    for (const char* name : {"A.MOD", "c.Mod", "B.MID", "TUNE.CMF", ".HIDDEN.MOD", "NOTES.TXT"}) writeFile(name, {1});
    std::filesystem::create_directory("DIR.MOD");
    MenuItemList modules = musicFileList(1);
    ASSERT_FALSE(modules.items.empty());
    EXPECT_EQ(modules.item(1), "brak");
    std::vector<std::string> rest(modules.items.begin() + 1, modules.items.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"A.MOD", "c.Mod"}));
    MenuItemList midi = musicFileList(2);
    rest.assign(midi.items.begin() + 1, midi.items.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"B.MID", "TUNE.CMF"}));
    EXPECT_EQ(musicFileList(0).count(), 1);
}

TEST_F(Chooser, AtMost99Files) {
    for (int i = 0; i < 150; ++i) writeFile("F" + std::to_string(i) + ".MOD", {1});
    EXPECT_EQ(musicFileList(1).count(), 100);
}

TEST_F(Chooser, DialogWaitsForAReleaseAndHighlightsUnderThePointer) {
    const MenuItemList list = items({"brak", "A.MOD", "B.MOD"});
    // The opening click is still held; moving onto row 2 highlights it; the held button does
    // not close the dialog, a new click on row 3 does.
    script("press left\nwait 5\nmove " + onRow(2) + "\nwait 5\n" + kSnapshotMove + "release left\nwait 3\nclick " + onRow(3));
    EXPECT_EQ(listDialog(kChooserX, kChooserY, kChooserWidth, list), 3);
    ASSERT_EQ(snapshots.size(), 1u);
    const auto& screen = snapshots[0];
    EXPECT_EQ(dialogSnapshots[0].width, 200);
    EXPECT_EQ(dialogSnapshots[0].height, 58);
    // Row 2 is a black bar with its text at (x + 6, y + 22); row 1 is back on the face texture.
    EXPECT_EQ(readText(screen, 226, 222, 5, kListColour), "A.MOD");
    EXPECT_EQ(screen[226 * 640 + 224], 0);
    EXPECT_EQ(readText(screen, 226, 206, 4, kListColour), "brak");
    EXPECT_EQ(screen[210 * 640 + 224], test::kFaceShade);
    // The raised bevel: light top-left, dark bottom-right.
    EXPECT_EQ(screen[200 * 640 + 220], test::kLightShade);
    EXPECT_EQ(screen[257 * 640 + 419], test::kDarkShade);
    // Nothing to scroll: both arrows black.
    EXPECT_EQ(readText(screen, 408, 240, 1, 0), "\x1F");
    EXPECT_EQ(readText(screen, 408, 204, 1, 0), "\x1E");
    // Closed: the screen under the window is back (the cursor rests at (300, 246)).
    const auto after = test::screenNow();
    EXPECT_EQ(after[210 * 640 + 230], test::kBackground);
    EXPECT_EQ(after[250 * 640 + 410], test::kBackground);
}

TEST_F(Chooser, RestingOnTheDownArrowScrollsToTheEnd) {
    MenuItemList list = items({"brak"});
    for (int i = 1; i < 30; ++i) list.items.push_back("F" + std::to_string(100 + i) + ".MOD");
    // 16 rows of 30 items: the list can move down by 14.
    script("wait 5\nmove 412 451\nwait 100\n" + kSnapshotMove + "click " + onRow(1));
    EXPECT_EQ(listDialog(kChooserX, kChooserY, kChooserWidth, list), 15);
    ASSERT_EQ(dialogSnapshots.size(), 1u);
    EXPECT_EQ(dialogSnapshots[0].top, 14);
    EXPECT_EQ(dialogSnapshots[0].visibleRows, 16);
    const auto& screen = snapshots[0];
    EXPECT_EQ(readText(screen, 408, 448, 1, 0), "\x1F");              // at the end: black
    EXPECT_EQ(readText(screen, 408, 204, 1, kListColour), "\x1E");    // can go back up
    EXPECT_EQ(readText(screen, 226, 206, 8, kListColour), "F114.MOD");   // item 15 on row 1
}

TEST_F(Chooser, TheDescriptionPlacesEveryRowInViewAndTheArrowsWhereTheDialogLooks) {
    MenuItemList list = items({"brak"});
    for (int i = 1; i < 30; ++i) list.items.push_back("F" + std::to_string(100 + i) + ".MOD");
    const ListWindow w = listWindowFor(kChooserX, kChooserY, kChooserWidth, list.count(), 16);
    ListDialogState d;
    d.x = kChooserX;
    d.y = kChooserY;
    d.width = w.width;
    d.height = w.height;
    d.visibleRows = w.visibleRows;
    d.top = 3;
    d.highlightedRow = 2;
    d.list = &list;
    resetScreenDescription();
    describeListDialog(d);
    const DescribedMusicList& m = screenDescription.musicList;
    ASSERT_EQ(screenDescription.modal, DescribedModal::MusicList);
    ASSERT_EQ(m.items.size(), 30u);
    EXPECT_EQ(m.items[4].label, "F104.MOD");
    EXPECT_EQ(m.selected, 5);
    const int W = d.width, H = d.height, fh = 16, x = d.x, y = d.y;
    for (int n = 1; n <= 30; ++n) {
        const ScreenRect& r = m.items[static_cast<std::size_t>(n - 1)].rect;
        const bool inView = n > 3 && n <= 3 + 16;
        ASSERT_EQ(r.width > 0, inView) << n;
        if (!inView) continue;
        // The middle of the row is where the dialog's hover picks item n.
        const int mx = r.x + r.width / 2, my = r.y + r.height / 2;
        EXPECT_TRUE(x < mx && mx < x + W - 20 && y + 6 < my && my < y + H - 6) << n;
        EXPECT_EQ((my - y - 6) / fh + 1 + d.top, n);
    }
    const auto middle = [](const ScreenRect& r) { return std::pair{r.x + r.width / 2, r.y + r.height / 2}; };
    const auto [dx, dy] = middle(m.down);
    EXPECT_TRUE(x + W - 12 < dx && dx < x + W - 4 && y + H - fh - 2 < dy && dy < y + H - fh + 6);
    const auto [ux, uy] = middle(m.up);
    EXPECT_TRUE(x + W - 12 < ux && ux < x + W - 4 && y + 4 < uy && uy < y + 12);
    EXPECT_TRUE(m.canScrollDown && m.canScrollUp);
    const auto [nx, ny] = middle(m.nothing);
    EXPECT_FALSE(x < nx && nx < x + W && y < ny && ny < y + H);
    // The same view again is no change; another highlight is.
    const std::uint32_t version = screenDescription.version;
    describeListDialog(d);
    EXPECT_EQ(screenDescription.version, version);
    d.highlightedRow = 3;
    describeListDialog(d);
    EXPECT_EQ(screenDescription.musicList.selected, 6);
    resetScreenDescription();
}

TEST_F(Chooser, ClickOutsideGivesMinusOne) {
    const MenuItemList list = items({"brak", "A.MOD"});
    script("wait 5\nclick 100 100");
    EXPECT_EQ(listDialog(kChooserX, kChooserY, kChooserWidth, list), -1);
}

TEST_F(Chooser, ChoosingAFileOnlyChangesTheNowPlayingLine) {
    writeFile("SONG.MID", {1});
    writeFile("OTHER.MOD", {1});
    soundSettings.musicType = kMusicCmfMidi;
    script("wait 5\nclick " + onRow(2));
    chooseMusicFile();
    EXPECT_EQ(readText(test::screenNow(), 229, 459, 8, test::kLcdColour), "SONG.MID");
    EXPECT_FALSE(soundOutput.timerInstalled);
    EXPECT_EQ(player.currentPattern, kStopped);
}

TEST_F(Chooser, NoMatchingFileShowsTheMessageBox) {
    writeFile("OTHER.MOD", {1});
    soundSettings.musicType = kMusicCmfMidi;
    const std::string text = cp852("Brak plików muzycznych.");
    const MessageBoxLayout box = layoutMessageBox(text, "OK#");
    script("wait 5\n" + kSnapshotMove + "click " + at(box.firstButtonX + 5, box.buttonY + 5));
    chooseMusicFile();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(readText(snapshots[0], box.x + box.textX, box.y + 10, text.size(), test::kDialogColour), text);
    EXPECT_EQ(readText(test::screenNow(), 229, 459, 4, test::kLcdColour), std::string(4, '\0'));
}

}  // namespace
}  // namespace kalmir
