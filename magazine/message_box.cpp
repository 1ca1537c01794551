#include "magazine/message_box.h"

#include <algorithm>
#include <array>

#include "graphics/buttons.h"
#include "graphics/display.h"
#include "graphics/mouse.h"
#include "graphics/palette.h"
#include "graphics/text.h"
#include "magazine/screen_description.h"
#include "magazine/ui.h"

namespace kalmir {

// Button n is the text between the ends n - 1 and n: "OK#" gives "OK" for 1 and an empty string
// for 2. Characters after the last end mark belong to no button.
std::string buttonCaption(std::string_view buttons, std::uint8_t n) {
    std::size_t start = 0;
    for (std::uint8_t i = 1; i < n; ++i) {
        const std::size_t end = buttons.find(kButtonEnd, start);
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
    const std::size_t end = buttons.find(kButtonEnd, start);
    if (end == std::string_view::npos) return {};
    return std::string(buttons.substr(start, end - start));
}

std::uint8_t countButtons(std::string_view buttons) {
    return static_cast<std::uint8_t>(std::count(buttons.begin(), buttons.end(), kButtonEnd));
}

std::string visibleText(std::string_view line) {
    std::string shown;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == kColourCode || line[i] == kFontCode) {
            ++i;
        } else {
            shown += line[i];
        }
    }
    return shown;
}

std::size_t visibleLength(std::string_view line) { return visibleText(line).size(); }

