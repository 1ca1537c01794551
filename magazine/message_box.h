#pragma once
// The modal message box: a raised panel in the middle of the screen with up to ten lines of
// text (inline "$" colour and "^" font codes) and a row of buttons; closed by a left click.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalmir {

inline constexpr std::size_t kMessageMaxLines = 10;
inline constexpr std::size_t kMessageMaxLineBytes = 80;
inline constexpr std::uint32_t kMessageMaxPanelBytes = 64000;
inline constexpr std::uint16_t kMessageButtonHeight = 23;
inline constexpr std::uint16_t kMessageLeftButton = 1;  // bit 0 of the button state
inline constexpr char kColourCode = '$';
inline constexpr char kFontCode = '^';
inline constexpr char kButtonEnd = '#';

// Caption n (1-based) of a buttons string such as "OK#".
std::string buttonCaption(std::string_view buttons, std::uint8_t n);

// The number of "#" in a buttons string.
std::uint8_t countButtons(std::string_view buttons);

// Characters of `line` that take room: "$" and "^" and the byte after each take none.
std::size_t visibleLength(std::string_view line);

// The characters of `line` that take room, in order (the codes and their bytes dropped).
std::string visibleText(std::string_view line);

struct MessageBoxLayout {
    std::vector<std::string> lines;
    int width = 0;    // W, even
    int height = 0;   // H
    int x = 0;        // bx
    int y = 0;        // by
    int textX = 0;    // tx, inside the panel
    int buttonCount = 0;
    int buttonWidth = 0;
    int firstButtonX = 0;  // screen position of button 1
    int buttonY = 0;
};

MessageBoxLayout layoutMessageBox(std::string_view text, std::string_view buttons);

// Shows the box, waits for a left click, restores the screen. A box opened with the left
// button down waits for its release first.
void showMessageBox(std::string_view text, std::string_view buttons);

}  // namespace kalmir
