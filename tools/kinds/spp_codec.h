#pragma once
// What the SPP codecs of the kinds share: the header's fields, the choice of the smallest
// packing, and a reader whose every read is checked against the file's end. Every failure throws
// std::runtime_error with a one-line reason.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/spp_header.h"
#include "storage/unpack.h"

namespace kalmir::tools {

// A packing method asked for on the command line; nothing = the smallest that works.
using MethodChoice = std::optional<std::uint8_t>;

namespace spp {

inline constexpr std::uint8_t kLastImageMethod = kMethodLzhuf;

[[noreturn]] void fail(const std::string& what);

void checkMethodChoice(MethodChoice method);

// The first `length` bytes of a header with these fields.
std::vector<std::uint8_t> headerBytes(std::string_view tag, std::uint8_t method, std::uint16_t param1,
                                      std::uint16_t param2, std::size_t length);

void appendLe16(std::vector<std::uint8_t>& out, std::size_t value);

// The one choice of a packing: among the methods a file may use (0 to 2, or the one asked
// for, which must be one of them), the one whose whole file comes out smallest. `build` gives
// the file for a method, or nothing (an empty optional) when the method cannot hold the data.
// Ties: the lower method; `chosen` gets the method taken.
template <typename Build>
std::vector<std::uint8_t> smallestOf(MethodChoice method, Build build, const std::string& what,
                                     std::uint8_t* chosen = nullptr) {
    checkMethodChoice(method);
    std::optional<std::vector<std::uint8_t>> best;
    for (std::uint8_t m = 0; m <= kLastImageMethod; ++m) {
        if (method && *method != m) continue;
        std::optional<std::vector<std::uint8_t>> file = build(m);
        if (file && (!best || file->size() < best->size())) {
            best = std::move(file);
            if (chosen) *chosen = m;
        }
    }
    if (!best) {
        if (method) fail(what + " cannot be packed with method " + std::to_string(*method) + " within the reader's limits");
        fail(what + " does not fit the reader's limits");
    }
    return std::move(*best);
}

// Reading helpers for the decoders: every read is checked against the file's end.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    const char* what;
    std::span<const std::uint8_t> header = {};

    std::span<const std::uint8_t> take(std::size_t n);
    std::uint16_t word();
};

// A cursor past the file's header of `length` bytes (kept as `header`), which must carry type
// tag `tag` and a known packing method; `what` names the file in messages ("the font").
Cursor checkedCursor(std::span<const std::uint8_t> file, const char* what, std::string_view tag, std::size_t length);

}  // namespace spp
}  // namespace kalmir::tools