// Two lines, the longer showing 22 characters, with the buttons "OK#" give height 77, width 9 × 24
// = 216, x = 212 and y = 201. Empty text still makes one line and a height of 61.
MessageBoxLayout layoutMessageBox(std::string_view text, std::string_view buttons) {
    MessageBoxLayout b;
    std::size_t start = 0;
    while (b.lines.size() < kMessageMaxLines) {
        const std::size_t end = text.find('\r', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        b.lines.emplace_back(line.substr(0, kMessageMaxLineBytes));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    b.height = 16 * static_cast<int>(b.lines.size()) + 45;
    int m = 0;
    for (const std::string& line : b.lines) m = std::max(m, static_cast<int>(visibleLength(line)));
    int tx = (640 - 9 * m) / 2;
    b.width = 9 * (m + 2);
    b.buttonCount = countButtons(buttons);
    // A buttons string without "#" has no buttons (the width rule would divide by zero).
    if (b.buttonCount > 0) {
        const int rule = 9 * (static_cast<int>(buttons.size()) / b.buttonCount) + 20;
        if (rule > b.width) b.width = rule;
    }
    // Lines too long for the screen would put the box outside it: it is kept on the screen
    // and the text is cut at the panel's edge.
    b.width = std::min(b.width, 640);
    b.x = (640 - b.width) / 2;
    b.y = (480 - b.height) / 2;
    // Relative to the panel: 221 - 212 = 9 in the example above. It turns negative for lines wider
    // than the screen, such as -40 for 80 characters, and the drawing loop then skips the glyphs
    // left of the panel.
    b.textX = tx - b.x;
    if (static_cast<std::uint32_t>(b.width * b.height) > kMessageMaxPanelBytes) {
        b.width = static_cast<int>(kMessageMaxPanelBytes) / b.height;
    }
    b.width &= ~1;
    std::size_t longest = 0;
    for (int n = 1; n <= b.buttonCount; ++n) {
        longest = std::max(longest, buttonCaption(buttons, static_cast<std::uint8_t>(n)).size());
    }
    // All buttons share the width of the longest caption: 2 characters give 27 + 10 = 37, made
    // even as 36. A single one then starts at (640 - 42) / 2 = 299.
    b.buttonWidth = (9 * (static_cast<int>(longest) + 1) + 10) & ~1;
    b.firstButtonX = (640 - b.buttonCount * (b.buttonWidth + 6)) / 2;
    b.buttonY = b.y + b.height - kMessageButtonHeight - 5;
    return b;
}

namespace {

// The shown box as text: its lines, its buttons where they are, and a place off the buttons
// (the panel's bottom left corner) where a click closes it as well.
void describeShownBox(const MessageBoxLayout& box, std::string_view buttons) {
    std::vector<DescribedControl> row;
    for (int n = 0; n < box.buttonCount; ++n) {
        row.push_back({buttonCaption(buttons, static_cast<std::uint8_t>(n + 1)),
                       {box.firstButtonX + n * (box.buttonWidth + 6), box.buttonY, box.buttonWidth, kMessageButtonHeight}, false});
    }
    describeMessageBox(box.lines, row, {box.x, box.y + box.height - 4, 4, 4});
}

}  // namespace

void showMessageBox(std::string_view text, std::string_view buttons) {
    const MessageBoxLayout box = layoutMessageBox(text, buttons);
    const auto w = static_cast<std::uint16_t>(box.buttonWidth);
    struct BoxButton {
        int x = 0;
        std::array<Bitmap, 2> images;
    };
    std::vector<BoxButton> row(static_cast<std::size_t>(box.buttonCount));
    for (int n = 0; n < box.buttonCount; ++n) {
        BoxButton& b = row[static_cast<std::size_t>(n)];
        b.x = box.firstButtonX + n * (box.buttonWidth + 6);
        const std::string caption = buttonCaption(buttons, static_cast<std::uint8_t>(n + 1));
        for (int s = 0; s < 2; ++s) {
            b.images[static_cast<std::size_t>(s)] = makeBitmap(w, kMessageButtonHeight);
            buildButtonImage(static_cast<std::uint16_t>(b.x), static_cast<std::uint16_t>(box.buttonY), w,
                             kMessageButtonHeight, 2, b.images[static_cast<std::size_t>(s)], caption, nullptr, s == 1);
        }
    }
    const auto bx = static_cast<std::uint16_t>(box.x);
    const auto by = static_cast<std::uint16_t>(box.y);
    const auto bw = static_cast<std::uint16_t>(box.width);
    const auto bh = static_cast<std::uint16_t>(box.height);
    Bitmap saved;
    getBitmap(bx, by, bw, bh, saved);
    Bitmap panel = makeBitmap(bw, bh);
    buildButtonImage(bx, by, bw, bh, 2, panel, "", nullptr, false);
    for (const BoxButton& b : row) {
        // A button left of the panel (a row wider than the box) is not drawn into it.
        if (b.x >= box.x) copyBitmapInto(b.images[0], panel, static_cast<std::uint16_t>(b.x - box.x), static_cast<std::uint16_t>(box.buttonY - box.y));
    }
    const Font* font = &interfaceState.mainFont;
    std::uint8_t colour = interfaceState.dialogColour;
    for (std::size_t l = 0; l < box.lines.size(); ++l) {
        const std::string& line = box.lines[l];
        int q = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == kColourCode || c == kFontCode) {
                if (i + 1 >= line.size()) break;
                const auto v = static_cast<std::uint8_t>(line[++i]);
                if (c == kColourCode) {
                    colour = v;
                } else {
                    font = fontInSlot(v);
                }
                continue;
            }
            ++q;
            const int x = box.textX + 9 * (q - 1);
            // Text reaching past the panel is cut at its edges (the drawer clips at the right).
            if (font == nullptr || x < 0) continue;
            drawTextIntoBitmap(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(16 * l + 10), panel,
                               std::string_view(&line[i], 1), *font, colour);
        }
    }
    waitVerticalRetrace();
    putBitmap(bx, by, panel);
    describeShownBox(box, buttons);
    // A box whose first look finds the left button down (a click opened it) takes no press
    // before that button has been let go. (The original closed at once on the press that
    // opened it.)
    bool released = false;
    for (;;) {
        const std::uint16_t state = mouseButtons();
        const int mx = mouseX();
        const int my = mouseY();
        if ((state & kMessageLeftButton) == 0) released = true;
        if (state != 1 || !released) continue;
        for (const BoxButton& b : row) {
            if (b.x < mx && mx < b.x + box.buttonWidth && box.buttonY < my && my < box.buttonY + kMessageButtonHeight) {
                waitVerticalRetrace();
                putBitmap(static_cast<std::uint16_t>(b.x), static_cast<std::uint16_t>(box.buttonY), b.images[1]);
                while (mouseButtons() != 0) {
                }
                waitVerticalRetrace();
                putBitmap(static_cast<std::uint16_t>(b.x), static_cast<std::uint16_t>(box.buttonY), b.images[0]);
                break;
            }
        }
        break;
    }
    waitVerticalRetrace();
    putBitmap(bx, by, saved);
    describeModalClosed();
}

}  // namespace kalmir
