#include "magazine/article_window.h"

#include <algorithm>

#include "runtime/text.h"

namespace kalmir {

std::string pageIndicatorText(std::uint16_t topLine, std::uint16_t lineCount) {
    const auto page = static_cast<std::uint16_t>(static_cast<std::uint16_t>(topLine - 1) / kPageLinesU + 1);
    const auto pages = static_cast<std::uint16_t>(lineCount / kPageLinesU);
    return zeroPadded(page, 4) + "/" + zeroPadded(pages, 4);
}

std::uint16_t titleFitLength(std::size_t length) {
    // 69 characters (621 pixels) are the most that fit the 628-pixel bar.
    return static_cast<std::uint16_t>(std::min<std::size_t>(length, (kTitleBarWidth + 1) / 9));
}

std::uint16_t titleX(std::size_t length) {
    return static_cast<std::uint16_t>((kTitleBarWidth - 9 * titleFitLength(length)) / 2);
}

}  // namespace kalmir
