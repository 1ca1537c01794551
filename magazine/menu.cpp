#include "magazine/menu.h"

#include <algorithm>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "magazine/article.h"
#include "magazine/article_window.h"
#include "magazine/message_box.h"
#include "magazine/screen_description.h"
#include "magazine/ui.h"
#include "platform/platform.h"
#include "runtime/codepage.h"
#include "runtime/exit.h"
#include "storage/spp_header.h"
#include "storage/unpack.h"
#include "storage/virtual_file.h"
#include "storage/xms.h"

namespace kalmir {

MenuState menuState;
XmsBlock popupBuffer;
XmsBlock underPopupBuffer;

namespace {

// A cursor over the record stream; a read past its end stops the parse.
struct RecordReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool failed = false;

    // Past the end the result is 0, which is also the tag of an item record, so callers have to
    // test failed rather than the value.
    std::uint8_t byte() {
        if (at >= bytes.size()) {
            failed = true;
            return 0;
        }
        return bytes[at++];
    }
    // A length-prefixed string, cut to `limit` characters (the rest is skipped).
    std::string text(std::size_t limit) {
        const std::size_t length = byte();
        if (failed) return {};
        if (bytes.size() - at < length) {
            failed = true;
            return {};
        }
        std::string out(reinterpret_cast<const char*>(bytes.data() + at), std::min(length, limit));
        // The full stored length is skipped even when the text was cut, or the next field would be
        // read from the middle of this one.
        at += length;
        return out;
    }
};

}  // namespace

void clearMenuEntries(MenuState& state) {
    for (MenuEntry& entry : state.menuEntries) entry = MenuEntry{};
}

// Item records carry no entry number: each belongs to the entry record before it, so the order of
// the stream matters. k counts the items stored for the current entry; if it announced 2, a third
// item record finds k = 2 and is dropped.
void parseMenuRecords(std::span<const std::uint8_t> stream, std::uint8_t recordCount, MenuState& state) {
    RecordReader reader{stream};
    int j = 0;
    std::uint16_t k = 0;
    std::uint16_t announced = 0;
    for (int record = 0; record < recordCount; ++record) {
        const std::uint8_t tag = reader.byte();
        if (reader.failed) return;
        if (tag == kMenuTagEntry) {
            const std::uint8_t itemCount = reader.byte();
            std::string title = reader.text(kMaxMenuTitle);
            std::string heading = reader.text(kMaxMenuHeading);
            if (reader.failed) return;
            // Counted and reset even for an entry beyond the tenth, so that the items after it are
            // not added to the tenth.
            ++j;
            k = 0;
            announced = 0;
            // More than ten entries is outside the format: the excess and its items are ignored.
            if (j > kMenuEntryCount) continue;
            MenuEntry& entry = state.menuEntries[static_cast<std::size_t>(j)];
            entry.title = std::move(title);
            entry.heading = std::move(heading);
            entry.captions.reset();
            entry.details.reset();
            entry.fileNames.reset();
            announced = itemCount;
            if (itemCount > 0) {
                // The three lists get their full size at once, so one index serves them all. An
                // announced item whose record never comes keeps an empty file name, which
                // openMenuEntry treats as nothing to load.
                MenuItemList empty{std::vector<std::string>(itemCount)};
                entry.captions = empty;
                entry.details = empty;
                entry.fileNames = empty;
            }
        } else if (tag == kMenuTagItem) {
            std::string caption = reader.text(kMaxMenuItemText);
            std::string detail = reader.text(kMaxMenuItemText);
            std::string fileName = reader.text(kMaxMenuItemText);
            if (reader.failed) return;
            // Items before the first entry are dropped; items beyond the announced count are
            // outside the format and ignored.
            if (j < 1 || j > kMenuEntryCount || k >= announced) continue;
            ++k;
            MenuEntry& entry = state.menuEntries[static_cast<std::size_t>(j)];
            entry.captions->items[k - 1] = std::move(caption);
            entry.details->items[k - 1] = std::move(detail);
            entry.fileNames->items[k - 1] = std::move(fileName);
        }
        // Any other tag is a record of one byte.
    }
}

std::uint16_t menuButtonWidth(std::size_t length) {
    // Clearing the lowest bit makes the width even: 5 characters give 45 + 16 = 61, which becomes
    // 60.
    return static_cast<std::uint16_t>((9 * length + 16) & ~std::size_t{1});
}

