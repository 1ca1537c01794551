#include "magazine/chooser.h"

#include <algorithm>
#include <string>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "magazine/described_screens.h"
#include "magazine/device_menu.h"
#include "magazine/message_box.h"
#include "magazine/screen_description.h"
#include "magazine/ui.h"
#include "runtime/codepage.h"
#include "runtime/host_files.h"
#include "storage/xms.h"

namespace kalmir {

ListDialogState listDialogState;

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char p, char q) { return fold(p) == fold(q); });
}

std::uint16_t fontHeight() { return interfaceState.listFont.rowCount; }

// The screen position of the highlight of window row `row` (1-based).
std::uint16_t highlightY(std::uint16_t row) {
    const ListDialogState& d = listDialogState;
    return static_cast<std::uint16_t>(d.y + 6 + fontHeight() * (row - 1));
}
std::uint16_t highlightX() { return static_cast<std::uint16_t>(listDialogState.x + 4); }
std::uint16_t highlightWidth() { return static_cast<std::uint16_t>(listDialogState.width - 18); }

// The text of item `n`, or nothing past the list.
std::string_view itemText(std::uint32_t n) {
    const MenuItemList& list = *listDialogState.list;
    return n >= 1 && n <= list.count() ? std::string_view(list.item(static_cast<std::uint16_t>(n))) : std::string_view();
}

void saveRowAt(std::uint16_t row) {
    getBitmap(highlightX(), highlightY(row), highlightWidth(), fontHeight(), listDialogState.rowSave);
}
void restoreRowAt(std::uint16_t row) { putBitmap(highlightX(), highlightY(row), listDialogState.rowSave); }

void highlightSelected() {
    const ListDialogState& d = listDialogState;
    drawListHighlight(highlightX(), highlightY(d.selectedRow), highlightWidth(), itemText(d.selectedRow + d.top));
}

// The list moves by one item: the old highlight goes, the window is redrawn from the new
// top, and the selected row is highlighted again with its new item.
void scrollTo(std::uint16_t top) {
    ListDialogState& d = listDialogState;
    restoreRowAt(d.highlightedRow);
    d.top = top;
    drawListBox(d.top);
    saveRowAt(d.selectedRow);
    highlightSelected();
}

}  // namespace

bool isMusicFileName(std::string_view name, std::uint8_t musicType) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot);
    if (musicType == kMusicModules) return equalsIgnoringAsciiCase(extension, ".MOD");
    if (musicType == kMusicCmfMidi) return equalsIgnoringAsciiCase(extension, ".CMF") || equalsIgnoringAsciiCase(extension, ".MID");
    return false;
}

MenuItemList musicFileList(std::uint8_t musicType) {
    MenuItemList list;
    list.items.reserve(kChooserCapacity);
    list.items.push_back("brak");
    for (const std::string& name : host::listIssueFolder()) {
        if (list.count() >= kChooserCapacity) break;
        // Ordinary files only, as the archive-attribute search gave them: no hidden ones.
        if (!isMusicFileName(name, musicType)) continue;
        std::string shown = utf8ToCp852(name).value_or(name);
        if (shown.size() > kListItemMaxBytes) shown.resize(kListItemMaxBytes);
        list.items.push_back(std::move(shown));
    }
    return list;
}

void chooseMusicFile() {
    const MenuItemList list = musicFileList(soundSettings.musicType);
    if (list.count() == 1) {
        showMessageBox(cp852("Brak plików muzycznych."), "OK#");
        return;
    }
    const std::int16_t n = listDialog(kChooserX, kChooserY, kChooserWidth, list);
    if (n >= 1 && n <= list.count()) showNowPlaying(list.item(static_cast<std::uint16_t>(n)));
}

ListWindow listWindowFor(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t count,
                         std::uint16_t fontHeight) {
    const std::uint32_t fh = fontHeight;
    std::uint32_t w = std::uint32_t{x} + width >= 640 ? 639u - std::min<std::uint32_t>(x, 639) : width;
    std::uint32_t h = fh * count + 10;
    if (w > 0 && w * h > kListWindowMaxBytes) h = kListWindowMaxBytes / w;
    if (std::uint32_t{y} + h >= 480) h = y < 479 ? 479u - y : 0;
    // A window without room for one row, or for its margins and arrows, is not opened.
    if (fh == 0 || h < 10 + fh || w < 20) return {};
    h -= (h - 10) % fh;
    w &= ~1u;
    return {static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), static_cast<std::uint16_t>((h - 10) / fh),
            static_cast<std::uint16_t>((w - 20) / kTextAdvance)};
}

