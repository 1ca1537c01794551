#include "magazine/device_menu.h"

#include <algorithm>
#include <string>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "magazine/described_screens.h"
#include "magazine/screen_description.h"
#include "magazine/ui.h"
#include "music/background_music.h"
#include "storage/xms.h"

namespace kalmir {

namespace {

constexpr char kMarkCharacter[] = "\x07";
constexpr std::uint16_t kPanelBevel = 2;
constexpr std::uint16_t kButtonBevel = 4;
constexpr std::uint8_t kMusicTypes = 2;

bool strictlyInside(int mx, int my, int x, int y, int w, int h) { return x < mx && mx < x + w && y < my && my < y + h; }

// One selection group of the menu: its marks lie in one column, entry i at markY(i).
struct MarkGroup {
    std::uint8_t entries = 0;
    std::uint16_t (*markY)(std::uint8_t) = nullptr;
    std::uint8_t selected = 0;
    bool marked = false;   // a mark is on the screen (a selection outside the group has none)
    Bitmap saveArea;

    void drawMark() {
        getBitmap(kMarkX, markY(selected), kMarkWidth, kMarkHeight, saveArea);
        drawText(kMarkX, markY(selected), kMarkCharacter, interfaceState.mainFont, interfaceState.dialogColour);
        marked = true;
    }
    void select(std::uint8_t j) {
        if (marked) putBitmap(kMarkX, markY(selected), saveArea);
        selected = j;
        drawMark();
    }
    // Starts from a stored value; a value without a mark position shows no mark (the
    // original drew it wherever the value pointed, off the panel or off the screen).
    void start(std::uint8_t value) {
        selected = value;
        if (value >= 1 && value <= entries) drawMark();
    }
    void click(int mx, int my) {
        for (std::uint8_t j = 1; j <= entries; ++j) {
            if (j != selected && strictlyInside(mx, my, kMarkX, markY(j), kMarkWidth, kMarkHeight)) {
                select(j);
                return;
            }
        }
    }
};

struct MenuButton {
    std::uint16_t x, y;
    Bitmap released, pressed;
};

}  // namespace

void soundDeviceMenu() {
    Bitmap saved;
    getBitmap(kDeviceMenuX, kDeviceMenuY, kDeviceMenuWidth, kDeviceMenuHeight, saved);
    Bitmap& panel = transferBuffer;
    buildButtonImage(kDeviceMenuX, kDeviceMenuY, kDeviceMenuWidth, kDeviceMenuHeight, kPanelBevel, panel, "", nullptr, false);

    MarkGroup devices{kDeviceMenuDevices, deviceMarkY, 0, false, {}};
    MarkGroup types{kMusicTypes, musicTypeMarkY, 0, false, {}};
    MenuButton buttons[2] = {{kDeviceMenuOkX, kDeviceMenuOkY, {}, {}}, {kDeviceMenuCancelX, kDeviceMenuCancelY, {}, {}}};
    const char* captions[2] = {"OK", "Ooops"};
    for (int i = 0; i < 2; ++i) {
        buildButtonImage(buttons[i].x, buttons[i].y, kDeviceMenuButtonWidth, kDeviceMenuButtonHeight, kButtonBevel,
                         buttons[i].released, captions[i], nullptr, false);
        buildButtonImage(buttons[i].x, buttons[i].y, kDeviceMenuButtonWidth, kDeviceMenuButtonHeight, kButtonBevel,
                         buttons[i].pressed, captions[i], nullptr, true);
    }

    drawTextIntoBitmap(10, 10, panel, "Karta muzyczna:", interfaceState.mainFont, interfaceState.dialogColour);
    for (std::uint8_t i = 1; i <= kDeviceMenuDevices; ++i) {
        const std::string line = std::string(" \x09 ") + std::string(kDeviceNames[i]);
        drawTextIntoBitmap(10, static_cast<std::uint16_t>(16 * i + 15), panel, line, interfaceState.mainFont, interfaceState.dialogColour);
    }
    for (const MenuButton& b : buttons) {
        copyBitmapInto(b.released, panel, static_cast<std::uint16_t>(b.x - kDeviceMenuX), static_cast<std::uint16_t>(b.y - kDeviceMenuY));
    }
    waitVerticalRetrace();
    putBitmap(kDeviceMenuX, kDeviceMenuY, panel);
    devices.start(soundSettings.deviceChoice);
    types.start(soundSettings.musicType);
    describeDeviceMenuMarks(devices.selected, types.selected);

    bool accepted = false;
    for (bool finished = false; !finished;) {
        // The buttons first, so the position read after the poll is where they were pressed.
        const std::uint16_t state = mouseButtons();
        const int mx = mouseX();
        const int my = mouseY();
        if (state != 1) continue;
        for (int i = 0; i < 2 && !finished; ++i) {
            const MenuButton& b = buttons[i];
            if (!strictlyInside(mx, my, b.x, b.y, kDeviceMenuButtonWidth, kDeviceMenuButtonHeight)) continue;
            waitVerticalRetrace();
            putBitmap(b.x, b.y, b.pressed);
            while (strictlyInside(mouseX(), mouseY(), b.x, b.y, kDeviceMenuButtonWidth, kDeviceMenuButtonHeight) &&
                   mouseButtons() != 0) {
            }
            // Sliding off the button before the release still counts as its press (intended).
            finished = true;
            accepted = i == 0;
            waitVerticalRetrace();
            putBitmap(b.x, b.y, b.released);
        }
        if (finished) break;
        devices.click(mx, my);
        types.click(mx, my);
        describeDeviceMenuMarks(devices.selected, types.selected);
    }

    waitVerticalRetrace();
    putBitmap(kDeviceMenuX, kDeviceMenuY, saved);
    describeModalClosed();
    if (accepted) {
        // Also without a change: the music stops and starts again from its beginning.
        stopMusic();
        soundSettings.deviceChoice = devices.selected;
        soundSettings.musicType = types.selected;
        showNowPlaying("brak");
        startMusic();
    }
}

void showNowPlaying(std::string_view text) {
    Bitmap& field = transferBuffer;
    std::fill_n(field.pixels.begin(), std::min<std::size_t>(field.pixels.size(), kTransferDataBytes), std::uint8_t{0});
    field.width = kNowPlayingWidth;
    field.height = static_cast<std::uint16_t>(interfaceState.lcdFont.rowCount + 6);
    const auto y = static_cast<std::uint16_t>(478 - field.height);
    drawSunkenEdge(field, kNowPlayingX, y);
    drawTextIntoBitmap(3, 3, field, text, interfaceState.lcdFont, interfaceState.lcdColour);
    putBitmap(kNowPlayingX, y, field);
    describeNowPlaying(text, {kNowPlayingX, y, 102, field.height});
}

}  // namespace kalmir
