#include "magazine/clock.h"

#include "runtime/text.h"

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
    if (text.size() <= kClockTextWidth - 1) text.insert(0, kClockTextWidth - text.size(), ' ');
    return text;
}

}  // namespace kalmir