int menuEntryAt(const MenuState& state, int px, int py) {
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        const MenuEntry& entry = state.menuEntries[static_cast<std::size_t>(i)];
        if (entry.title.empty()) continue;
        // The edges are excluded: a button at x = 6 with width 60 is hit from 7 to 65. One without
        // images has width 0 and cannot match.
        if (entry.x < px && px < entry.x + entry.normalImage.width && entry.y < py &&
            py < entry.y + entry.normalImage.height) {
            return i;
        }
    }
    return 0;
}

PopupGeometry popupGeometry(std::uint16_t itemCount) {
    PopupGeometry g;
    // The layout holds 16 items; further ones would fall below the pop-up's bottom edge.
    g.itemCount = std::min(itemCount, kPopupMaxItems);
    g.height = static_cast<std::uint16_t>(16 * g.itemCount + 64);
    g.y = static_cast<std::uint16_t>((480 - g.height + 6) / 2);
    return g;
}

std::uint16_t popupItemAt(const PopupGeometry& geometry, std::uint16_t pointerY) {
    // 16-bit unsigned arithmetic: a pointer above the first item wraps to a large quotient.
    const auto offset = static_cast<std::uint16_t>(pointerY - geometry.y - kPopupFirstItemRow);
    // With geometry.y = 83 the first item starts at row 117: rows 117 to 134 give 1 and row 135
    // gives 2. Row 100 wraps to 65519, whose quotient is far above the item count, so the result
    // is 0.
    const auto current = static_cast<std::uint16_t>(offset / kPopupItemPitch + 1);
    if (current < 1 || current > geometry.itemCount) return 0;
    return current;
}

// A caption of 10 characters and a detail of 5 get 24 dots, so left has 34 characters and the row
// 39; x is then (400 - 351) / 2 = 24. Texts that already reach 39 together get no dots.
PopupItemText layoutPopupItem(std::string_view caption, std::string_view detail) {
    PopupItemText out{std::string(caption), std::string(detail), 0};
    while (out.left.size() + out.right.size() < kPopupPaddedLength) out.left += '.';
    // Longer rows do not fit the 400-pixel strip (the centring would underflow): the row is
    // cut to 44 characters, the detail first.
    if (out.left.size() > kPopupMaxTextLength) out.left.resize(kPopupMaxTextLength);
    if (out.left.size() + out.right.size() > kPopupMaxTextLength) {
        out.right.resize(kPopupMaxTextLength - out.left.size());
    }
    const std::size_t total = out.left.size() + out.right.size();
    out.x = static_cast<std::uint16_t>((kPopupWidth - 9 * total) / 2);
    return out;
}

// Moves the level one step and turns round at the limits. Stepping from 63 gives 64, which
// reverses the direction and is clamped back, so a limit is returned twice before the level moves
// away: 62, 63, 63, 62.
std::uint8_t nextHighlightLevel(HighlightState& state) {
    if (state.direction != -1 && state.direction != 1) state.direction = 1;
    state.level = static_cast<std::int16_t>(state.level + state.direction);
    if (state.level < kHighlightLow || state.level > kHighlightHigh) {
        state.direction = static_cast<std::int16_t>(-state.direction);
    }
    state.level = std::clamp<std::int16_t>(state.level, kHighlightLow, kHighlightHigh);
    return static_cast<std::uint8_t>(state.level);
}

void layoutMenuBar(MenuState& state) {
    std::uint32_t x = kBarStartX;
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        MenuEntry& entry = state.menuEntries[static_cast<std::size_t>(i)];
        if (entry.title.empty()) continue;
        const std::uint16_t w = menuButtonWidth(entry.title.size());
        entry.x = static_cast<std::uint16_t>(x);
        entry.y = kBarY;
        // The bar does not wrap: a button past the screen's right edge is left off it (no
        // images, so it is neither drawn nor hit).
        if (x + w <= 640) {
            entry.normalImage = makeBitmap(w, kBarButtonHeight);
            entry.pressedImage = makeBitmap(w, kBarButtonHeight);
            buildButtonImage(entry.x, kBarY, w, kBarButtonHeight, kBarButtonBevel, entry.normalImage, entry.title,
                             nullptr, false);
            buildButtonImage(entry.x, kBarY, w, kBarButtonHeight, kBarButtonBevel, entry.pressedImage, entry.title,
                             nullptr, true);
        } else {
            entry.normalImage = Bitmap{};
            entry.pressedImage = Bitmap{};
        }
        // x advances past a button that does not fit as well, so the ones after it stay off the
        // bar too. A 5-character title at x = 6 takes 60 pixels and puts the next button at 70.
        x += w + kBarButtonGap;
    }
}

