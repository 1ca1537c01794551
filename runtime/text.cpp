/*
 * Turns numbers into fixed-width text through one shared padding helper, and upper-cases names
 * byte by byte without the locale.
 */
#include "runtime/text.h"

namespace kalmir {
namespace {

std::string padded(std::int32_t number, std::uint8_t width, char fill) {
    std::string digits = std::to_string(number);
    // Without this test the unsigned subtraction would wrap for longer text; -5 at width 4 becomes
    // "00-5".
    if (digits.size() < width) digits.insert(0, width - digits.size(), fill);
    return digits;
}

}  // namespace

std::string zeroPadded(std::int32_t number, std::uint8_t width) { return padded(number, width, '0'); }

std::string blankPadded(std::int32_t number, std::uint8_t width) { return padded(number, width, ' '); }

std::string upperName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace kalmir