std::int16_t listDialog(std::uint16_t x, std::uint16_t y, std::uint16_t width, const MenuItemList& list) {
    const std::uint32_t fh = fontHeight();
    const std::uint32_t count = list.count();
    const ListWindow window = listWindowFor(x, y, width, list.count(), interfaceState.listFont.rowCount);
    if (window.height == 0) return -1;

    ListDialogState& d = listDialogState;
    d = ListDialogState{};
    d.x = x;
    d.y = y;
    d.width = window.width;
    d.height = window.height;
    d.visibleRows = window.visibleRows;
    d.maxChars = window.maxChars;
    d.list = &list;

    getBitmap(x, y, d.width, d.height, d.windowSave);
    d.top = 0;
    d.selectedRow = 1;
    d.highlightedRow = 1;
    drawListBox(0);
    saveRowAt(d.selectedRow);
    waitVerticalRetrace();
    highlightSelected();
    const int W = d.width, H = d.height, F = static_cast<int>(fh);
    drawText(static_cast<std::uint16_t>(x + W - 12), static_cast<std::uint16_t>(y + H - F - 2), kArrowDown, interfaceState.listFont,
             count > std::uint32_t{d.top} + d.visibleRows ? interfaceState.listColour : 0);
    drawText(static_cast<std::uint16_t>(x + W - 12), static_cast<std::uint16_t>(y + 4), kArrowUp, interfaceState.listFont,
             d.top > 0 ? interfaceState.listColour : 0);

    int mx = 0, my = 0;
    for (;;) {
        // The buttons first: the poll delivers the pointer's movements, so the position read
        // after it is where the buttons were pressed.
        const std::uint16_t b = mouseButtons();
        mx = mouseX();
        my = mouseY();
        if (b == 0) d.buttonsReleased = true;
        if (x < mx && mx < x + W - 20 && y + 6 < my && my < y + H - 6) {
            d.selectedRow = static_cast<std::uint16_t>((my - y - 6) / F + 1);
            if (d.selectedRow != d.highlightedRow) {
                waitVerticalRetrace();
                if (d.highlightedRow > 0) restoreRowAt(d.highlightedRow);
                saveRowAt(d.selectedRow);
                highlightSelected();
                d.highlightedRow = d.selectedRow;
            }
        }
        const bool onArrowColumn = x + W - 12 < mx && mx < x + W - 4;
        if (onArrowColumn && y + H - F - 2 < my && my < y + H - F + 6 && count > std::uint32_t{d.top} + d.visibleRows) {
            scrollTo(static_cast<std::uint16_t>(d.top + 1));
        }
        if (onArrowColumn && y + 4 < my && my < y + 12 && d.top > 0) scrollTo(static_cast<std::uint16_t>(d.top - 1));
        // Only after a release, so the click that opened the dialog does not close it.
        if (b == 1 && d.buttonsReleased) break;
        describeListDialog(d);
    }

    waitVerticalRetrace();
    putBitmap(x, y, d.windowSave);
    describeModalClosed();
    const bool inside = x < mx && mx < x + W && y < my && my < y + H;
    const auto chosen = static_cast<std::int16_t>(d.selectedRow + d.top);
    d = ListDialogState{};
    return inside ? chosen : std::int16_t{-1};
}

void drawListBox(std::uint16_t top) {
    const ListDialogState& d = listDialogState;
    const std::uint16_t W = d.width, H = d.height, fh = fontHeight();
    Bitmap& b = transferBuffer;
    b.width = W;
    b.height = H;
    std::fill_n(b.pixels.begin(), std::size_t{W} * H, std::uint8_t{0});
    const auto set = [&](int c, int r, std::size_t shade) {
        b.pixels[std::size_t(r) * W + c] = textureSample(shade, d.x + std::uint32_t(c), d.y + std::uint32_t(r));
    };
    for (int r = 2; r <= H - 3; ++r) {
        for (int c = 2; c <= W - 3; ++c) set(c, r, faceTexture);
    }
    // The raised bevel: light top and left bands, dark bottom and right ones from the mitres.
    for (int r = 0; r < H; ++r) {
        set(0, r, lightTexture);
        set(1, r, lightTexture);
    }
    for (int c = 0; c < W; ++c) {
        set(c, 0, lightTexture);
        set(c, 1, lightTexture);
    }
    for (int c = 2; c < W; ++c) set(c, H - 2, darkTexture);
    for (int c = 1; c < W; ++c) set(c, H - 1, darkTexture);
    for (int r = 2; r < H; ++r) set(W - 2, r, darkTexture);
    for (int r = 1; r < H; ++r) set(W - 1, r, darkTexture);

    for (std::uint16_t i = 1; i <= d.visibleRows; ++i) {
        const std::string_view text = itemText(std::uint32_t{top} + i).substr(0, d.maxChars);
        drawTextIntoBitmap(6, static_cast<std::uint16_t>(fh * (i - 1) + 6), b, text, interfaceState.listFont, interfaceState.listColour);
    }
    const std::uint32_t count = d.list->count();
    drawTextIntoBitmap(static_cast<std::uint16_t>(W - 12), static_cast<std::uint16_t>(H - fh - 2), b, kArrowDown,
                       interfaceState.listFont, std::uint32_t{top} + d.visibleRows < count ? interfaceState.listColour : 0);
    drawTextIntoBitmap(static_cast<std::uint16_t>(W - 12), 4, b, kArrowUp, interfaceState.listFont, top > 0 ? interfaceState.listColour : 0);
    waitVerticalRetrace();
    putBitmap(d.x, d.y, b);
}

void drawListHighlight(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::string_view text) {
    Bitmap bar = makeBitmap(width, fontHeight());
    drawTextIntoBitmap(2, 0, bar, text.substr(0, listDialogState.maxChars), interfaceState.listFont, interfaceState.listColour);
    putBitmap(x, y, bar);
}

}  // namespace kalmir
