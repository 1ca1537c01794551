#pragma once
// The article window of the main screen: 17 lines of 616 × 16 pixels in a sunken frame, the
// title bar above it and the page counter in the bottom bar.
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/xms.h"

namespace kalmir {

inline constexpr std::uint16_t kWindowX = 12;
inline constexpr std::uint16_t kWindowY = 175;
inline constexpr std::uint16_t kWindowWidth = 616;
inline constexpr std::uint16_t kLineRows = 16;
inline constexpr std::uint16_t kWindowBandRows = 68;
inline constexpr std::uint16_t kMaxLineGlyphs = 77;  // 616 pixels of 8-pixel glyphs
inline constexpr std::uint8_t kArticleStartColour = 10;  // article colour 7
inline constexpr std::uint8_t kArticleControl = 254;
inline constexpr std::uint16_t kTitleBarX = 6;
inline constexpr std::uint16_t kTitleBarY = 142;
inline constexpr std::uint16_t kTitleBarWidth = 628;
inline constexpr std::uint16_t kTitleBarHeight = 22;
inline constexpr std::uint16_t kPageCounterX = 6;
inline constexpr std::uint16_t kPageCounterWidth = 86;
inline constexpr std::size_t kArticleBufferBytes = 174080;
inline constexpr std::uint16_t kPageLinesU = 17;

// The rendered page: 616 × 272 pixels, row after row (reserved at start-up).
extern XmsBlock articleBuffer;

// "0002/0005": the page of top line t and the pages of n lines.
std::string pageIndicatorText(std::uint16_t topLine, std::uint16_t lineCount);

// The x position of a title of `length` characters inside the 628-pixel bar, and how many of
// its characters fit (a longer title is cut so that nothing is drawn outside the bar).
std::uint16_t titleFitLength(std::size_t length);
std::uint16_t titleX(std::size_t length);

void renderArticlePage(std::uint16_t topLine);
void drawPageIndicator(std::uint16_t topLine, std::uint16_t lineCount);
void drawTitleBar(std::string_view text);
void drawArticleFrame();

// The INFO button: the introduction again, from its first page, under a blank title.
void showIntroduction();

}  // namespace kalmir
