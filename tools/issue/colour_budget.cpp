#include "tools/issue/colour_budget.h"

#include <array>
#include <stdexcept>

#include "graphics/palette.h"
#include "magazine/ui.h"
#include "tools/issue_error.h"
#include "tools/kinds/image_codecs.h"

namespace kalmir::tools {

namespace {

constexpr std::size_t kScrollIconSlots = 4, kLogoSlots = 16, kTextureSlots = 3;

// A member that is present but empty passes through here and is left to the decoder.
std::vector<std::uint8_t> need(const MemberReader& read, std::string_view name) {
    auto bytes = read(name);
    if (!bytes) throw IssueError(std::string(name) + ": missing, and the reader loads it at start-up");
    return std::move(*bytes);
}

// The sprites as the reader loads them into a table of `slots`: the first that fit.
std::vector<Bitmap> spritesIn(const MemberReader& read, std::string_view name, std::size_t slots) {
    try {
        std::vector<Bitmap> sprites = decodeSpritesSpp(need(read, name));
        // Dropping the surplus keeps colours found only in later sprites out of the count.
        if (sprites.size() > slots) sprites.resize(slots);
        // A file with fewer sprites than slots gives a shorter list, without padding.
        return sprites;
    } catch (const IssueError&) {
        throw;
    } catch (const std::exception& e) {
        throw IssueError(std::string(name) + ": " + e.what());
    }
}

// The palette file loaded over `palette`, as the reader loads it: its entries replace the
// first ones, the rest stay.
void loadOver(const MemberReader& read, std::string_view name, Palette& palette) {
    try {
        const DecodedPalette p = decodePaletteSpp(need(read, name));
        // An entry is three bytes, so 16 entries replace the first 48 bytes. The cap keeps the
        // copy inside the palette whatever count the file gives.
        const std::size_t entries = std::min<std::size_t>(p.entryCount, kPaletteEntries);
        std::copy_n(p.palette.begin(), entries * 3, palette.begin());
    } catch (const IssueError&) {
        // Errors from need already name the member, so they pass unchanged; the handler below adds
        // the name to decoder errors.
        throw;
    } catch (const std::exception& e) {
        throw IssueError(std::string(name) + ": " + e.what());
    }
}

std::string rgbText(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return "(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}

}  // namespace

std::string ColourBudget::summary() const {
    std::string s = std::to_string(freeColours) + " free colours left (";
    for (std::size_t i = 0; i < taken.size(); ++i)
        s += (i ? ", " : "") + taken[i].member + " " + std::to_string(taken[i].entries);
    return s + ")";
}

ColourBudget colourBudget(const MemberReader& read) {
    std::vector<Bitmap> icons = spritesIn(read, "UTIL.SPP", kScrollIconSlots);
    Palette work{};
    loadOver(read, "UTILP.SPP", work);
    // A copy is needed because the logo palette is loaded over work next and would change the
    // icons' colours.
    const Palette iconPalette = work;
    std::vector<Bitmap> logo = spritesIn(read, "KALMIR.SPP", kLogoSlots);
    loadOver(read, "KALMIRP.SPP", work);
    // Entries beyond those in KALMIRP.SPP still come from the icon palette, whereas the texture
    // palette below starts from zeros.
    const Palette logoPalette = work;
    std::vector<Bitmap> textures = spritesIn(read, "TEXTURE.SPP", kTextureSlots);
    // Ensures that three elements exist before the assignments, even if the file holds fewer. The
    // first texture then stands in all three slots.
    textures.resize(kTextureSlots);
    textures[1] = textures[2] = textures[0];
    Palette texturePalette{};
    loadOver(read, "TEXTUREP.SPP", texturePalette);

    ColourBudget budget;
    unsigned usedBefore = 0;
    const auto used = [] { return static_cast<unsigned>(kPaletteEntries - countFreeColours()); };
    const auto stage = [&](InterfaceStage s) {
        const char* member = s == InterfaceStage::ScrollIcons ? "UTIL.SPP"
                             : s == InterfaceStage::Logo      ? "KALMIR.SPP"
                             : s == InterfaceStage::Texture   ? "TEXTURE.SPP"
                                                              : nullptr;
        if (s == InterfaceStage::ArticleColours) budget.available = countFreeColours();
        if (member) {
            // A member is charged with the growth since the previous call: 20 entries used before
            // and 30 now gives 10.
            budget.taken.push_back({member, used() - usedBefore});
            if (countFreeColours() == 0 && budget.fullAfter.empty()) budget.fullAfter = member;
        }
        // Updated for stages without a member too, so the entries they take are not charged to the
        // next sprite file.
        usedBefore = used();
    };
    allocateInterfacePalette(InterfaceArt{icons, &iconPalette, logo, &logoPalette, textures, &texturePalette}, work, stage);
    budget.freeColours = countFreeColours();
    for (const InterfaceColour& c : interfaceColours) {
        const std::size_t at = std::size_t{*c.index} * 3;
        if (screenPalette[at] != c.red || screenPalette[at + 1] != c.green || screenPalette[at + 2] != c.blue)
            budget.approximated.push_back(rgbText(c.red, c.green, c.blue) + " for " + c.use + " (drawn as " +
                                          rgbText(screenPalette[at], screenPalette[at + 1], screenPalette[at + 2]) + ")");
    }
    return budget;
}

// Needs at least one approximated colour, since calling front() on an empty list is undefined.
std::string colourBudgetReason(const ColourBudget& budget) {
    std::string s = "its colours overflow the screen palette, so " + std::to_string(budget.approximated.size()) +
                    " of the " + std::to_string(kInterfaceColourCount) + " interface colours would not be exact, such as " +
                    budget.approximated.front() + "; the sprites take ";
    for (std::size_t i = 0; i < budget.taken.size(); ++i)
        s += (i ? ", " : "") + budget.taken[i].member + " " + std::to_string(budget.taken[i].entries);
    return s + " of the " + std::to_string(budget.available) +
           " entries free at start-up (TEXTURE.SPP counts its three shades): give them fewer colours";
}

std::string colourBudgetError(const ColourBudget& budget) {
    const std::string culprit = budget.fullAfter.empty() ? std::string("the sprites") : budget.fullAfter;
    return culprit + ": " + colourBudgetReason(budget);
}

}  // namespace kalmir::tools
