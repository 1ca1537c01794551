#include "magazine/described_screens.h"

#include <string>

#include "magazine/menu.h"
#include "magazine/screen_description.h"
#include "magazine/ui.h"
#include "magazine/chooser.h"
#include "magazine/device_menu.h"
#include "runtime/codepage.h"

namespace kalmir {
namespace {

// The music types have marks but no text on the screen; the text layer names them.
constexpr const char* kMusicTypeNames[] = {"moduły (.MOD)", "CMF i MIDI (.CMF, .MID)"};

ScreenRect markCell(std::uint16_t y) { return {kMarkX, y, kMarkWidth, kMarkHeight}; }

}  // namespace

void describeDeviceMenuMarks(std::uint8_t device, std::uint8_t musicType) {
    DescribedDeviceMenu menu;
    menu.heading = "Karta muzyczna:";
    for (std::uint8_t i = 1; i <= kDeviceMenuDevices; ++i) {
        menu.devices.push_back({std::string(kDeviceNames[i]), markCell(deviceMarkY(i)), i == device});
    }
    menu.typesHeading = "Rodzaj muzyki:";
    for (std::uint8_t t = 1; t <= 2; ++t) menu.types.push_back({kMusicTypeNames[t - 1], markCell(musicTypeMarkY(t)), t == musicType});
    menu.buttons.push_back({"OK", {kDeviceMenuOkX, kDeviceMenuOkY, kDeviceMenuButtonWidth, kDeviceMenuButtonHeight}, false});
    menu.buttons.push_back({"Ooops", {kDeviceMenuCancelX, kDeviceMenuCancelY, kDeviceMenuButtonWidth, kDeviceMenuButtonHeight}, false});
    describeDeviceMenu(std::move(menu));
}

void describeListDialog(const ListDialogState& d) {
    if (d.list == nullptr) return;
    // The list does not change while the dialog is open: the same view and highlight are no change.
    const DescribedMusicList& shown = screenDescription.musicList;
    if (screenDescription.modal == DescribedModal::MusicList && shown.items.size() == d.list->count() &&
        shown.top == d.top && shown.selected == d.highlightedRow + d.top) {
        return;
    }
    const int fh = interfaceState.listFont.rowCount;
    DescribedMusicList list;
    for (std::uint16_t n = 1; n <= d.list->count(); ++n) {
        ScreenRect row;
        // Rows in view: where the hover picks the row (x < mx < x + W − 20, from y + 6).
        if (n > d.top && n <= d.top + d.visibleRows) {
            row = {d.x, d.y + 6 + fh * (n - d.top - 1), d.width - 20, fh};
        }
        list.items.push_back({cp852ToUtf8(d.list->item(n)), row, false});
    }
    list.selected = static_cast<std::uint16_t>(d.highlightedRow + d.top);
    list.top = d.top;
    list.down = {d.x + d.width - 12, d.y + d.height - fh - 2, 8, 8};
    list.up = {d.x + d.width - 12, d.y + 4, 8, 8};
    list.canScrollDown = d.list->count() > d.top + d.visibleRows;
    list.canScrollUp = d.top > 0;
    // Outside the window, in the article window's bottom left: nothing there answers a click.
    list.nothing = {12, 436, 8, 8};
    describeMusicList(std::move(list));
}

}  // namespace kalmir
