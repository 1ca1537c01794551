/*
 * Composes the date and time as one line of text and paints it in a sunken panel at the bottom
 * right of the screen. drawClock builds the panel in the shared transfer buffer, overwriting what
 * was there, and its height follows the LCD font.
 */
#include "magazine/clock.h"

#include <algorithm>

#include "graphics/display.h"
#include "graphics/text.h"
#include "magazine/ui.h"
#include "runtime/text.h"
#include "storage/xms.h"

namespace kalmir {

std::string clockText(const platform::LocalTime& now) {
    // A month outside 1..12 cannot come from the clock; it shows no name rather than reading
    // outside the table.
    const std::string_view month =
        now.month >= 1 && now.month <= 12 ? kMonthNames[static_cast<std::size_t>(now.month - 1)] : "";
    std::string text = blankPadded(now.day, 2);
    text += ' ';
    text += month;
    text += ' ';
    text += blankPadded(now.year, 1);
    text += ' ';
    text += blankPadded(now.hour, 2);
    text += ':' + zeroPadded(now.minute, 2) + ':' + zeroPadded(now.second, 2);
    // Tested first because the subtraction is unsigned. The longest month with a two-digit day and
    // a four-digit year makes 28 characters, so one blank goes in front.
    if (text.size() <= kClockTextWidth - 1) text.insert(0, kClockTextWidth - text.size(), ' ');
    return text;
}

void drawClock() {
    const std::uint16_t h = interfaceState.lcdFont.rowCount;
    const auto y = static_cast<std::uint16_t>(472 - h);
    Bitmap& panel = transferBuffer;
    panel.width = kClockWidth;
    panel.height = static_cast<std::uint16_t>(h + 6);
    std::fill_n(panel.pixels.begin(), std::size_t{panel.width} * panel.height, std::uint8_t{0});
    drawSunkenEdge(panel, kClockX, y);
    drawTextIntoBitmap(3, 3, panel, clockText(platform::localTime()), interfaceState.lcdFont, interfaceState.lcdColour);
    putBitmap(kClockX, y, panel);
}

}  // namespace kalmir
