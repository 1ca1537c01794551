#pragma once
// The date and clock line at the right end of the bottom bar.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kalmir {

inline constexpr std::uint16_t kClockX = 363;
inline constexpr std::uint16_t kClockWidth = 270;
inline constexpr std::size_t kClockTextWidth = 29;

// Months 1..12 in capitals without diacritics, as the LCD font shows them.
inline constexpr std::array<std::string_view, 12> kMonthNames = {
    "STYCZEN", "LUTY",     "MARZEC",   "KWIECIEN",    "MAJ",      "CZERWIEC",
    "LIPIEC",  "SIERPIEN", "WRZESIEN", "PAZDZIERNIK", "LISTOPAD", "GRUDZIEN"};

// The clock text for `now`, blanks put in front so that short texts end at the same column.
std::string clockText(const platform::LocalTime& now);

// Draws the clock panel from the system clock.
void drawClock();

}  // namespace kalmir
