/*
 * Gives the image codecs their common ground: building headers, writing 16-bit little-endian
 * numbers, and reading a file front to back through a bounds-checked cursor. A decoder starts with
 * checkedCursor, which validates the header, then draws the rest through the same cursor.
 */
#include "tools/kinds/spp_codec.h"

#include <stdexcept>

#include "storage/spp_header.h"

namespace kalmir::tools::spp {

void fail(const std::string& what) { throw std::runtime_error(what); }

void checkMethodChoice(MethodChoice method) {
    if (method && *method > kLastImageMethod)
        fail("packing method " + std::to_string(*method) + " is not one of 0 (stored), 1 (LZ), 2 (LZHUF)");
}

std::vector<std::uint8_t> headerBytes(std::string_view tag, std::uint8_t method, std::uint16_t param1,
                                      std::uint16_t param2, std::size_t length) {
    // Builds the full header and cuts it, so `length` must not exceed the full size.
    const auto full = encodeSppHeader(makeSppHeader(tag, method, 0, param1, param2));
    return {full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length)};
}

void appendLe16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::span<const std::uint8_t> Cursor::take(std::size_t n) {
    // Compared as a subtraction because `at + n` could wrap; `at` stays within the file, so the
    // difference cannot.
    if (bytes.size() - at < n) fail(std::string(what) + " file is cut short");
    auto s = bytes.subspan(at, n);
    at += n;
    return s;
}

std::uint16_t Cursor::word() { return readLe16(take(2), 0); }

Cursor checkedCursor(std::span<const std::uint8_t> file, const char* what, std::string_view tag, std::size_t length) {
    Cursor c{file, 0, what};
    c.header = c.take(length);
    if (!headerMatches(c.header, tag)) {
        // Tags are padded with spaces, which the message leaves out.
        std::string t(tag);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        fail(std::string("not a \"") + t + "\" SPP file (magic or type tag differ)");
    }
    if (c.header[kMethodOffset] > kLastImageMethod)
        fail("unknown packing method " + std::to_string(c.header[kMethodOffset]));
    return c;
}

}  // namespace kalmir::tools::spp
