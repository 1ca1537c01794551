#pragma once
// What the reader shows, as text: the screens fill one plain record when what they show
// changes (not every frame), and each change raises its version. A backend that has a way to
// tell assistive technology (the web page's text layer) forwards it when the version moved;
// the others never read it. Texts here are UTF-8, with the code page 852 converted and the
// drawing codes dropped; rectangles are where a pointer hits a control (strictly inside).
#include <cstdint>
#include <string>
#include <vector>

namespace kalmir {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

// A control the pointer can click: its text and where it is; `checked` for a marked choice.
struct DescribedControl {
    std::string label;
    ScreenRect rect;
    bool checked = false;
    bool operator==(const DescribedControl&) const = default;
};

// The modal screen over the main screen, at most one at a time.
enum class DescribedModal : std::uint8_t { None, Popup, MessageBox, DeviceMenu, MusicList };

struct DescribedPopup {
    std::string heading;
    std::vector<DescribedControl> items;  // caption and detail, "label" the two joined
    std::vector<std::string> details;
    std::uint16_t highlighted = 0;        // 1-based, 0: none
    ScreenRect nothing;                   // a click here closes it with no item
    bool operator==(const DescribedPopup&) const = default;
};

struct DescribedMessageBox {
    std::vector<std::string> lines;
    std::vector<DescribedControl> buttons;
    ScreenRect nothing;                   // a click here (off the buttons) closes it as well
    bool operator==(const DescribedMessageBox&) const = default;
};

struct DescribedDeviceMenu {
    std::string heading;                  // "Karta muzyczna:"
    std::vector<DescribedControl> devices;  // the mark cells, the chosen one checked
    std::string typesHeading;
    std::vector<DescribedControl> types;
    std::vector<DescribedControl> buttons;  // "OK", "Ooops"
    bool operator==(const DescribedDeviceMenu&) const = default;
};

struct DescribedMusicList {
    std::vector<DescribedControl> items;  // every item; rows out of view have an empty rect
    std::uint16_t selected = 0;           // 1-based item under the highlight
    std::uint16_t top = 0;                // items above the first shown row
    ScreenRect up, down;                  // resting the pointer here scrolls by one a frame
    bool canScrollUp = false, canScrollDown = false;
    ScreenRect nothing;                   // a click here closes it with no choice
    bool operator==(const DescribedMusicList&) const = default;
};

struct ScreenDescription {
    std::uint32_t version = 0;  // raised by every change below
    std::vector<DescribedControl> buttons;   // the main screen's buttons
    std::vector<DescribedControl> sections;  // the menu bar's sections in use
    std::vector<bool> sectionHasItems;
    int pressedSection = 0;                  // index into sections + 1 while its pop-up is open
    std::string title;                       // the title bar
    std::vector<std::string> pageLines;      // the article window's 17 lines
    std::uint16_t page = 0, pages = 0;
    std::string pageCounter;                 // "0001/0003"
    DescribedControl nowPlaying;
    DescribedModal modal = DescribedModal::None;
    DescribedPopup popup;
    DescribedMessageBox messageBox;
    DescribedDeviceMenu deviceMenu;
    DescribedMusicList musicList;
};

extern ScreenDescription screenDescription;

// Back to nothing shown (version 0).
void resetScreenDescription();

}  // namespace kalmir
