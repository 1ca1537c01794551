/*
 * Keeps one constant table with a row per kind of resource and answers lookups in it, by kind or
 * by the tag at the start of a member's bytes. The rest is what the kinds' encoders share:
 * resolving and reading sources, converting pictures and noting the conversion. Converted sets and
 * notes are kept in the containers that EncodeContext refers to, not here, so a set made for one
 * member is found again when another encoder asks for that member.
 */
#include "tools/kinds/kinds.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "runtime/codepage.h"
#include "storage/spp_header.h"
#include "tools/issue/issue_error.h"
#include "tools/kinds/article.h"
#include "tools/kinds/font.h"
#include "tools/kinds/menu.h"
#include "tools/kinds/palette.h"
#include "tools/kinds/picture.h"
#include "tools/kinds/raw.h"
#include "tools/kinds/sprites.h"
#include "tools/quantize.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

namespace {

// In the order of ResourceKind.
constexpr std::array<KindCodec, 7> kKinds = {{
    {ResourceKind::Picture, "picture", kTagGraphics, true, encodePictureMember, decodePictureMember, showPictureMember, "pictures"},
    {ResourceKind::Palette, "palette", kTagPalette, true, encodePaletteMember, decodePaletteMember, showPaletteMember, "pictures"},
    {ResourceKind::Sprites, "sprites", kTagSprites, true, encodeSpritesMember, decodeSpritesMember, showSpritesMember, "pictures"},
    {ResourceKind::Font, "font", kTagFont, true, encodeFontMember, decodeFontMember, showFontMember, "fonts"},
    {ResourceKind::Article, "article", kTagMagText, true, encodeArticleMember, decodeArticleMember, nullptr, ""},
    {ResourceKind::Menu, "menu", kTagMenu, false, encodeMenuMember, decodeMenuMember, nullptr, ""},
    {ResourceKind::Raw, "raw", "", false, encodeRawMember, decodeRawMember, nullptr, ""},
}};

// kindCodec indexes the table by the enum's value without searching, so a row out of place would
// hand out another kind's functions; this check stops the build instead.
static_assert([] {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
    return true;
}());

// What the manifest leaves out depends on the kind: a picture gets 256 colours with dithering,
// anything else 32 without.
QuantizeOptions quantizeOptionsOf(const ResourceSpec& r) {
    const bool picture = r.kind == ResourceKind::Picture;
    return QuantizeOptions{r.colours.value_or(picture ? kDefaultPictureColours : kDefaultSpriteColours), r.dither.value_or(picture),
                           !picture};
}

}  // namespace

std::span<const KindCodec> resourceKinds() { return kKinds; }

const KindCodec& kindCodec(ResourceKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

std::string_view kindName(ResourceKind kind) { return kindCodec(kind).name; }

std::optional<ResourceKind> kindOfTag(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 24) return std::nullopt;
    // Kinds with an empty tag are passed over, so untagged bytes give no kind at all rather than
    // Raw.
    for (const KindCodec& k : kKinds)
        if (!k.tag.empty() && headerMatches(bytes, k.tag)) return k.kind;
    return std::nullopt;
}

std::vector<std::uint8_t> readSourceBytes(const std::filesystem::path& path, std::uint64_t maxBytes, std::string_view what) {
    try {
        return readSourceFile(path, maxBytes, what);
    } catch (const std::runtime_error& e) {
        throw IssueError(e.what());
    }
}

std::filesystem::path sourcePath(const EncodeContext& context, std::size_t i) {
    return resolveSource(context.manifest, context.resource.sources.at(i), context.search);
}

// `r` need not be the context's own resource: the palette encoder passes a sprites resource to get
// that set's colours. The first call for a member fixes its images, and later calls return them
// whatever options they bring.
const ImageSet& sourceImages(const EncodeContext& context, const ResourceSpec& r) {
    ConvertedImages& converted = context.converted;
    if (auto it = converted.find(r.member); it != converted.end()) return it->second;
    std::vector<std::filesystem::path> paths;
    for (const auto& source : r.sources) paths.push_back(resolveSource(context.manifest, source, context.search));
    const QuantizeOptions q = quantizeOptionsOf(r);
    LoadedImages loaded = readImagesIndexed(paths, q);
    ImageSet set{std::move(loaded.images), std::nullopt};
    if (loaded.converted) {
        const std::string what = r.sources.size() == 1 ? r.sources.front() : std::to_string(r.sources.size()) + " pictures";
        set.note = cp852ToUtf8(r.member) + ": " + conversionNote(what, q, *loaded.converted);
    }
    // The returned reference stays good while other members are added, because a std::map does not
    // move its elements.
    return converted[r.member] = std::move(set);
}

void noteConversion(const EncodeContext& context, const ImageSet& set) {
    std::vector<std::string>& notes = context.notes;
    if (set.note && std::find(notes.begin(), notes.end(), *set.note) == notes.end()) notes.push_back(*set.note);
}

std::string lowerAscii(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes from 80h up would give where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace kalmir::tools
