// Article splitting and scrolling, the message box layout, the clock and page counter texts.
#include <gtest/gtest.h>

#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/clock.h"
#include "magazine/message_box.h"

namespace kalmir {
namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ArticleLines, SplitAtCarriageReturns) {
    std::vector<std::string> lines;
    // Only CR ends a line. The return value turns true once the 493-line limit is reached, so a
    // short text gives false.
    EXPECT_FALSE(appendBlockLines(bytes("one\r\ntwo\rtail"), lines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "\ntwo");  // LF belongs to the line
    // The next block starts a new line; the tail of the first is lost.
    appendBlockLines(bytes("three\r"), lines);
    EXPECT_EQ(lines[2], "three");
    lines.clear();
    // A line keeps at most 255 characters: of the 300 before the CR, 45 are dropped without
    // starting a second line.
    appendBlockLines(bytes(std::string(300, 'x') + "\r"), lines);
    EXPECT_EQ(lines[0].size(), 255u);
}

TEST(ArticleText, ControlPairsOutGlyphsAsTheCharactersTheyShow) {
    struct Case {
        std::string line, text;
    } cases[] = {
        {"abc", "abc"},
        {"a\xFE\x21" "b\xFE\x12" "c", "abc"},            // control pairs dropped
        {"koniec\xFE", "koniec"},                          // a 254 last on the line has no parameter
        {"\xFE\x01\xFE\x02x", "x"},                        // pairs one after another
        {"\x01\x02\x03\x0A\x0D\x1E\x1F\x7F", "☺☻♥◙♪▲▼⌂"},  // bytes below 32 and 7Fh as their glyphs
        {std::string("\0a", 2), " a"},                     // 00h draws nothing: a blank
        {"\xA5\x88\xBE\xA2\xE4", "ąłżóń"},                 // code page 852 letters
    };
    for (const Case& c : cases) EXPECT_EQ(articleLineText(c.line), c.text) << c.text;
}

TEST(ArticleText, OnlyTheTextsOwnLinesWithoutThePagePadding) {
    ArticleState a;
    a.articleLines[1] = "one";
    a.articleLines[2] = " ";       // a line of one blank of the text itself
    a.articleLines[3] = "\x03";
    for (int k = 4; k <= 17; ++k) a.articleLines[static_cast<std::size_t>(k)] = " ";
    a.lineCount = 17;
    a.writtenLines = 3;
    EXPECT_EQ(writtenArticleText(a), (std::vector<std::string>{"one", " ", "♥"}));
    a.writtenLines = 40;           // never past the lines held
    EXPECT_EQ(writtenArticleText(a).size(), 17u);
}

TEST(ArticleLines, PaddingToWholePages) {
    struct Case {
        std::size_t lines;
        std::size_t padded;
    };
    // A page holds 17 lines. 18 lines run into a second page and grow to 34, a full 34 stays as it
    // is, and an empty text gets no page at all.
    for (const Case c : {Case{18, 34}, Case{34, 34}, Case{0, 0}, Case{1, 17}}) {
        std::vector<std::string> lines(c.lines, "x");
        padToWholePages(lines);
        EXPECT_EQ(lines.size(), c.padded) << c.lines;
        if (c.padded > c.lines) {
            EXPECT_EQ(lines.back(), " ");
        }
    }
}

TEST(ArticleLines, TextsLongerThan493LinesAreCut) {
    std::string text;
    // 493 is 29 whole pages of 17 lines, so a text cut here needs no padding. The true result
    // tells the caller that the limit was reached.
    for (int i = 1; i <= 500; ++i) text += "line " + std::to_string(i) + "\r";
    std::vector<std::string> lines;
    EXPECT_TRUE(appendBlockLines(bytes(text), lines));
    EXPECT_EQ(lines.size(), 493u);
    EXPECT_EQ(lines.back(), "line 493");
}

struct ScrollCase {
    std::int16_t lineCount;
    std::int16_t from;
    void (*command)();
    const char* name;
    std::int16_t expected;  // after the main loop's rule
};

// Each case sets lineCount and topLine, runs one command and then the rule, because a command
// alone may leave topLine out of range. The last page starts at lineCount - 16: with 40 lines End
// gives 24, and a PgDn from 24 is held there. Short texts settle at 1, since 17 - 16 is 1 and 0 -
// 16 would be negative. In the Down and Up cases here the result also moves by a whole page, 18 to
// 35 and back.
TEST(Scrolling, CommandsAndTheMainLoopRule) {
    const ScrollCase cases[] = {
        {40, 1, goToEnd, "End", 24},       {40, 24, pageUp, "PgUp", 7},      {40, 7, pageDown, "PgDn", 24},
        {40, 24, pageDown, "PgDn", 24},    {51, 1, pageDown, "PgDn", 18},    {51, 18, pageDown, "PgDn", 35},
        {51, 35, pageDown, "PgDn", 35},    {51, 35, pageUp, "PgUp", 18},     {51, 18, pageUp, "PgUp", 1},
        {51, 1, pageUp, "PgUp", 1},        {51, 18, stepDown, "Down", 35},   {51, 35, stepUp, "Up", 18},
        {17, 1, pageDown, "PgDn", 1},      {17, 1, goToEnd, "End", 1},       {17, 1, stepUp, "Up", 1},
        {0, 1, goToEnd, "End", 1},         {0, 1, pageDown, "PgDn", 1},      {51, 35, goToStart, "Home", 1},
    };
    for (const ScrollCase& c : cases) {
        articleState.lineCount = c.lineCount;
        articleState.topLine = c.from;
        c.command();
        applyScrollRule();
        EXPECT_EQ(articleState.topLine, c.expected) << c.name << " from " << c.from << " of " << c.lineCount;
    }
    // Before the rule, End of an empty article is -16.
    articleState.lineCount = 0;
    articleState.topLine = 1;
    goToEnd();
    EXPECT_EQ(articleState.topLine, -16);
    // topLine = lineCount - 17 is moved to lineCount - 16.
    articleState.lineCount = 51;
    articleState.topLine = 34;
    applyScrollRule();
    EXPECT_EQ(articleState.topLine, 35);
}

TEST(PageCounter, Text) {
    EXPECT_EQ(pageIndicatorText(18, 51), "0002/0003");
    EXPECT_EQ(pageIndicatorText(35, 51), "0003/0003");
    EXPECT_EQ(pageIndicatorText(1, 0), "0001/0000");
    EXPECT_EQ(pageIndicatorText(1, 17), "0001/0001");
}

TEST(TitleBar, PositionAndFit) {
    // The values agree with characters 9 pixels wide centred in 628 pixels: (628 - 180) / 2 = 224,
    // and (628 - 9) / 2 = 309 after truncation. 69 characters take 621 pixels; one more would need
    // 630.
    EXPECT_EQ(titleX(20), 224);
    EXPECT_EQ(titleX(1), 309);
    EXPECT_EQ(titleFitLength(69), 69);
    EXPECT_EQ(titleFitLength(100), 69);
}

TEST(Clock, Texts) {
    platform::LocalTime may{2026, 5, 5, 14, 7, 9, 2};
    // The text is aligned right to 29 characters whatever the month name. Day and hour are padded
    // with a blank, minutes and seconds with a zero. The October case, with 11 letters in the
    // month, still leaves one blank in front.
    EXPECT_EQ(clockText(may), std::string(9, ' ') + " 5 MAJ 2026 14:07:09");
    platform::LocalTime october{1999, 10, 31, 23, 59, 59, 0};
    EXPECT_EQ(clockText(october), " 31 PAZDZIERNIK 1999 23:59:59");
    platform::LocalTime morning{2026, 9, 1, 9, 9, 5, 2};
    EXPECT_EQ(clockText(morning), std::string(4, ' ') + " 1 WRZESIEN 2026  9:09:05");
    for (const auto& t : {may, october, morning}) EXPECT_EQ(clockText(t).size(), 29u);
}

TEST(MessageBox, ButtonsAndVisibleLength) {
    EXPECT_EQ(countButtons("OK#"), 1);
    // A button exists only where a "#" closes its caption, so the trailing "x" is none. Captions
    // count from 1, and a number past the last gives an empty string.
    EXPECT_EQ(countButtons("Tak#Nie#x"), 2);
    EXPECT_EQ(buttonCaption("Tak#Nie#x", 1), "Tak");
    EXPECT_EQ(buttonCaption("Tak#Nie#x", 2), "Nie");
    EXPECT_EQ(buttonCaption("Tak#Nie#x", 3), "");
    // "$" and "^" take the next byte with them and neither has any width. A "$" at the very end
    // has no byte to take and still counts for nothing.
    EXPECT_EQ(visibleLength(std::string("$\x02") + "Abc"), 3u);
    EXPECT_EQ(visibleLength("^\x01"), 0u);
    EXPECT_EQ(visibleLength("ab$"), 2u);
}

TEST(MessageBox, Layouts) {
    const std::string system = std::string("$\x02") + "Informacja o systemie:\r" + std::string(24, 'a') + "\r" +
                               std::string(22, 'b');
    const MessageBoxLayout a = layoutMessageBox(system, "OK#");
    // The widest line sets the width: 24 characters of 9 pixels plus 18 make 234, and the two
    // bytes of the colour code do not count. Three 16-pixel lines plus 45 make the height of 93;
    // the ten-line box below follows the same sum, 160 + 45 = 205.
    EXPECT_EQ(a.width, 234);
    EXPECT_EQ(a.height, 93);
    EXPECT_EQ(a.x, 203);
    EXPECT_EQ(a.y, 193);
    EXPECT_EQ(a.textX, 9);
    EXPECT_EQ(a.buttonWidth, 36);
    EXPECT_EQ(a.firstButtonX, 299);
    EXPECT_EQ(a.buttonY, 258);

    const MessageBoxLayout b = layoutMessageBox("abc", "OK#");
    EXPECT_EQ(b.width, 46);
    EXPECT_EQ(b.x, 296);

    std::string ten;
    for (int i = 0; i < 10; ++i) ten += std::string(40, 'x') + (i < 9 ? "\r" : "");
    const MessageBoxLayout c = layoutMessageBox(ten, "OK#");
    EXPECT_EQ(c.height, 205);
    EXPECT_EQ(c.width, 312);
    EXPECT_EQ(c.x, 131);

    // Eleven lines: the eleventh is not shown.
    EXPECT_EQ(layoutMessageBox(ten + "\rmore", "OK#").lines.size(), 10u);
    // No "#": no buttons, no division by zero.
    EXPECT_EQ(layoutMessageBox("abc", "OK").buttonCount, 0);
    // A line too long for the screen keeps the box on it.
    const MessageBoxLayout wide = layoutMessageBox(std::string(80, 'w'), "OK#");
    EXPECT_EQ(wide.x, 0);
    EXPECT_EQ(wide.width, 640);
}

}  // namespace
}  // namespace kalmir
