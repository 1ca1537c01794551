#pragma once
// The screens' side of the screen description (runtime/screen_description.h): each call puts
// what a screen now shows into the record and raises its version only when something changed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen_description.h"

namespace kalmir {

struct MenuItemList;
struct MenuState;

// The screens' calls; each raises the version only when something changed. Texts in code page 852.
void describeButtons(std::vector<DescribedControl> buttons);  // labels already UTF-8
void describeMenuBar(const MenuState& menu);
void describePressedSection(int entry);  // menu entry 1..10, 0: none
void describeTitle(std::string_view text);
void describePage(std::uint16_t topLine);  // the lines of the current article from topLine
void describePageCounter(std::uint16_t topLine, std::uint16_t lineCount);
void describeNowPlaying(std::string_view text, const ScreenRect& field);
void describePopup(std::string_view heading, const MenuItemList& captions, const MenuItemList& details,
                   const std::vector<ScreenRect>& itemRects, const ScreenRect& nothing);
void describePopupHighlight(std::uint16_t item);
void describeMessageBox(const std::vector<std::string>& lines, const std::vector<DescribedControl>& buttons,
                        const ScreenRect& nothing);
void describeDeviceMenu(DescribedDeviceMenu menu);  // labels already UTF-8
void describeMusicList(DescribedMusicList list);    // labels already UTF-8
// The modal screen has closed: the main screen is what is shown again.
void describeModalClosed();

// The UTF-8 text of code page 852 bytes, as the layer shows it.
std::string describedText(std::string_view cp852Text);

}  // namespace kalmir
