#pragma once
// Articles ("Mag text file"): the loader that splits the text into lines, the article state
// shared with the window and the main loop, and the scroll commands.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "storage/spp_header.h"

namespace kalmir {

inline constexpr std::int16_t kPageLines = 17;
inline constexpr std::size_t kArticleSlots = 504;
inline constexpr std::int16_t kMaxArticleLines = 493;  // 29 whole pages fit the 504 slots
inline constexpr std::size_t kMaxLineBytes = 255;
inline constexpr std::size_t kArticleHeaderBytes = 81;
inline constexpr std::size_t kArticleColoursOffset = 33;
inline constexpr std::size_t kArticleColourBytes = 48;
inline constexpr std::size_t kArticleBlockBytes = 19000;
inline constexpr std::size_t kArticleBlockHeadBytes = 4;
inline constexpr std::uint8_t kArticleFirstColour = 3;  // article colour m is palette index m + 3
inline constexpr std::uint8_t kArticleColourCount = 16;
inline constexpr std::uint8_t kCarriageReturn = 13;

// The "Moment..." notice shown while an article loads.
inline constexpr std::uint16_t kNoticeX = 250;
inline constexpr std::uint16_t kNoticeY = 225;
inline constexpr std::uint16_t kNoticeWidth = 140;
inline constexpr std::uint16_t kNoticeHeight = 30;

struct ArticleState {
    std::array<std::string, kArticleSlots + 1> articleLines;  // 1-based; slot k holds line k
    std::int16_t lineCount = 0;  // a multiple of 17 after a load, or 0
    std::int16_t topLine = 0;
    std::int16_t shownTopLine = 0;
    bool textCut = false;  // the last load dropped lines beyond the 493rd
    std::string loadedName;  // the member the lines came from (an in-place reload opens it again)
    std::int16_t writtenLines = 0;  // lines of the text itself, before the page padding
};

extern ArticleState articleState;

// No article: no lines, top line 0.
void resetArticle();

// The lines of one unpacked block, appended to `lines`: each CR ends a line, bytes after the
// last CR are dropped, a line keeps at most 255 bytes. Lines beyond `maxLines` in all are
// dropped; the result says whether any were.
bool appendBlockLines(std::span<const std::uint8_t> block, std::vector<std::string>& lines,
                      std::size_t maxLines = kMaxArticleLines);

// Appends lines of one blank until the count is a multiple of 17.
void padToWholePages(std::vector<std::string>& lines);

// One article line as text to read (the export's text files, pages and EPUB, the web page's
// text layer): the control pairs (254 and its parameter; a 254 last on the line has none)
// dropped, every other byte as the character its glyph shows (cp852GlyphToUnicode: never a
// control byte), in UTF-8.
std::string articleLineText(std::string_view line);

// The loaded article's own lines (1 .. writtenLines, not the lines of one blank that fill the
// last page) through articleLineText.
std::vector<std::string> writtenArticleText(const ArticleState& article);

// Loads the named "Mag text file" as the current article: Loaded, NotRecognised (not an
// article) or NotEnoughMemory. Shows the "Moment..." notice while it runs; draws nothing else.
LoadResult loadArticle(std::string_view fileName);

// Loads the article colours (palette entries 3..18 of the screen palette) into the display.
void showArticleColours();

// The scroll commands; each changes only topLine (16-bit signed arithmetic).
void pageDown();
void pageUp();
void stepDown();
void stepUp();
void goToStart();
void goToEnd();

// The main loop's limits, applied at the end of every pass.
void applyScrollRule();

}  // namespace kalmir