LoadResult loadMenuDefinitions(std::string_view fileName) {
    std::vector<std::uint8_t> packed(kMenuWorkBufferBytes, 0);
    std::vector<std::uint8_t> unpacked(kMenuWorkBufferBytes, 0);
    clearMenuEntries(menuState);
    VirtualFile file;
    openVirtualFile(file, fileName);
    std::array<std::uint8_t, kMenuHeaderBytes> header{};
    readVirtualFile(file, header);
    readVirtualFile(file, std::span<std::uint8_t>(packed.data(), 2));
    const std::uint16_t packedLength = readLe16(packed, 0);
    // The payload must fit its work buffer; a larger one cannot be what the header says.
    if (packedLength + std::size_t{4} > kMenuWorkBufferBytes) {
        closeVirtualFile(file);
        // The report names the file (closing it cleared the name).
        exitState.currentFileName = file.name;
        haltProgram(kExitBadFormat);
    }
    readVirtualFile(file, std::span<std::uint8_t>(packed.data() + 2, std::size_t{packedLength} + 2));
    closeVirtualFile(file);
    const SppHeader fields = parseSppHeader(header);
    menuState.issueNumber = fields.param1;
    const std::uint8_t recordCount = header[kParam2Offset];
    const std::uint16_t unpackedLength = std::min<std::uint16_t>(readLe16(packed, 2), kMenuWorkBufferBytes - 2);
    // Methods other than 0, 1 and 2 are outside the format: nothing is unpacked (no entries).
    if (fields.method <= kMethodLzhuf) {
        UnpackedBlock out{unpackedLength, std::span<std::uint8_t>(unpacked.data() + 2, unpackedLength)};
        unpackBlock(fields.method,
                    PackedBlock{packedLength, unpackedLength, std::span<const std::uint8_t>(packed.data() + 4, packedLength)},
                    out);
    }
    // The record count alone ends the parse (the unpacked length is not consulted): the
    // records are read from the whole buffer.
    parseMenuRecords(std::span<const std::uint8_t>(unpacked.data() + 2, unpacked.size() - 2), recordCount, menuState);
    layoutMenuBar(menuState);
    return LoadResult::Loaded;
}

void drawMenuBar() {
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        const MenuEntry& entry = menuState.menuEntries[static_cast<std::size_t>(i)];
        if (!entry.title.empty() && entry.normalImage.width > 0) putBitmap(entry.x, entry.y, entry.normalImage);
    }
    describeMenuBar(menuState);
}

