#include "magazine/message_box.h"

#include <algorithm>

namespace kalmir {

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

std::size_t visibleLength(std::string_view line) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == kColourCode || line[i] == kFontCode) {
            ++i;
        } else {
            ++count;
        }
    }
    return count;
}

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
    b.textX = tx - b.x;
    if (static_cast<std::uint32_t>(b.width * b.height) > kMessageMaxPanelBytes) {
        b.width = static_cast<int>(kMessageMaxPanelBytes) / b.height;
    }
    b.width &= ~1;
    std::size_t longest = 0;
    for (int n = 1; n <= b.buttonCount; ++n) {
        longest = std::max(longest, buttonCaption(buttons, static_cast<std::uint8_t>(n)).size());
    }
    b.buttonWidth = (9 * (static_cast<int>(longest) + 1) + 10) & ~1;
    b.firstButtonX = (640 - b.buttonCount * (b.buttonWidth + 6)) / 2;
    b.buttonY = b.y + b.height - kMessageButtonHeight - 5;
    return b;
}

}  // namespace kalmir
