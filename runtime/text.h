#pragma once
// Fixed-width decimal text and the archive's name folding. Texts are code page 852 bytes
// of at most 255 characters, as every string of the reader.
#include <cstdint>
#include <string>
#include <string_view>

namespace kalmir {

inline constexpr std::size_t kMaxStringLength = 255;

// The decimal text of `number`, "-" in front when negative, with '0' put in front until it is
// at least `width` characters long (the fill goes in front of the minus sign too).
std::string zeroPadded(std::int32_t number, std::uint8_t width);

// The same with blanks as the fill.
std::string blankPadded(std::int32_t number, std::uint8_t width);

// A copy with a..z turned into A..Z; every other byte, Polish letters included, unchanged.
std::string upperName(std::string_view name);

}  // namespace kalmir