namespace {

// The pop-up that is open: where it is and what it lists.
struct OpenPopup {
    PopupGeometry geometry;
    // Both lists are borrowed from the caller of runPopupMenu, which has to keep them alive while
    // the pop-up is open.
    const MenuItemList* captions = nullptr;
    const MenuItemList* details = nullptr;
    HighlightState highlight;
};

OpenPopup openPopup;

constexpr std::uint32_t kPopupRowBytes = kPopupWidth;
constexpr std::uint16_t kPopupStripBytes = kPopupWidth * kPopupTextRows;

Bitmap& transferAs(std::uint16_t w, std::uint16_t h) {
    transferBuffer.width = w;
    transferBuffer.height = h;
    return transferBuffer;
}

// The layout depends on the texts alone, so a redraw in other colours falls on exactly the same
// pixels. The detail starts 9 pixels per character after the start of left.
void drawItemText(Bitmap& strip, std::uint16_t k, std::uint8_t itemColour, std::uint8_t detailColour) {
    const std::string& caption = openPopup.captions->item(k);
    const std::string empty;
    const std::string& detail = k <= openPopup.details->count() ? openPopup.details->item(k) : empty;
    const PopupItemText t = layoutPopupItem(caption, detail);
    const Font* font = fontInSlot(0);
    if (font == nullptr) return;
    drawTextIntoBitmap(t.x, 0, strip, t.left, *font, itemColour);
    drawTextIntoBitmap(static_cast<std::uint16_t>(t.x + 9 * t.left.size()), 0, strip, t.right, *font, detailColour);
}

// Row 16 starts at 34 + 18 × 15 = 304 and ends at 320, exactly the height for 16 items. The pitch
// is 18 but the height grows by 16 per item, so a seventeenth would not fit.
std::uint16_t itemRow(std::uint16_t k) { return static_cast<std::uint16_t>(kPopupFirstItemRow + kPopupItemPitch * (k - 1)); }

// The screen rectangle of the pop-up to or from an XMS block, in strips of at most 161 rows.
void showFrom(const XmsBlock& block, const PopupGeometry& g) {
    waitVerticalRetrace();
    // A strip of 161 rows is 64400 bytes, which the 16-bit byte count can hold. The tallest
    // pop-up, 320 rows or 128000 bytes, goes as 161 and 159 rows.
    for (std::uint16_t s = 0; s < g.height; s = static_cast<std::uint16_t>(s + kPopupStripRows)) {
        const auto r = std::min<std::uint16_t>(kPopupStripRows, static_cast<std::uint16_t>(g.height - s));
        xmsFetch(block, kPopupRowBytes * s, static_cast<std::uint16_t>(kPopupWidth * r));
        putBitmapFast(g.x, static_cast<std::uint16_t>(g.y + s), transferAs(kPopupWidth, r));
    }
}

// The open pop-up as text: its items where their rows are; a click below the last item
// (inside the article window) chooses none.
void describeShownPopup(std::string_view heading, const PopupGeometry& g) {
    std::vector<ScreenRect> rows;
    for (std::uint16_t k = 1; k <= g.itemCount; ++k) rows.push_back({g.x, g.y + itemRow(k), kPopupWidth, kPopupItemPitch});
    const int below = g.y + itemRow(static_cast<std::uint16_t>(g.itemCount + 1));
    describePopup(heading, *openPopup.captions, *openPopup.details, rows, {g.x, below, kPopupWidth, 2});
}

}  // namespace

// Animates the highlighted text through one palette entry, so nothing is redrawn between frames.
// The wait for the retrace also sets the pace of the loop in runPopupMenu.
void pulseHighlight() {
    const std::uint8_t level = nextHighlightLevel(openPopup.highlight);
    waitVerticalRetrace();
    auto dac = platform::dac();
    dac[kHighlightColour * 3] = dac[kHighlightColour * 3 + 1] = dac[kHighlightColour * 3 + 2] = level;
}

void drawPopupItem(std::uint16_t k, bool highlighted) {
    Bitmap& strip = transferAs(kPopupWidth, kPopupTextRows);
    // The cleared strip is put transparently, so that only the glyphs are replaced and the texture
    // on the screen stays.
    std::fill_n(strip.pixels.begin(), kPopupStripBytes, std::uint8_t{0});
    if (highlighted) {
        drawItemText(strip, k, kHighlightColour, kHighlightColour);
    } else {
        drawItemText(strip, k, interfaceState.popupItemColour, interfaceState.popupDetailColour);
    }
    const PopupGeometry& g = openPopup.geometry;
    putBitmapTransparent(g.x, static_cast<std::uint16_t>(g.y + itemRow(k)), strip);
}

