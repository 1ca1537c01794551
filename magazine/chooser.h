#pragma once
// The music chooser (a click on the now-playing field) and its list dialog: the music files
// of the current directory whose kind matches musicType, in a scrolling pick-one window;
// the choice only changes the now-playing text.
//
// Its list is a menu item list (magazine/menu.h); it draws with the fonts, colours and textures
// of magazine/ui.h and reports through the message box (magazine/message_box.h).
#include <cstdint>
#include <string_view>

#include "magazine/menu.h"
#include "storage/bitmap.h"

namespace kalmir {

inline constexpr std::uint16_t kChooserCapacity = 100;   // "brak" and at most 99 files
inline constexpr std::size_t kListItemMaxBytes = 80;
inline constexpr std::uint16_t kChooserX = 220;
inline constexpr std::uint16_t kChooserY = 200;
inline constexpr std::uint16_t kChooserWidth = 200;
inline constexpr std::uint32_t kListWindowMaxBytes = 65000;
inline constexpr char kArrowDown[] = "\x1F";
inline constexpr char kArrowUp[] = "\x1E";

// The window of a list dialog: W × H after clipping to the screen and the 65,000-byte
// transfer buffer, whole rows of the font; none (all 0) when not even one row fits.
struct ListWindow {
    std::uint16_t width = 0, height = 0;
    std::uint16_t visibleRows = 0;
    std::uint16_t maxChars = 0;
};
ListWindow listWindowFor(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t count,
                         std::uint16_t fontHeight);

// The list dialog while it is open.
struct ListDialogState {
    std::uint16_t x = 0, y = 0;
    std::uint16_t width = 0, height = 0;   // W and H after clipping
    std::uint16_t visibleRows = 0;
    std::uint16_t maxChars = 0;
    std::uint16_t top = 0;                 // items above the first shown one
    std::uint16_t selectedRow = 1;         // 1-based within the window
    std::uint16_t highlightedRow = 1;      // the row last drawn highlighted
    bool buttonsReleased = false;
    const MenuItemList* list = nullptr;
    Bitmap windowSave;
    Bitmap rowSave;
};

extern ListDialogState listDialogState;

// True when `name` is a music file of the kind `musicType` (1: .MOD; 2: .CMF, .MID). The
// extension is compared ignoring ASCII case: the reader's directory listing gave upper-case
// names, today's file systems keep the case they were given.
bool isMusicFileName(std::string_view name, std::uint8_t musicType);

// The chooser's list: "brak", then the matching ordinary files of the current directory in
// the order the directory gives them, at most kChooserCapacity items in all.
MenuItemList musicFileList(std::uint8_t musicType);

// The chooser: the list in a dialog at (220, 200), or the message box when nothing matches.
void chooseMusicFile();

// Shows `list` with its top-left corner at (x, y) and returns the item chosen (1-based), or
// -1 when the closing click fell outside the window.
std::int16_t listDialog(std::uint16_t x, std::uint16_t y, std::uint16_t width, const MenuItemList& list);

// The window with items top + 1 .. top + visibleRows and its two arrows.
void drawListBox(std::uint16_t top);

// One highlighted row: a black bar of width × font height carrying `text`.
void drawListHighlight(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::string_view text);

}  // namespace kalmir
