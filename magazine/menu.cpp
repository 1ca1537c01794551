#include "magazine/menu.h"

#include <algorithm>

namespace kalmir {

MenuState menuState;

namespace {

// A cursor over the record stream; a read past its end stops the parse.
struct RecordReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool failed = false;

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
        at += length;
        return out;
    }
};

}  // namespace

void clearMenuEntries(MenuState& state) {
    for (MenuEntry& entry : state.menuEntries) entry = MenuEntry{};
}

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
    return static_cast<std::uint16_t>((9 * length + 16) & ~std::size_t{1});
}

int menuEntryAt(const MenuState& state, int px, int py) {
    for (int i = 1; i <= kMenuEntryCount; ++i) {
        const MenuEntry& entry = state.menuEntries[static_cast<std::size_t>(i)];
        if (entry.title.empty()) continue;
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
    const auto current = static_cast<std::uint16_t>(offset / kPopupItemPitch + 1);
    if (current < 1 || current > geometry.itemCount) return 0;
    return current;
}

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

std::uint8_t nextHighlightLevel(HighlightState& state) {
    if (state.direction != -1 && state.direction != 1) state.direction = 1;
    state.level = static_cast<std::int16_t>(state.level + state.direction);
    if (state.level < kHighlightLow || state.level > kHighlightHigh) {
        state.direction = static_cast<std::int16_t>(-state.direction);
    }
    state.level = std::clamp<std::int16_t>(state.level, kHighlightLow, kHighlightHigh);
    return static_cast<std::uint8_t>(state.level);
}

}  // namespace kalmir
