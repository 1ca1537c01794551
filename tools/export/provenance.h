#pragma once
// What issue.json records of each member of the issue archive beyond its bytes: its kind, the
// packing method of its blocks and the bytes they hold unpacked, read with the kinds' decoders.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kalmir::exporter {

struct MemberFacts {
    std::string kind;                       // the kind's name ("article", "picture"...) or "raw"
    std::optional<std::uint8_t> method;     // byte 24 of an SPP header (the menu's own otherwise)
    std::optional<std::uint64_t> unpacked;  // nothing when the decoder refuses the member
};

MemberFacts memberFacts(std::span<const std::uint8_t> bytes);

}  // namespace kalmir::exporter