std::uint16_t runPopupMenu(std::string_view heading, const MenuItemList& captions, const MenuItemList& details) {
    openPopup = OpenPopup{popupGeometry(captions.count()), &captions, &details, HighlightState{}};
    const PopupGeometry& g = openPopup.geometry;
    const std::uint16_t n = g.itemCount;
    // Save the screen under the pop-up.
    waitVerticalRetrace();
    for (std::uint16_t s = 0; s < g.height; s = static_cast<std::uint16_t>(s + kPopupStripRows)) {
        const auto r = std::min<std::uint16_t>(kPopupStripRows, static_cast<std::uint16_t>(g.height - s));
        getBitmap(g.x, static_cast<std::uint16_t>(g.y + s), kPopupWidth, r, transferBuffer);
        xmsStore(underPopupBuffer, kPopupRowBytes * s, static_cast<std::uint16_t>(kPopupWidth * r));
    }
    // The textured background with its bevel, row by row.
    const int h = g.height;
    for (int j = 0; j < h; ++j) {
        Bitmap& row = transferAs(kPopupWidth, 1);
        for (int i = 0; i < kPopupWidth; ++i) {
            std::size_t shade = faceTexture;
            if (j <= 1) shade = lightTexture;
            if (j >= h - 3) shade = darkTexture;
            if (i <= 1 && j < h - i - 1) shade = lightTexture;
            if (i >= 397 && j < i) shade = darkTexture;
            row.pixels[static_cast<std::size_t>(i)] =
                textureSample(shade, g.x + static_cast<std::uint32_t>(i), g.y + static_cast<std::uint32_t>(j));
        }
        xmsStore(popupBuffer, kPopupRowBytes * static_cast<std::uint32_t>(j), kPopupWidth);
    }
    // The heading.
    xmsFetch(popupBuffer, kPopupRowBytes * kPopupHeadingRow, kPopupStripBytes);
    if (const Font* headingFont = fontInSlot(2)) {
        const std::string_view shown = heading.substr(0, kMaxMenuHeading);
        drawTextIntoBitmap(static_cast<std::uint16_t>((kPopupWidth - 9 * shown.size()) / 2), 0,
                           transferAs(kPopupWidth, kPopupTextRows), shown, *headingFont, interfaceState.popupHeadingColour);
    }
    xmsStore(popupBuffer, kPopupRowBytes * kPopupHeadingRow, kPopupStripBytes);
    // The items.
    for (std::uint16_t k = 1; k <= n; ++k) {
        xmsFetch(popupBuffer, kPopupRowBytes * itemRow(k), kPopupStripBytes);
        drawItemText(transferAs(kPopupWidth, kPopupTextRows), k, interfaceState.popupItemColour, interfaceState.popupDetailColour);
        xmsStore(popupBuffer, kPopupRowBytes * itemRow(k), kPopupStripBytes);
    }
    showFrom(popupBuffer, g);
    describeShownPopup(heading, g);
    // Interaction: the row of the pointer selects; a left click after a release closes.
    bool released = false;
    std::uint16_t previous = 0;
    std::uint16_t current = 0;
    std::uint16_t buttons = mouseButtons();
    std::uint16_t pointerY = mouseY();
    for (;;) {
        pulseHighlight();
        current = popupItemAt(g, pointerY);
        if (current != previous) {
            if (previous != 0) drawPopupItem(previous, false);
            if (current != 0) drawPopupItem(current, true);
            previous = current;
            describePopupHighlight(current);
        }
        buttons = mouseButtons();
        pointerY = mouseY();
        if (buttons == 0) released = true;
        if (buttons == 1 && released) break;
    }
    showFrom(underPopupBuffer, g);
    describeModalClosed();
    return current;
}

void openMenuEntry(int i) {
    MenuEntry& entry = menuState.menuEntries[static_cast<std::size_t>(i)];
    waitVerticalRetrace();
    putBitmap(entry.x, entry.y, entry.pressedImage);
    describePressedSection(i);
    if (entry.captions && entry.details && entry.fileNames) {
        const std::uint16_t choice = runPopupMenu(entry.heading, *entry.captions, *entry.details);
        if (choice > 0 && choice <= entry.fileNames->count() && !entry.fileNames->item(choice).empty()) {
            const std::string fileName = entry.fileNames->item(choice);
            const LoadResult result = loadArticle(fileName);
            std::string_view title = entry.captions->item(choice);
            if (result != LoadResult::Loaded) {
                showMessageBox("$\x02" + loadFailureLine(result) + "\r" + fileName, "OK#");
                loadArticle("INTRO.SPP");
                title = " ";
            }
            showItemArticle(title);
        }
    }
    waitVerticalRetrace();
    putBitmap(entry.x, entry.y, entry.normalImage);
    describePressedSection(0);
}

std::string loadFailureLine(LoadResult result) {
    if (result == LoadResult::NotRecognised) return cp852("Nieznany format pliku:");
    if (result == LoadResult::NotEnoughMemory) return cp852("Brak pamięci dla:     ");
    return cp852("Błąd przy ładowaniu:  ");
}

void showItemArticle(std::string_view caption) {
    showArticleColours();
    articleState.topLine = 1;
    renderArticlePage(1);
    drawPageIndicator(1, static_cast<std::uint16_t>(articleState.lineCount));
    drawTitleBar(caption);
}

}  // namespace kalmir
