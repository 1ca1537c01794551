#pragma once
// What an issue's sprites leave of the reader's one screen palette: the reader's own start-up
// allocation run on the members.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/issue/contrast.h"

namespace kalmir::tools {

// The bytes of member `name` of an issue, or nothing when the issue lacks it.
using MemberReader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)>;

struct ColourBudget {
    struct Taken {
        std::string member;      // UTIL.SPP, KALMIR.SPP, TEXTURE.SPP (its three shades)
        unsigned entries = 0;    // screen palette entries its colours took
    };
    std::vector<Taken> taken;
    unsigned available = 0;      // entries free before the sprites come in
    unsigned freeColours = 0;    // what the reader's system box shows as "wolne kolory"
    // The interface colours the allocator could only approximate, as "(34,63,35) for the
    // title bar"; empty when every one got its own colour.
    std::vector<std::string> approximated;
    std::string fullAfter;       // the member whose colours filled the palette, if one did
    ShownInterface shown;        // the texture's shades and the texts on them, as shown
    std::string summary() const; // "83 free colours left (UTIL.SPP 10, KALMIR.SPP 31, TEXTURE.SPP 93)"
};

// Runs the reader's interface palette on the members UTIL.SPP, UTILP.SPP, KALMIR.SPP,
// KALMIRP.SPP, TEXTURE.SPP and TEXTUREP.SPP. Throws IssueError naming a member that is
// missing or cannot be decoded. Changes the reader's screen palette and interface colours.
ColourBudget colourBudget(const MemberReader& read);

// Why a budget that approximates an interface colour is refused, and the message refusing the
// issue: that reason after the member whose colours overflowed ("the sprites" when none did).
std::string colourBudgetReason(const ColourBudget& budget);
std::string colourBudgetError(const ColourBudget& budget);

}  // namespace kalmir::tools
