#pragma once
// The table of contents (MENU.SPP), the menu bar built from it and the pop-up lists of articles.
// The table is read once at start-up; from then on the bar and the pop-ups work from memory.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/bitmap.h"
#include "storage/xms.h"
#include "storage/spp_header.h"

namespace kalmir {

inline constexpr int kMenuEntryCount = 10;
inline constexpr std::size_t kMaxMenuTitle = 20;
inline constexpr std::size_t kMaxMenuHeading = 40;
inline constexpr std::size_t kMaxMenuItemText = 80;
inline constexpr std::size_t kMenuWorkBufferBytes = 32000;
inline constexpr std::size_t kMenuHeaderBytes = 32;
inline constexpr std::uint8_t kMenuTagItem = 0;
inline constexpr std::uint8_t kMenuTagEntry = 1;

// The bar: one row of buttons from x = 6, 3 pixels above the title bar.
inline constexpr std::uint16_t kBarStartX = 6;
inline constexpr std::uint16_t kBarY = 113;
inline constexpr std::uint16_t kBarButtonHeight = 26;
inline constexpr std::uint16_t kBarButtonGap = 4;
inline constexpr std::uint16_t kBarButtonBevel = 4;

// The pop-up list, centred on the screen.
inline constexpr std::uint16_t kPopupX = 120;
inline constexpr std::uint16_t kPopupWidth = 400;
inline constexpr std::uint16_t kPopupStripRows = 161;
inline constexpr std::uint16_t kPopupHeadingRow = 10;
inline constexpr std::uint16_t kPopupFirstItemRow = 34;
inline constexpr std::uint16_t kPopupItemPitch = 18;
inline constexpr std::uint16_t kPopupTextRows = 16;
inline constexpr std::uint16_t kPopupMaxItems = 16;
inline constexpr std::size_t kPopupPaddedLength = 39;   // caption, dots and detail fill 39 cells
inline constexpr std::size_t kPopupMaxTextLength = 44;  // 44 cells of 9 pixels fit 400 pixels
inline constexpr std::uint8_t kHighlightColour = 255;
inline constexpr std::uint8_t kHighlightStart = 60;
inline constexpr std::uint8_t kHighlightLow = 30;
inline constexpr std::uint8_t kHighlightHigh = 63;

struct MenuItemList {
    std::vector<std::string> items;  // item k is items[k - 1]
    std::uint16_t count() const { return static_cast<std::uint16_t>(items.size()); }
    const std::string& item(std::uint16_t k) const { return items[k - 1]; }
};

struct MenuEntry {
    std::string heading;
    std::string title;  // empty: the entry is not in use
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    Bitmap normalImage;
    Bitmap pressedImage;
    std::optional<MenuItemList> captions;
    std::optional<MenuItemList> details;
    std::optional<MenuItemList> fileNames;
};

struct MenuState {
    std::array<MenuEntry, kMenuEntryCount + 1> menuEntries;  // 1-based; [0] unused
    std::uint16_t issueNumber = 0;
};

extern MenuState menuState;

// The pop-up image and the screen under it, 400 × 480 bytes each (reserved at start-up).
inline constexpr std::uint32_t kPopupBufferBytes = 192000;
extern XmsBlock popupBuffer;
extern XmsBlock underPopupBuffer;

// Empties all entries (titles empty, lists absent).
void clearMenuEntries(MenuState& state);

// Parses `recordCount` records of the unpacked record stream into the entries (their text
// parts and lists). Reading past the end of `stream` ends the parse. Entry records beyond the
// tenth and item records beyond an entry's announced count are read and ignored.
void parseMenuRecords(std::span<const std::uint8_t> stream, std::uint8_t recordCount, MenuState& state);

// The width of a bar button for a title of `length` characters: 9 per character plus 16, even.
std::uint16_t menuButtonWidth(std::size_t length);

// Positions the buttons of the entries with titles in one row and builds their two images.
// A button that would pass the right edge of the screen gets no images and so stays off the bar.
void layoutMenuBar(MenuState& state);

// Reads MENU.SPP (or `fileName`) into `menuState`, lays out the bar. Always returns Loaded.
LoadResult loadMenuDefinitions(std::string_view fileName);

// The entry whose button is strictly under (px, py), or 0.
int menuEntryAt(const MenuState& state, int px, int py);

void drawMenuBar();

// The whole reaction to a click on entry i (1..10).
void openMenuEntry(int i);

// The first line of the message box when a chosen item's article does not load (code page
// 852, padded to one width), by the loader's result.
std::string loadFailureLine(LoadResult result);

// A chosen item's article, just loaded, shown as the reader shows it: its colours, page 1 with
// the page counter, `caption` in the title bar.
void showItemArticle(std::string_view caption);

// ---- pop-up ---------------------------------------------------------------------------

struct PopupGeometry {
    std::uint16_t itemCount = 0;  // items shown (at most 16)
    std::uint16_t height = 0;     // 16 × n + 64
    std::uint16_t x = kPopupX;
    std::uint16_t y = 0;          // (480 − height + 6) / 2
};

PopupGeometry popupGeometry(std::uint16_t itemCount);

// The item under pointer row `pointerY`: 1..n, or 0 (rows above the first item give 0).
std::uint16_t popupItemAt(const PopupGeometry& geometry, std::uint16_t pointerY);

struct PopupItemText {
    std::string left;   // the caption with its dots
    std::string right;  // the detail
    std::uint16_t x = 0;
};

// Caption and detail laid out in one row of the 400-pixel pop-up.
PopupItemText layoutPopupItem(std::string_view caption, std::string_view detail);

struct HighlightState {
    std::int16_t level = kHighlightStart;
    std::int16_t direction = 1;
};

// One frame of the pulse: the next level (also stored in `state`).
std::uint8_t nextHighlightLevel(HighlightState& state);

// Shows the pop-up and returns the chosen item (1..n) or 0.
std::uint16_t runPopupMenu(std::string_view heading, const MenuItemList& captions, const MenuItemList& details);

// Redraws item k of the open pop-up, highlighted (colour 255) or in its normal colours.
void drawPopupItem(std::uint16_t k, bool highlighted);

// Advances the highlight level by one display frame (waits for one retrace).
void pulseHighlight();

}  // namespace kalmir
