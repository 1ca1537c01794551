#include "tools/kinds/kinds.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "runtime/codepage.h"
#include "storage/spp_header.h"
#include "tools/kinds/article.h"
#include "tools/kinds/font.h"
#include "tools/kinds/menu.h"
#include "tools/kinds/palette.h"
#include "tools/kinds/picture.h"
#include "tools/kinds/raw.h"
#include "tools/kinds/sprites.h"
#include "tools/tool_files.h"

namespace kalmir::tools {

namespace {

// In the order of ResourceKind.
// A PNG source: read whole, up to what a resource file may be.
constexpr SourceLimit kImageSource{kMaxArchiveBytes, "a resource file"};

constexpr std::array<KindCodec, 7> kKinds = {{
    {ResourceKind::Picture, "picture", kTagGraphics, true, encodePictureMember, decodePictureMember, showPictureMember, "pictures",
     kImageSource, false},
    {ResourceKind::Palette, "palette", kTagPalette, true, encodePaletteMember, decodePaletteMember, showPaletteMember, "pictures",
     kImageSource, true},
    {ResourceKind::Sprites, "sprites", kTagSprites, true, encodeSpritesMember, decodeSpritesMember, showSpritesMember, "pictures",
     kImageSource, false},
    {ResourceKind::Font, "font", kTagFont, true, encodeFontMember, decodeFontMember, showFontMember, "fonts",
     {kMaxFontSourceBytes, "a font file"}, false},
    {ResourceKind::Article, "article", kTagMagText, true, encodeArticleMember, decodeArticleMember, nullptr, "",
     {kMaxTextSourceBytes, "an article"}, false},
    {ResourceKind::Menu, "menu", kTagMenu, false, encodeMenuMember, decodeMenuMember, nullptr, "", kImageSource, false},
    {ResourceKind::Raw, "raw", "", false, encodeRawMember, decodeRawMember, nullptr, "", {kMaxArchiveBytes, "an archive member"},
     false},
}};

// kindCodec indexes the table by the enum's value without searching, so a row out of place would
// hand out another kind's functions; this check stops the build instead.
static_assert([] {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
    return true;
}());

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

SourceLimit sourceLimit(const KindCodec& codec, const std::filesystem::path& source) {
    if (codec.textSources && isGimpPalette(source)) return {kMaxTextSourceBytes, "a palette file"};
    return codec.source;
}

bool isGimpPalette(const std::filesystem::path& source) { return lowerAscii(source.extension().string()) == ".gpl"; }

ImageSet convertImages(const std::string& member, std::span<const KindSource> sources, const ImageConversion& conversion) {
    const bool picture = conversion.kind == ResourceKind::Picture;
    const QuantizeOptions options{conversion.colours.value_or(picture ? kDefaultPictureColours : kDefaultSpriteColours),
                                  conversion.dither.value_or(picture), !picture};
    std::vector<PngSource> pngs;
    for (const KindSource& source : sources) pngs.push_back({source.bytes, source.path.string()});
    const std::string what = sources.size() == 1 ? sources.front().name : std::to_string(sources.size()) + " pictures";
    LoadedImages loaded = decodeImagesIndexed(pngs, options, what);
    ImageSet set{std::move(loaded.images), std::nullopt};
    if (loaded.note) set.note = cp852ToUtf8(member) + ": " + *loaded.note;
    return set;
}

std::string lowerAscii(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes from 80h up would give where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace kalmir::tools
