// The main screen in use: pop-ups and articles, paging by keys and buttons, the boxes, the
// end of the program. Each case runs the reader on the fixture issue with a script and looks
// at the screen the script leaves (the script's end closes the window, which ends the run).
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/palette.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/menu.h"
#include "magazine/message_box.h"
#include "magazine/ui.h"
#include "runtime/codepage.h"
#include "runtime/text.h"
#include "storage/xms.h"
#include "tests/app/reader_run.h"

namespace kalmir {
namespace {

using namespace testing_support;

const std::string kStart = "wait 200\n";

// On the bar's first entry, section 1 ("Teksty"), and on its second, which has no items.
const std::string kOnSection1 = at(kBarStartX + 14, kBarY + 7);
const std::string kOnSection2 = at(kBarStartX + 84, kBarY + 7);
// Over the window's frame, away from every control.
const std::string kAway = at(600, 30);
// Outside every box, over the article window.
const std::string kOutside = at(600, 400);

// Section 1 holds five items; its pop-up is 144 rows high from row 171, item k from row
// 205 + 18 (k - 1). The scripts point 4 rows into an item.
const int kPopupY = popupGeometry(5).y;
int itemRow(int k) { return kPopupY + kPopupFirstItemRow + kPopupItemPitch * (k - 1) + 4; }
// The column the scripts point at inside the pop-up.
constexpr int kPopupPointX = kPopupX + 180;

// The pop-up takes the row the pointer had in the frame before the click: move, then click.
std::string pick(int k) {
    const std::string item = at(kPopupPointX, itemRow(k));
    return "move " + item + "\nwait 3\nclick " + item + "\n";
}

std::string openSection1() { return "click " + kOnSection1 + "\nwait 10\n"; }

std::string openItem(int k) {
    return kStart + openSection1() + pick(k) + "wait 10\nmove " + kAway + "\nwait 5\n";
}

// One press of a key, seen by exactly one pass of the loop.
std::string key(const char* scan) { return std::string("key down ") + scan + "\nwait 1\nkey up " + scan + "\nwait 5\n"; }

// One press of a main-screen button, let go a frame later.
std::string press(const std::string& point) {
    return "move " + point + "\npress left\nwait 1\nrelease left\nwait 5\nmove " + kAway + "\nwait 3\n";
}

std::string titleText(std::size_t length) {
    return decodeText(kTitleBarX + titleX(length), kTitleBarY + 4, length, interfaceState.titleColour);
}
std::string firstLine(std::size_t length) { return decodeText(12, 175, length, 10, 8); }
std::string counter() { return decodeText(9, 465, 9, interfaceState.lcdColour); }

TEST(MainScreen, SectionClickOpensItsPopup) {
    const RunResult r = runIssue(fixture::defaultIssue(), "popup", kStart + openSection1());
    ASSERT_EQ(r.status, 0) << r.console;
    const PopupGeometry g = popupGeometry(5);
    ASSERT_EQ(g.y, kPopupY);
    // The pop-up's edges at (120, 171), 400 × 144: light top and left, dark bottom and right,
    // and the frame of the window still above and below it.
    const int bottom = kPopupY + g.height - 1;
    struct Pixel {
        int x, y;
        std::size_t shade;
    };
    for (const Pixel p : {Pixel{300, kPopupY, lightTexture}, Pixel{300, kPopupY + 1, lightTexture},
                          Pixel{120, 250, lightTexture}, Pixel{121, 250, lightTexture}, Pixel{519, kPopupY, darkTexture},
                          Pixel{517, 250, darkTexture}, Pixel{300, bottom, darkTexture}, Pixel{300, bottom - 2, darkTexture},
                          Pixel{300, kPopupY + 2, faceTexture}, Pixel{122, 250, faceTexture}, Pixel{300, 170, darkTexture}}) {
        EXPECT_EQ(screenAt(p.x, p.y), textureSample(p.shade, static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y)))
            << p.x << "," << p.y;
    }
    EXPECT_EQ(screenAt(300, bottom + 1), 0);  // the (empty) window below it
    EXPECT_EQ(decodeText(120 + 128, kPopupY + 10, 16, interfaceState.popupHeadingColour), "Wszystkie teksty");
    EXPECT_EQ(decodeText(144, kPopupY + 34, 29, interfaceState.popupItemColour), "Krotki" + std::string(23, '.'));
    EXPECT_EQ(decodeText(144 + 9 * 29, kPopupY + 34, 10, interfaceState.popupDetailColour), "17 wierszy");
    // The section's button shows its pressed image while the pop-up is open.
    EXPECT_TRUE(screenShows(6, 113, menuState.menuEntries[1].pressedImage));
}

TEST(MainScreen, PointerRowHighlightsAnItem) {
    const RunResult r = runIssue(fixture::defaultIssue(), "highlight", kStart + openSection1() + "move " +
                                                                           at(5, itemRow(2)) + "\nwait 10\n");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(decodeText(144, itemRow(2) - 4, 6, kHighlightColour), "Sredni");
    EXPECT_EQ(decodeText(144, itemRow(1) - 4, 6, interfaceState.popupItemColour), "Krotki");
    const auto dac = platform::dac();
    EXPECT_GE(dac[255 * 3], 30);
    EXPECT_EQ(dac[255 * 3], dac[255 * 3 + 2]);
    // Moving on un-highlights the item left; leaving the list highlights none.
    const std::string to2 = "move " + at(kPopupPointX, itemRow(2)) + "\nwait 5\n";
    const std::string to3 = "move " + at(kPopupPointX, itemRow(3)) + "\nwait 5\n";
    const std::string away = "move " + at(kPopupPointX, kPopupY - 71) + "\nwait 5\n";  // above the pop-up
    for (const auto& [moves, item2, item3] :
         {std::tuple{to2 + to3, interfaceState.popupItemColour, kHighlightColour}, std::tuple{to2 + to3 + away, interfaceState.popupItemColour, interfaceState.popupItemColour},
          std::tuple{to3 + to2, kHighlightColour, interfaceState.popupItemColour}}) {
        const RunResult m = runIssue(fixture::defaultIssue(), "highlight-moves", kStart + openSection1() + moves);
        ASSERT_EQ(m.status, 0);
        EXPECT_EQ(decodeText(144, itemRow(2) - 4, 6, item2), "Sredni") << moves;
        EXPECT_EQ(decodeText(144, itemRow(3) - 4, 5, item3), "Dlugi") << moves;
    }
}

TEST(MainScreen, ItemOpensItsArticleUnderItsCaption) {
    const RunResult r = runIssue(fixture::defaultIssue(), "open", openItem(3));
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(titleText(5), "Dlugi");
    EXPECT_EQ(firstLine(2), "L1");
    EXPECT_EQ(counter(), "0001/0003");
    EXPECT_EQ(articleState.lineCount, 51);
    EXPECT_TRUE(screenShows(6, 113, menuState.menuEntries[1].normalImage));
    // The article's own colours are shown (the introduction's were yellow).
    const auto dac = platform::dac();
    EXPECT_EQ(dac[10 * 3], 50);
    EXPECT_EQ(dac[10 * 3 + 1], 40);
}

TEST(MainScreen, PopupTakesThePointerRowOfTheFrameBefore) {
    // Only the row counts: far left of the pop-up still picks the item.
    const RunResult left = runIssue(fixture::defaultIssue(), "row-left",
                                    kStart + openSection1() + "move " + at(10, itemRow(3)) + "\nwait 3\nclick " + at(10, itemRow(3)) +
                                        "\nwait 10\nmove " + kAway + "\nwait 5\n");
    ASSERT_EQ(left.status, 0);
    EXPECT_EQ(titleText(5), "Dlugi");
    // Intended: a click that comes with the move to the item is judged by the row the pointer
    // had before it (here above the list), so it closes the pop-up and opens nothing.
    const RunResult jump = runIssue(fixture::defaultIssue(), "row-jump",
                                    kStart + openSection1() + "click " + at(kPopupPointX, itemRow(3)) + "\nwait 10\nmove " + kAway + "\nwait 5\n");
    ASSERT_EQ(jump.status, 0);
    EXPECT_EQ(firstLine(6), "Witamy");
    EXPECT_EQ(titleText(1), " ");
}

TEST(MainScreen, PopupStaysOpenUntilALeftClickAfterARelease) {
    const std::string onItem = "move " + at(kPopupPointX, itemRow(2)) + "\nwait 3\n";
    struct Case {
        const char* name;
        std::string script;
    };
    const Case cases[] = {
        {"the opening press held", "move " + kOnSection1 + "\npress left\nwait 10\n" + onItem + "wait 10\n"},
        {"right button", openSection1() + onItem + "press right\nwait 3\nrelease right\nwait 3\n"},
        {"left and right", openSection1() + onItem + "press right\npress left\nwait 5\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = runIssue(fixture::defaultIssue(), "popup-open", kStart + c.script);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(decodeText(120 + 128, kPopupY + 10, 16, interfaceState.popupHeadingColour), "Wszystkie teksty") << c.name;
        EXPECT_EQ(decodeText(144, itemRow(2) - 4, 6, kHighlightColour), "Sredni") << c.name;
    }
}

struct PagingCase {
    int item;            // 1: 17 lines, 2: 40 lines (51 after padding), 3: 51 lines
    std::string actions;
    std::string first;   // first line shown
    std::string pages;   // the counter
};

TEST(MainScreen, PagingByKeysAndButtons) {
    const std::string pgDn = key("51"), pgUp = key("49"), down = key("50"), up = key("48"), home = key("47"),
                      end = key("4F");
    const std::string next = press(onButton(5)), previous = press(onButton(4)), first = press(onButton(3)),
                      last = press(onButton(6));
    const Button nextButton = buttonRecord(5);
    const PagingCase cases[] = {
        {1, pgDn, "L1", "0001/0001"},           {1, end + down, "L1", "0001/0001"},
        {1, last + next, "L1", "0001/0001"},    {2, end, "L35", "0003/0003"},
        {2, pgDn, "L18", "0002/0003"},          {2, end + pgUp, "L18", "0002/0003"},
        {3, pgDn, "L18", "0002/0003"},          {3, pgDn + pgDn, "L35", "0003/0003"},
        {3, pgDn + pgDn + pgDn, "L35", "0003/0003"}, {3, end + pgUp + pgUp + pgUp, "L1", "0001/0003"},
        {3, down + down, "L35", "0003/0003"},   {3, end + up, "L18", "0002/0003"},
        {3, end + home, "L1", "0001/0003"},     {3, next, "L18", "0002/0003"},
        {3, next + next, "L35", "0003/0003"},   {3, last + previous, "L18", "0002/0003"},
        {3, last + first, "L1", "0001/0003"},
        // A press counts only strictly inside a button: its left and top edges are outside.
        {3, press(at(nextButton.x, nextButton.y + 12)), "L1", "0001/0003"},
        {3, press(at(nextButton.x + 11, nextButton.y)), "L1", "0001/0003"},
        {3, press(at(nextButton.x + 1, nextButton.y + 1)), "L18", "0002/0003"},
    };
    for (const PagingCase& c : cases) {
        const RunResult r = runIssue(fixture::defaultIssue(), "paging", openItem(c.item) + c.actions);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(firstLine(c.first.size()), c.first) << "item " << c.item << ": " << c.actions;
        EXPECT_EQ(counter(), c.pages) << "item " << c.item << ": " << c.actions;
    }
}

TEST(MainScreen, PageKeysTurnOnePagePerPressAndRepeatWhenHeld) {
    // A person's press lasts about a tenth of a second: one page, for either key. Held for
    // 1.5 s, the key pages at its press and again every 100 ms after the first 500 ms.
    fixture::Issue issue = fixture::defaultIssue();
    issue.set("INTRO.SPP", fixture::articleFile(fixture::numberedLines(17 * 25)));
    const auto hold = [](const char* scan, int frames) {
        return std::string("key down ") + scan + "\nwait " + std::to_string(frames) + "\nkey up " + scan + "\nwait 5\n";
    };
    struct Case {
        std::string actions;
        int firstPage;  // what the first line shown says: page (firstLine − 1) / 17 + 1
        int lastPage;
    };
    const Case cases[] = {
        {hold("51", 6), 2, 2},
        {hold("51", 6) + hold("51", 6) + hold("51", 6), 4, 4},
        {"key down 51\nwait 1\nkey up 51\nwait 5\n", 2, 2},  // a script's shortest press too
        {hold("51", 20) + hold("49", 6), 1, 1},
        {hold("51", 29), 2, 2},  // held just short of the repeat delay
        // 1 + 10 or 11 repeats, by where the frames fall on the millisecond clock.
        {hold("51", 90), 12, 13},
        {hold("51", 90) + hold("49", 90), 1, 2},
    };
    for (const Case& c : cases) {
        const RunResult r = runIssue(issue, "page-keys", kStart + c.actions);
        ASSERT_EQ(r.status, 0);
        const int page = (articleState.topLine - 1) / 17 + 1;
        EXPECT_GE(page, c.firstPage) << c.actions;
        EXPECT_LE(page, c.lastPage) << c.actions;
        EXPECT_EQ(firstLine(std::to_string(articleState.topLine).size() + 1), "L" + std::to_string(articleState.topLine));
    }
}

TEST(MainScreen, PageKeyActsAtItsPressThenAtTheRepeatPace) {
    struct Step {
        bool down;
        std::uint64_t ms;
        bool acts;
    };
    const std::vector<Step> steps = {
        {false, 0, false}, {true, 10, true},   {true, 26, false},  {true, 509, false}, {true, 510, true},
        {true, 600, false}, {true, 610, true}, {true, 700, false}, {true, 710, true},  {false, 720, false},
        {true, 730, true},  {true, 1230, true},
        // A loop that stalled for a second pages once, then keeps the pace from there.
        {true, 2500, true}, {true, 2510, false}, {true, 2600, true},
    };
    PageKey key;
    for (const Step& s : steps) EXPECT_EQ(pageKeyActs(key, s.down, s.ms), s.acts) << s.down << " at " << s.ms;
}

TEST(MainScreen, BoxOpenedByAClickWaitsForItsReleaseThenCloses) {
    // A click on the now-playing field held as long as a person holds it (100 ms) opens the
    // notice of no music files, which stays until the next click.
    const MessageBoxLayout box = layoutMessageBox(cp852("Brak plików muzycznych."), "OK#");
    const auto shown = [&] { return decodeText(box.x + box.textX, box.y + 10, 4, interfaceState.dialogColour) == "Brak"; };
    const std::string open = kStart + "move 280 470\npress left\nwait 6\nrelease left\nwait 30\n";
    const RunResult stays = runIssue(fixture::defaultIssue(), "box-held", open);
    ASSERT_EQ(stays.status, 0);
    EXPECT_TRUE(shown());
    const RunResult held = runIssue(fixture::defaultIssue(), "box-held-long", kStart + "move 280 470\npress left\nwait 60\n");
    ASSERT_EQ(held.status, 0);
    EXPECT_TRUE(shown());
    const RunResult closed = runIssue(fixture::defaultIssue(), "box-closed",
                                      open + "move " + kOutside + "\npress left\nwait 6\nrelease left\nwait 10\n");
    ASSERT_EQ(closed.status, 0);
    EXPECT_FALSE(shown());
    EXPECT_EQ(firstLine(6), "Witamy");
}

TEST(MainScreen, HeldNextButtonRepeatsAndSlidingOffRaisesIt) {
    // Held on "next page" the window pages on until the last page.
    const RunResult held = runIssue(fixture::defaultIssue(), "held", openItem(3) + "move " + onButton(5) + "\npress left\nwait 20\n");
    ASSERT_EQ(held.status, 0);
    EXPECT_EQ(firstLine(3), "L35");
    EXPECT_TRUE(screenShows(158, 455, startupState.buttons[5].images[1]));
    // Slid off while held: raised at once, no more paging.
    const RunResult slid = runIssue(fixture::defaultIssue(), "slid",
                                    openItem(3) + "move " + onButton(5) + "\npress left\nwait 1\nmove 400 300\nwait 20\n");
    ASSERT_EQ(slid.status, 0);
    EXPECT_EQ(firstLine(3), "L18");
    EXPECT_TRUE(screenShows(158, 455, startupState.buttons[5].images[0]));
    // While held, the button's edges count as inside it: on its right edge (x + width = 180) it
    // goes on paging, one pixel further it is raised.
    struct Case {
        int x;
        const char* first;
        std::size_t image;
    };
    const Button next = buttonRecord(5);
    for (const Case c : {Case{next.x + next.width, "L35", 1}, Case{next.x + next.width + 1, "L18", 0}}) {
        const RunResult edge = runIssue(fixture::defaultIssue(), "edge",
                                        openItem(3) + "move " + onButton(5) + "\npress left\nwait 1\nmove " + at(c.x, next.y + 12) +
                                            "\nwait 20\n");
        ASSERT_EQ(edge.status, 0);
        EXPECT_EQ(firstLine(3), c.first) << c.x;
        EXPECT_TRUE(screenShows(158, 455, startupState.buttons[5].images[c.image])) << c.x;
    }
}

TEST(MainScreen, NextPageHeldOnAnEmptyArticleShowsTheWrappedCounterUntilLetGo) {
    // Intended: the button redraws before the main loop's limits apply, so on an article of no
    // lines the top line -16 is shown as the 16-bit page (65519 / 17 + 1) while the button is held.
    fixture::Issue issue = fixture::defaultIssue();
    issue.set("INTRO.SPP", fixture::articleFile({}));
    const RunResult held = runIssue(issue, "empty-held", kStart + "move " + onButton(5) + "\npress left\nwait 10\n");
    ASSERT_EQ(held.status, 0);
    EXPECT_EQ(counter(), "3855/0000");
    const RunResult let = runIssue(issue, "empty-let", kStart + "move " + onButton(5) + "\npress left\nwait 10\nrelease left\nwait 5\n");
    ASSERT_EQ(let.status, 0);
    EXPECT_EQ(counter(), "0001/0000");
    EXPECT_EQ(articleState.topLine, 1);
}

TEST(MainScreen, RightButtonDoesNothing) {
    struct Case {
        const char* buttons;
        const char* releases;
    };
    for (const Case c : {Case{"press right\n", "release right\n"}, Case{"press right\npress left\n", ""}}) {
        // Held on KONIEC and then on a section: neither is pressed, no pop-up opens.
        const RunResult r = runIssue(fixture::defaultIssue(), "right",
                                     kStart + "move " + onButton(1) + "\n" + c.buttons + "wait 10\n" + c.releases + "move " + kOnSection1 + "\n" +
                                         c.buttons + "wait 10\n");
        ASSERT_EQ(r.status, 0);
        EXPECT_TRUE(screenShows(6, 15, startupState.buttons[1].images[0]));
        EXPECT_TRUE(screenShows(6, 113, menuState.menuEntries[1].normalImage));
        EXPECT_EQ(firstLine(6), "Witamy");  // nothing covers the window
        EXPECT_GT(headless::frameCount(), 220u);
    }
}

TEST(MainScreen, FailedLoadShowsTheBoxThenTheIntroduction) {
    const RunResult open = runIssue(fixture::defaultIssue(), "bad", kStart + openSection1() + pick(4) + "wait 10\n");
    ASSERT_EQ(open.status, 0);
    const MessageBoxLayout box = layoutMessageBox("$\x02" + cp852("Nieznany format pliku:") + "\rBAD.SPP", "OK#");
    EXPECT_EQ(decodeText(box.x + box.textX, box.y + 10, 22, 2), "Nieznany format pliku:");
    EXPECT_EQ(decodeText(box.x + box.textX, box.y + 26, 7, 2), "BAD.SPP");
    const RunResult closed = runIssue(fixture::defaultIssue(), "bad-closed",
                                      openItem(2) + openSection1() + pick(4) + "wait 10\nclick " + kOutside + "\nwait 10\n");
    ASSERT_EQ(closed.status, 0);
    EXPECT_EQ(firstLine(6), "Witamy");
    EXPECT_EQ(counter(), "0001/0001");
    EXPECT_EQ(titleText(1), " ");  // the blank title
}

TEST(MainScreen, ItemWithoutFileAndSectionWithoutItemsChangeNothing) {
    const RunResult r = runIssue(fixture::defaultIssue(), "nothing", openItem(5) + "click " + kOnSection2 + "\nwait 10\n");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(firstLine(6), "Witamy");
    EXPECT_TRUE(screenShows(80, 113, menuState.menuEntries[2].normalImage));
}

TEST(MainScreen, InfoShowsTheIntroductionAgain) {
    const RunResult r = runIssue(fixture::defaultIssue(), "info", openItem(3) + key("51") + press(onButton(7)));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(firstLine(6), "Witamy");
    EXPECT_EQ(counter(), "0001/0001");
    EXPECT_EQ(titleText(1), " ");
}

TEST(MainScreen, NowPlayingFieldOpensTheChooserStrictlyInsideItsBounds) {
    // With no music files the chooser says so in a box in the middle of the screen; interfaceState.lcdFont is
    // 10 rows high, so the field takes clicks for 226 < x < 328 and 462 < y < 478.
    const MessageBoxLayout box = layoutMessageBox(cp852("Brak plików muzycznych."), "OK#");
    struct Case {
        int x, y;
        bool opens;
    };
    for (const Case c : {Case{227, 463, true}, Case{327, 475, true}, Case{226, 470, false}, Case{328, 470, false},
                         Case{280, 462, false}}) {
        const std::string at = std::to_string(c.x) + " " + std::to_string(c.y);
        const RunResult r = runIssue(fixture::defaultIssue(), "now-playing",
                                     kStart + "move " + at + "\npress left\nwait 1\nrelease left\nwait 10\n");
        ASSERT_EQ(r.status, 0);
        const bool shown = decodeText(box.x + box.textX, box.y + 10, 4, interfaceState.dialogColour) == "Brak";
        EXPECT_EQ(shown, c.opens) << at;
    }
}

TEST(MainScreen, SystemBoxShowsFreeMemoryAndColours) {
    headless::Options options;
    options.freeMemory = 300000;  // 292 KB
    const RunResult r = runIssue(fixture::defaultIssue(), "system",
                                 kStart + "key down 1D\nkey down 38\nkey down 17\nwait 3\n", options);
    ASSERT_EQ(r.status, 0);
    const MessageBoxLayout box = layoutMessageBox(systemInfoText(), "OK#");
    EXPECT_EQ(box.width, 234);
    // The panel takes its texture at its own place on the screen.
    for (const int d : {4, 5}) {
        EXPECT_EQ(screenAt(box.x + d, box.y + 4),
                  textureSample(faceTexture, static_cast<std::uint32_t>(box.x + d), static_cast<std::uint32_t>(box.y + 4)));
    }
    EXPECT_EQ(decodeText(box.x + box.textX, box.y + 10, 22, 2), "Informacja o systemie:");
    EXPECT_EQ(decodeText(box.x + box.textX, box.y + 26, 24, 2), cp852("  - wolna pamięć : 292KB"));
    EXPECT_EQ(decodeText(box.x + box.textX, box.y + 42, 22, 2),
              cp852("  - wolne kolory : ") + blankPadded(countFreeColours(), 3));
}

TEST(MainScreen, HeldKeysServeTheSystemBoxBeforeTheAuthorBoxAndAgainAfterAClick) {
    // The keys stay down through one click outside the box. With A held too, the author box
    // follows the system box in the same pass; with Ctrl+Alt+I alone, the system box opens
    // again in the next pass.
    const std::string systemKeys = "key down 1D\nkey down 38\nkey down 17\n";
    const std::string click = "wait 5\nmove " + kOutside + "\npress left\nwait 1\nrelease left\nwait 5\n";
    struct Case {
        std::string keys;
        std::string text;
        std::string first;
    };
    for (const Case& c : {Case{systemKeys + "key down 1E\n", authorText(), "Autor:"},
                          Case{systemKeys, systemInfoText(), "Informacja o systemie:"}}) {
        const RunResult r = runIssue(fixture::defaultIssue(), "held-keys", kStart + c.keys + click);
        ASSERT_EQ(r.status, 0);
        const MessageBoxLayout box = layoutMessageBox(c.text, "OK#");
        EXPECT_EQ(decodeText(box.x + box.textX, box.y + 10, c.first.size(), 2), c.first);
    }
}

TEST(MainScreen, AuthorBoxAndTheBoxRestoresTheScreen) {
    const RunResult a = runIssue(fixture::defaultIssue(), "author", kStart + key("1E"));
    ASSERT_EQ(a.status, 0);
    const MessageBoxLayout box = layoutMessageBox(authorText(), "OK#");
    EXPECT_EQ(decodeText(box.x + box.textX, box.y + 10, 6, 2), "Autor:");
    // Closed by a click outside it, the box leaves the screen as it was.
    runIssue(fixture::defaultIssue(), "plain", kStart + "move " + kOutside + "\nwait 20\n");
    Bitmap before;
    getBitmap(static_cast<std::uint16_t>(box.x), static_cast<std::uint16_t>(box.y), static_cast<std::uint16_t>(box.width),
              static_cast<std::uint16_t>(box.height), before);
    const RunResult closed = runIssue(fixture::defaultIssue(), "author-closed", kStart + key("1E") + "click " + kOutside + "\nwait 20\n");
    ASSERT_EQ(closed.status, 0);
    EXPECT_TRUE(screenShows(box.x, box.y, before));
}

TEST(MainScreen, KoniecEndsTheProgram) {
    // Released outside the button, the press still ends it; long before the script's end.
    const RunResult r = runIssue(fixture::defaultIssue(), "koniec", kStart + "move " + onButton(1) + "\npress left\nwait 2\nmove 300 300\nrelease left\nwait 5000\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "Moment...\n\nDone.\n");
    EXPECT_LT(headless::frameCount(), 400u);
}

TEST(MainScreen, CloseRequestInsideAModalLoopEndsInOrder) {
    const RunResult r = runIssue(fixture::defaultIssue(), "close", kStart + openSection1() + "close\nwait 5000\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "Moment...\n\nDone.\n");
    EXPECT_LT(headless::frameCount(), 400u);
}

}  // namespace
}  // namespace kalmir
